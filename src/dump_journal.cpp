// records-dump's reading of a journal.
#include "dump_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "platform.h"

/* ===== Knowing a journal ================================================ */

// The magic of this version's journals: the start of every header it writes.
static const unsigned char *journal_magic() {
  static unsigned char head[JOURNAL_HEADER_MAX];
  if (head[0] == 0) {
    const journal_header run = {};
    uint32_t check;
    journal_encode_header(&run, head, &check);
  }
  return head;
}

void keep_start(void *context, const unsigned char *bytes, size_t count) {
  input_start *start = static_cast<input_start *>(context);
  const size_t room = sizeof start->bytes - start->size;
  const size_t kept = count < room ? count : room;
  memcpy(start->bytes + start->size, bytes, kept);
  start->size += kept;
  if (start->watch != nullptr) start->watch(start->context, bytes, count);
}

// The magic's last byte is the version: a journal of any version starts
// with the bytes before it.
bool starts_as_journal(const input_start *start) {
  const size_t compared = start->size < JOURNAL_MAGIC_SIZE - 1 ? start->size : JOURNAL_MAGIC_SIZE - 1;
  return start->size > 0 && memcmp(start->bytes, journal_magic(), compared) == 0;
}

/* ===== Reading ========================================================== */

// Takes one block that the journal's reader found whole.
static void take_journal_block(const journal_block *block, void *context) {
  journal_input *journal = static_cast<journal_input *>(context);
  if (block->kind == JOURNAL_RECORD && journal->count < journal->room)
    journal->records[journal->count++] = block->record;
  if (block->kind == JOURNAL_SAVE) journal->saved = journal->count - (block->left_to - block->left_from);
  if (block->kind == JOURNAL_TAKEN_OVER) {
    journal->taken_by++;
    journal->last_taken = *block;
  }
}

static void take_nothing(const info_t *, void *) {}

// The journal's reader knows a magic from the magic alone, whatever follows.
bool is_journal(const input_start *start) {
  journal_header run;
  return start->size == JOURNAL_MAGIC_SIZE &&
         journal_parse(start->bytes, start->size, &run, take_nothing, nullptr) != JOURNAL_FOREIGN;
}

// Reads the journal's bytes (size of them; total in the file when it is
// known, else -1) into *journal.
static void parse_journal(const unsigned char *bytes, size_t size, long total, journal_input *journal) {
  journal_reading &reading = journal->reading;
  const journal_state state = journal_read(bytes, size, &reading, take_journal_block, journal);
  if (state == JOURNAL_OTHER_VERSION) journal->version = journal_version(bytes, size);
  if (state == JOURNAL_TORN) journal->cut = static_cast<long>(size - reading.whole_size);
  // Its size alone never makes it damaged: what lies past the bytes read
  // is counted as blocks that cannot be read.
  const bool beyond = total > static_cast<long>(size) && (state == JOURNAL_WHOLE || state == JOURNAL_BAD_BLOCK);
  if (beyond) {
    reading.state = JOURNAL_BAD_BLOCK;
    reading.blocks_past = static_cast<long>((static_cast<size_t>(total) - reading.whole_size + JOURNAL_BLOCK_SIZE - 1) /
                                            JOURNAL_BLOCK_SIZE);
  }
  journal->damaged = reading.state == JOURNAL_BAD_BLOCK || reading.state == JOURNAL_DAMAGED;
}

// Bytes of a journal held at most, as records reads them.
static const size_t JOURNAL_HELD = JOURNAL_SIZE_MAX;

bool read_journal(list_reader *list, const input_start *start, journal_input *journal) {
  *journal = journal_input{};
  journal->saved = -1;
  if (list->fault.kind == LIST_UNREADABLE) {
    journal->error = list->fault.error;
    return false;
  }
  // What the list's reader has read: its count's bytes, kept in start, then
  // the bytes it holds. Room for a plain file's size first (and a block
  // more, for one that a live run adds meanwhile), for all a journal can
  // hold once that is filled.
  const size_t already = LIST_FILE_COUNT_SIZE + list->held;
  size_t capacity = list->left > 0 ? static_cast<size_t>(list->left) + JOURNAL_BLOCK_SIZE : JOURNAL_HELD;
  if (capacity < already || capacity > JOURNAL_HELD) capacity = JOURNAL_HELD;
  unsigned char *bytes = static_cast<unsigned char *>(platform_alloc(capacity));
  if (bytes == nullptr) {
    journal->error = ENOMEM;
    return false;
  }
  memcpy(bytes, start->bytes, LIST_FILE_COUNT_SIZE);
  memcpy(bytes + LIST_FILE_COUNT_SIZE, list->next, list->held);
  size_t size = already;
  bool ended = list->drained || list->ended;
  while (!ended && size < JOURNAL_HELD && journal->error == 0) {
    if (size == capacity) {
      unsigned char *larger = static_cast<unsigned char *>(platform_alloc(JOURNAL_HELD));
      if (larger == nullptr) {
        journal->error = ENOMEM;
        break;
      }
      memcpy(larger, bytes, size);
      platform_release(bytes);
      bytes = larger;
      capacity = JOURNAL_HELD;
    }
    size_t got;
    journal->error = file_read(list->handle, bytes + size, capacity - size, &got);
    if (journal->error != 0) break;
    if (got == 0) ended = true;
    if (got > 0 && start->watch != nullptr) start->watch(start->context, bytes + size, got);
    size += got;
  }
  // One byte more tells whether there is more than is held.
  bool more = false;
  if (!ended && journal->error == 0) {
    unsigned char extra;
    size_t got;
    journal->error = file_read(list->handle, &extra, 1, &got);
    more = got > 0;
    if (more && start->watch != nullptr) start->watch(start->context, &extra, 1);
  }
  // No more records than whole blocks.
  const size_t room = size / JOURNAL_BLOCK_SIZE + 1;
  journal->room = static_cast<long>(room);
  if (journal->error == 0) {
    journal->records = static_cast<info_t *>(platform_alloc(sizeof(info_t) * room));
    if (journal->records == nullptr) journal->error = ENOMEM;
  }
  if (journal->error == 0) {
    // Past what is held, a plain file's size counts the blocks not read;
    // a stream is not read on, as it may never end.
    const long total = size < JOURNAL_HELD ? -1 : list->left >= static_cast<long>(size) ? list->left : -1;
    journal->past_more = more && total < 0;
    parse_journal(bytes, size, journal->past_more ? static_cast<long>(size) + 1 : total, journal);
  }
  platform_release(bytes);
  return journal->error == 0;
}

/* ===== Messages ========================================================= */

// The local time of seconds as "2026-12-25 10:42", or that it is not known.
static const char *moment_text(long long seconds, char *text, size_t size) {
  const local_time t = clock_local(seconds);
  if (t.year == 0)
    snprintf(text, size, "at a time not known");
  else
    snprintf(text, size, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

void tell_journal(const char *name, const journal_input *journal) {
  const journal_reading &reading = journal->reading;
  if (journal->version != 0) {
    tell_about(name, "is a journal of another version (%u) of records; nothing read", journal->version);
    return;
  }
  if (reading.state == JOURNAL_DAMAGED) {
    tell_about(name, "is a journal whose header is damaged; nothing read");
    return;
  }
  const journal_header &run = reading.header;
  char started[32];
  moment_text(run.started, started, sizeof started);
  // Where it ran, and who took it over since: a clause of its own.
  message_text since;
  text_start(&since);
  if (run.host[0] != '\0') text_add(&since, " on %s", run.host);
  char taken[32];
  if (journal->taken_by > 0)
    text_add(&since, ", last taken over by process %lu started %s", journal->last_taken.process,
             moment_text(journal->last_taken.started, taken, sizeof taken));
  if (!run.file_given)
    tell_about(name, "read as the journal of a run without a list, started %R by process %lu%R", started, run.process,
               since.bytes);
  else if (run.list[0] == '\0')
    tell_about(name, "read as the journal of a list, started %R by process %lu%R", started, run.process, since.bytes);
  else
    tell_about(name, "read as the journal of %F, started %R by process %lu%R", run.list, started, run.process,
               since.bytes);
  text_free(&since);
  if (journal->saved == 1) tell_about(name, "a save holding 1 of its records was begun: the list may hold it already");
  if (journal->saved > 1)
    tell_about(name, "a save holding %ld of its records was begun: the list may hold them already", journal->saved);
  if (journal->cut == 1) tell_about(name, "its last byte is a block whose writing was cut short");
  if (journal->cut > 1) tell_about(name, "its last %ld bytes are a block whose writing was cut short", journal->cut);
  if (reading.state != JOURNAL_BAD_BLOCK) return;
  const long offset = static_cast<long>(reading.whole_size);
  if (journal->past_more)
    tell_about(name, "is damaged: at least %ld blocks after its first %ld cannot be read (from byte offset %ld); %ld "
               "records read", reading.blocks_past, reading.blocks, offset, journal->count);
  else if (reading.blocks_past == 1 && journal->count == 1)
    tell_about(name, "is damaged: 1 block after its first %ld cannot be read (from byte offset %ld); 1 record read",
               reading.blocks, offset);
  else if (reading.blocks_past == 1)
    tell_about(name, "is damaged: 1 block after its first %ld cannot be read (from byte offset %ld); %ld records read",
               reading.blocks, offset, journal->count);
  else if (journal->count == 1)
    tell_about(name, "is damaged: %ld blocks after its first %ld cannot be read (from byte offset %ld); 1 record read",
               reading.blocks_past, reading.blocks, offset);
  else
    tell_about(name, "is damaged: %ld blocks after its first %ld cannot be read (from byte offset %ld); %ld records "
               "read", reading.blocks_past, reading.blocks, offset, journal->count);
}

void free_journal(journal_input *journal) {
  platform_release(journal->records);
  journal->records = nullptr;
}
