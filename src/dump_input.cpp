// records-dump's inputs.
#include "dump_input.h"

#include <cstring>

#include "dump_message.h"
#include "platform.h"

/* ===== Opening ========================================================== */

// A list file's blocks: one list file is read at a time. The room behind
// the block is never filled.
static unsigned char input_block[INPUT_BLOCK_RECORDS * sizeof(info_t) + DUMP_ROOM_BEHIND];

bool open_input(const dump_input &input, bool salvage, input_source *source) {
  *source = input_source{};
  source->name = input.name;
  source->shown = shown_name(input.name);
  source->kind = input.kind;
  source->state = INPUT_SOUND;
  int handle = STANDARD_INPUT;
  source->owned = strcmp(input.name, "-") != 0;
  if (source->owned) {
    int error = file_open_read(input.name, &handle);
    if (error != 0) {
      // Worded as a fault met while reading is: to the user both are one.
      complain(input.name, (std::string("cannot read: ") + file_error_text(error)).c_str());
      source->state = INPUT_REFUSED;
      source->owned = false;
      return false;
    }
  }
  if (input.kind == INPUT_LIST) {
    list_start(&source->list, handle, source->owned, input_block, sizeof input_block - DUMP_ROOM_BEHIND, salvage);
    source->owned = false;  // the list reader closes it
    if (source->list.ended) settle_list(source);
  } else {
    source->handle = handle;
    source->reader = csv_open(handle, input.kind == INPUT_TSV, source->shown.c_str(), stderr);
    if (source->reader == nullptr) source->state = INPUT_REFUSED;
  }
  return true;
}

/* ===== Reading ========================================================== */

void settle_list(input_source *source) {
  const list_fault_kind kind = source->list.fault.kind;
  if (kind == LIST_SOUND) return;
  // What cannot be read is refused even in salvage: there is nothing to take.
  source->state = kind == LIST_UNREADABLE ? INPUT_REFUSED : INPUT_UNSOUND;
  source->fault_pending = true;
}

/* ===== Messages ========================================================= */

void tell_fault(input_source *source) {
  if (!source->fault_pending) return;
  message_text text;
  text_start(&text);
  describe_list_fault(&source->list.fault, &text);
  complain(source->name, text.bytes);
  text_free(&text);
  source->fault_pending = false;
}

// "1 record", "2 records".
static std::string records_text(long count, const char *what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

void tell_salvage(const input_source *source) {
  const list_reader &list = source->list;
  if (list.fault.kind == LIST_NO_COUNT) {
    complain(source->name, "salvaged 0 records: the file ends before its record count");
    return;
  }
  std::string text = "salvaged " + records_text(list.taken, "record") + " (the count says " + std::to_string(list.count);
  if (list.skipped > 0) text += "; " + records_text(list.skipped, "unsound record") + " passed over";
  if (list.breaks == 1) text += "; the records' alignment broke at byte offset " + std::to_string(list.broke_at);
  if (list.breaks > 1)
    text += "; the records' alignment broke " + std::to_string(list.breaks) + " times, first at byte offset " +
            std::to_string(list.broke_at);
  if (list.breaks > 0) text += ", " + records_text(list.passed, "byte") + " passed over to where records start again";
  text += "); reading stopped at byte offset " + std::to_string(list.stopped_at);
  if (list.cut > 0)
    text += ", where " + records_text(list.cut, "byte") + (list.cut == 1 ? " remains" : " remain") + ", too few for a record";
  else
    text += ", the end of the file";
  complain(source->name, text.c_str());
}

/* ===== Closing ========================================================== */

bool close_input(input_source *source) {
  if (source->reader != nullptr) csv_close(source->reader);
  source->reader = nullptr;
  int error = source->kind == INPUT_LIST ? list_close(&source->list) : 0;
  if (source->owned) error = file_close(source->handle);
  source->owned = false;
  if (error == 0) return true;
  // Nothing written is lost, but what was read may not be all there was.
  complain(source->name, (std::string("cannot close: ") + file_error_text(error)).c_str());
  return false;
}
