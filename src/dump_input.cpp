// records-dump's inputs.
#include "dump_input.h"

#include <cstring>

#include "dump_format.h"
#include "message.h"
#include "platform.h"

/* ===== Opening ========================================================== */

static void open_journal(input_source *source);

// A list file's blocks: one list file is read at a time. The room behind
// the block is never filled.
static unsigned char input_block[INPUT_BLOCK_RECORDS * sizeof(info_t) + DUMP_ROOM_BEHIND];

bool open_input(const dump_input &input, bool salvage, csv_encoding encoding, input_source *source,
                void (*watch)(void *context, const unsigned char *bytes, size_t count), void *context) {
  *source = input_source{};
  source->name = input.name;
  source->kind = input.kind;
  source->state = INPUT_SOUND;
  int handle = STANDARD_INPUT;
  source->owned = strcmp(input.name, "-") != 0;
  if (source->owned) {
    // A named pipe that nothing writes to is refused rather than waited
    // on; a terminal gives typed keys, which a table may be, a list never.
    int error = file_open_read_without_waiting(input.name, &handle);
    if (error == FILE_TERMINAL && input.kind != INPUT_LIST) error = file_open_read(input.name, &handle);
    if (error != 0) {
      // Worded as a fault met while reading is: to the user both are one.
      tell_about(input.name, "cannot read: %R", file_error_text(error));
      source->state = INPUT_REFUSED;
      source->owned = false;
      return false;
    }
  }
  if (input.kind == INPUT_LIST) {
    source->start = input_start{{}, 0, watch, context};
    list_start_watched(&source->list, handle, source->owned, input_block, sizeof input_block - DUMP_ROOM_BEHIND,
                       salvage, keep_start, &source->start);
    source->owned = false;  // the list reader closes it
    if (starts_as_journal(&source->start)) list_hold_record(&source->list);  // enough bytes to tell
    if (is_journal(&source->start))
      open_journal(source);
    else if (source->list.ended)
      settle_list(source);
  } else {
    source->handle = handle;
    source->reader = csv_open(handle, input.kind == INPUT_TSV, input.name, encoding);
    if (source->reader == nullptr) source->state = INPUT_REFUSED;
  }
  return true;
}

// Reads the journal that source's list file turned out to be.
static void open_journal(input_source *source) {
  source->kind = INPUT_JOURNAL;
  source->fault_pending = true;  // what it was read as is told in any case
  if (!read_journal(&source->list, &source->start, &source->journal) || source->journal.version != 0)
    source->state = INPUT_REFUSED;
}

/* ===== Reading ========================================================== */

void settle_list(input_source *source) {
  const list_fault_kind kind = source->list.fault.kind;
  if (kind == LIST_SOUND) return;
  // What cannot be read is refused even in salvage: there is nothing to take.
  source->state = kind == LIST_UNREADABLE ? INPUT_REFUSED : INPUT_UNSOUND;
  source->fault_pending = true;
}

info_t *next_journal_record(input_source *source) {
  journal_input &journal = source->journal;
  if (journal.next < journal.count) return &journal.records[journal.next++];
  if (journal.damaged) source->state = INPUT_UNSOUND;  // as a list with a fault
  return nullptr;
}

/* ===== Messages ========================================================= */

void tell_fault(input_source *source) {
  if (!source->fault_pending) return;
  if (source->kind == INPUT_JOURNAL) {
    source->fault_pending = false;
    if (source->journal.error != 0) tell_about(source->name, "cannot read: %R", file_error_text(source->journal.error));
    if (source->journal.error == 0) tell_journal(source->name, &source->journal);
    return;
  }
  message_text text;
  text_start(&text);
  describe_list_fault(&source->list.fault, &text);
  tell_about(source->name, "%R", text.bytes);
  text_free(&text);
  source->fault_pending = false;
}

// The salvage's report is one sentence, with a form for one record and
// one for many, that takes two parts made of whole clauses: the details
// in parentheses (the count, the unsound records passed over, the
// alignment, each a clause of its own, parted by "; "), and where reading
// stopped.

// Adds where the records' alignment broke, and the bytes passed over there.
static void add_alignment(const list_reader &list, message_text *text) {
  if (list.breaks == 1 && list.passed == 1)
    text_add(text,
             "the records' alignment broke at byte offset %ld, %ld byte passed over to where records start again",
             list.broke_at, list.passed);
  else if (list.breaks == 1)
    text_add(text,
             "the records' alignment broke at byte offset %ld, %ld bytes passed over to where records start again",
             list.broke_at, list.passed);
  else if (list.passed == 1)
    text_add(text,
             "the records' alignment broke %ld times, first at byte offset %ld, %ld byte passed over to where records "
             "start again",
             list.breaks, list.broke_at, list.passed);
  else
    text_add(text,
             "the records' alignment broke %ld times, first at byte offset %ld, %ld bytes passed over to where records "
             "start again",
             list.breaks, list.broke_at, list.passed);
}

// Adds the details of a salvage: what the count says, the unsound records
// passed over, and the alignment.
static void add_salvage_details(const list_reader &list, message_text *text) {
  text_add(text, "the count says %ld", list.count);
  if (list.skipped == 1) text_add(text, "; %ld unsound record passed over", list.skipped);
  if (list.skipped > 1) text_add(text, "; %ld unsound records passed over", list.skipped);
  if (list.breaks == 0) return;
  text_add(text, "; ");
  add_alignment(list, text);
}

// Adds where reading stopped, and what was left there.
static void add_salvage_stop(const list_reader &list, message_text *text) {
  if (list.cut == 0)
    text_add(text, "reading stopped at byte offset %ld, the end of the file", list.stopped_at);
  else if (list.cut == 1)
    text_add(text, "reading stopped at byte offset %ld, where %ld byte remains, too few for a record", list.stopped_at,
             list.cut);
  else
    text_add(text, "reading stopped at byte offset %ld, where %ld bytes remain, too few for a record", list.stopped_at,
             list.cut);
}

void tell_salvage(const input_source *source) {
  if (source->kind == INPUT_JOURNAL) return;  // told with what it was read as
  const list_reader &list = source->list;
  if (list.fault.kind == LIST_NO_COUNT) {
    tell_about(source->name, "salvaged 0 records: the file ends before its record count");
    return;
  }
  message_text details, stop;
  text_start(&details);
  text_start(&stop);
  add_salvage_details(list, &details);
  add_salvage_stop(list, &stop);
  if (list.taken == 1)
    tell_about(source->name, "salvaged %ld record (%R); %R", list.taken, details.bytes, stop.bytes);
  else
    tell_about(source->name, "salvaged %ld records (%R); %R", list.taken, details.bytes, stop.bytes);
  text_free(&details);
  text_free(&stop);
}

/* ===== Closing ========================================================== */

bool close_input(input_source *source) {
  if (source->reader != nullptr) csv_close(source->reader);
  source->reader = nullptr;
  free_journal(&source->journal);
  int error = source->kind == INPUT_LIST || source->kind == INPUT_JOURNAL ? list_close(&source->list) : 0;
  if (source->owned) error = file_close(source->handle);
  source->owned = false;
  if (error == 0) return true;
  // Nothing written is lost, but what was read may not be all there was.
  tell_about(source->name, "cannot close: %R", file_error_text(error));
  return false;
}
