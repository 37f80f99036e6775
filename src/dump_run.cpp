// records-dump's flow.
#include "dump_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "dlist.h"
#include "dump_format.h"
#include "dump_input.h"
#include "list_save.h"
#include "message.h"
#include "platform.h"
#include "windows_names.h"

/* ===== Before reading =================================================== */

// The identity of what the input name is ("-": standard input); nothing
// there when it cannot be found.
static file_identity_t input_identity(const char *name) {
  file_identity_t identity;
  int error = strcmp(name, "-") == 0 ? file_identify_handle(STANDARD_INPUT, &identity) : file_identify(name, &identity);
  if (error != 0) identity = file_identity_t{};
  return identity;
}

// An open descriptor of the process that --output names, written through
// as it is: "-" is standard output, and /dev/stdout, /dev/fd/N and the
// like name one too; a file the shell opened for appending must be
// appended to, not replaced.
struct output_descriptor {
  int handle = -1;        // -1: the output is a file of its own, replaced safely
  bool terminal = false;  // it is a terminal
};

// The descriptor that --output names, if any.
static output_descriptor find_output_descriptor(const dump_options *options) {
  output_descriptor found;
  if (options->mode != DUMP_WRITE) return found;
  if (strcmp(options->output, "-") == 0) {
    found.handle = STANDARD_OUTPUT;
    found.terminal = platform_output_is_terminal();
  } else {
    file_own_descriptor(options->output, &found.handle, &found.terminal);  // untouched when it names none
  }
  return found;
}

// Refuses an output that would destroy an input before it is read: a
// terminal for a binary list, or a table input (a list input may be the
// output, as all input is read before anything is written). Returns -1
// when writing may go ahead, else the exit status: USAGE_STATUS for an
// input named as the output.
static int output_allowed(const dump_options *options, const output_descriptor &through) {
  file_identity_t output = {};
  if (through.handle < 0 && file_identify(options->output, &output) != 0) output = file_identity_t{};
  file_identity_t standard_output;
  if (file_identify_handle(STANDARD_OUTPUT, &standard_output) != 0) standard_output = file_identity_t{};
  // A name of the terminal on standard output is standard output too.
  const bool on_standard_output = through.handle == STANDARD_OUTPUT || file_same(output, standard_output);
  // A terminal by a name of its own (/dev/tty) is one all the same.
  const bool terminal = through.terminal || (through.handle < 0 && output.exists && !output.regular &&
                                             !on_standard_output && file_is_terminal(options->output));
  if (on_standard_output && platform_output_is_terminal()) {
    tell_about(options->output,
               "standard output is a " PLATFORM_TERMINAL_WORD "; a list file is binary (redirect it to a file)");
    return 1;
  }
  if (terminal) {
    tell_about(options->output, "is a " PLATFORM_TERMINAL_WORD "; a list file is binary (redirect it to a file)");
    return 1;
  }
  if (through.handle >= 0) return -1;  // see output_apart_from_inputs
  if (!output.exists) return -1;  // a new file: nothing to destroy
  for (const dump_input &input : options->inputs) {
    if (input.kind == INPUT_LIST || !file_same(input_identity(input.name), output)) continue;
    if (input.kind == INPUT_CSV)
      tell_about(options->output, "is the CSV input %F too; nothing written", input.name);
    else
      tell_about(options->output, "is the TSV input %F too; nothing written", input.name);
    return USAGE_STATUS;
  }
  return -1;
}

// True when what the command writes to standard output (records, a
// count, a list), or to the descriptor --output names, may go there: not
// when that is a plain file that is also one of the inputs, which would be
// read while it grows or be damaged by what is added to it.
static bool output_apart_from_inputs(const dump_options *options, const output_descriptor &through) {
  if (options->mode == DUMP_CHECK || (options->mode == DUMP_WRITE && through.handle < 0)) return true;
  const int handle = options->mode == DUMP_WRITE ? through.handle : STANDARD_OUTPUT;
  file_identity_t output;
  if (file_identify_handle(handle, &output) != 0 || !output.regular) return true;
  for (const dump_input &input : options->inputs) {
    if (!file_same(input_identity(input.name), output)) continue;
    if (handle == STANDARD_OUTPUT)
      tell_about(input.name, "is standard output too; nothing read or written");
    else
      tell_about(input.name, "is the output %F too; nothing read or written", options->output);
    return false;
  }
  return true;
}

// True unless an input or the output is the plain file that standard
// error goes to, which a message would write into: then messages are kept
// off standard error from the start, and the refusal goes where they go.
static bool standard_error_allowed(const dump_options *options, const output_descriptor &through) {
  file_identity_t error_file;
  if (file_identify_handle(STANDARD_ERROR, &error_file) != 0 || !error_file.regular) return true;
  const char *named = nullptr;
  for (const dump_input &input : options->inputs)
    if (named == nullptr && file_same(input_identity(input.name), error_file)) named = input.name;
  if (named == nullptr && options->mode == DUMP_WRITE) {
    file_identity_t output = {};
    const int error = through.handle >= 0 ? file_identify_handle(through.handle, &output)
                                          : file_identify(options->output, &output);
    if (error == 0 && file_same(output, error_file)) named = options->output;
  }
  if (named == nullptr) return true;
  message_keep_off_standard_error();
  tell_about(named, "is standard error too; nothing read or written");
  return false;
}

// Refuses an input or an output whose name the system keeps for a device,
// before anything is read: reading a port or the console would wait, and
// a write into NUL would vanish; and one that no file on Windows can have,
// said in its words. Returns true when every name is a file's.
static bool names_are_files(const dump_options *options) {
  for (const dump_input &input : options->inputs) {
    if (strcmp(input.name, "-") == 0) continue;
    if (is_device_name_here(input.name)) {
      tell_about(input.name, "is a device on Windows, not a file; nothing read");
      return false;
    }
    if (holds_illegal_character_here(input.name)) {
      tell_about(input.name, "a file name on Windows cannot hold %R; nothing read", WINDOWS_ILLEGAL_CHARACTERS);
      return false;
    }
  }
  const char *output = options->output;
  if (output == nullptr || strcmp(output, "-") == 0) return true;
  if (is_device_name_here(output)) {
    tell_about(output, "is a device on Windows, not a file; nothing written");
    return false;
  }
  if (holds_illegal_character_here(output)) {
    tell_about(output, "a file name on Windows cannot hold %R; nothing written", WINDOWS_ILLEGAL_CHARACTERS);
    return false;
  }
  return true;
}

/* ===== Held records ===================================================== */

// Hashes the four field texts of a record, as --uniq compares them.
struct record_hash {
  size_t operator()(const info_t *record) const {
    size_t hash = 14695981039346656037ull;
    for (const info_field &field : INFO_FIELDS)
      for (const unsigned char *p = reinterpret_cast<const unsigned char *>(record_field(*record, &field)); ; p++) {
        hash = (hash ^ *p) * 1099511628211ull;  // the terminator too, so fields do not run together
        if (*p == '\0') break;
      }
    return hash;
  }
};

// True when two records are identical in all four fields.
struct record_equal {
  bool operator()(const info_t *a, const info_t *b) const {
    for (const info_field &field : INFO_FIELDS)
      if (strcmp(record_field(*a, &field), record_field(*b, &field)) != 0) return false;
    return true;
  }
};

// The records kept for sorting, --uniq or --output, each from the heap.
struct held_records {
  std::vector<info_t *> records;                                      // in output order once sorted
  std::unordered_set<const info_t *, record_hash, record_equal> seen;  // for --uniq
};

// Gives back every held record.
static void release_held(held_records *held) {
  for (info_t *record : held->records) platform_release(record);
  held->records.clear();
  held->seen.clear();
}

// What holding a record came to.
enum hold_result {
  HELD,           // kept, or dropped by --uniq
  NO_MEMORY,      // no memory left for it
  OVER_CAPACITY,  // for --output: one more than a list file holds, so nothing will be written
};

// Keeps a copy of record unless --uniq has seen it.
static hold_result hold(held_records *held, const info_t &record, const dump_options *options) {
  if (options->uniq && held->seen.count(&record) != 0) return HELD;
  if (options->mode == DUMP_WRITE && held->records.size() >= static_cast<size_t>(LIST_CAPACITY)) return OVER_CAPACITY;
  info_t *copy = static_cast<info_t *>(platform_alloc(sizeof record));
  if (copy == nullptr) return NO_MEMORY;
  *copy = record;
  held->records.push_back(copy);
  if (options->uniq) held->seen.insert(copy);
  return HELD;
}

// Sorts the held records by the --sort fields, stable, in byte order.
static void sort_held(held_records *held, const dump_options *options) {
  std::stable_sort(held->records.begin(), held->records.end(), [options](const info_t *a, const info_t *b) {
    if (options->reverse) std::swap(a, b);
    for (size_t i = 0; i < options->sort_key_count; i++) {
      int order = strcmp(record_field(*a, options->sort_keys[i]), record_field(*b, options->sort_keys[i]));
      if (order != 0) return order < 0;
    }
    return false;
  });
}

/* ===== Writing a list =================================================== */

// Moves the held records, in order, into list, which is empty and owns
// them from then on. Returns false when no memory was left for all of
// them.
static bool move_into_list(held_records *held, head_t *list) {
  size_t moved = 0;
  while (moved < held->records.size() && append(held->records[moved], list) != 0) moved++;
  held->records.erase(held->records.begin(), held->records.begin() + static_cast<long>(moved));
  return held->records.empty();
}

// Writes the held records as a list file through handle, named name
// ("-": standard output), through the files layer, so that a file size
// limit fails it as a full disk does.
static bool write_list_to_output(held_records *held, int handle, const char *name) {
  head_t list = {};
  const int error = move_into_list(held, &list) ? write_list_records(&list, handle) : ENOMEM;
  release(&list);
  if (error != 0) tell_about(strcmp(name, "-") == 0 ? "standard output" : name, "%R", file_error_text(error));
  return error == 0;
}

// Writes the held records as the list file name with the program's own
// safe saving, replacing an input only as it was read (origins); the
// records go to a list of their own and are released with it. Should the
// save damage the file, the list is written to a new file, which is named.
static bool write_list_file(const char *name, held_records *held, std::vector<list_origin> *origins) {
  head_t list = {};
  const bool all_moved = move_into_list(held, &list);
  static save_recovery recovery;  // large, so not on the stack
  const save_result result = all_moved ? save_list(&list, name, origins->data(), origins->size(), &recovery)
                                       : save_result{SAVE_FAILED, REFUSED_NONE, ENOMEM, 0};
  release(&list);
  if (result.outcome != SAVE_DONE) say_save_failure(result, name);
  if (result.refusal == REFUSED_CHANGED) tell("run the command again to take in what changed");
  if (result.outcome == SAVE_DAMAGED && recovery.written)
    tell("the list it was to hold is saved in %F", recovery.name);
  if (result.outcome == SAVE_DAMAGED && !recovery.written)
    tell("the list it was to hold could not be saved anywhere else either: %R", file_error_text(recovery.error));
  return result.outcome == SAVE_DONE || result.outcome == SAVE_DONE_UNSURE;
}

/* ===== The flow ========================================================= */

// Where shown records go; large, so not on the stack.
static dump_output shown_output;

// Gives record the --set values.
static void apply_sets(info_t *record, const dump_options *options) {
  for (const field_value &set : options->sets) {
    char *field = reinterpret_cast<char *>(record) + set.field->offset;
    memset(field, 0, set.field->size);
    memcpy(field, set.value, strlen(set.value));
  }
}

// What reading the inputs has found so far.
struct run_state {
  const dump_options *options;  // what the command asks for
  output_descriptor through;    // for --output: the descriptor it names, if any
  dump_output *output;          // where shown records go
  bool showing;                 // records are shown in a format
  bool holding;                 // records are held, not shown as they come
  bool headings;                // each input's record lines have its heading
  bool every_record;            // the selection takes every record without looking at it
  held_records held;            // when holding
  quick_scan scan;              // for -q over the blocks of list files
  long position = 0;            // of the last record read, over all inputs
  long selected = 0;            // for --count without holding
  bool any_refused = false;     // an input could not be read, or a table's row was refused
  bool out_of_memory = false;   // a record could not be held
  bool over_capacity = false;   // for --output: more records than a list file holds
  const char *unsound = nullptr;  // the first unsound input
  std::vector<list_origin> origins;  // for --output: each input as it was when it was read
  std::vector<list_origin> journals;  // for --output: the inputs read as journals
};

// Takes one record read from source: selects it, sets its fields, and
// holds, shows or counts it. A list file's record lies in its block, with
// DUMP_ROOM_BEHIND bytes behind it that can be read.
static void take_record(run_state *run, info_t *record, const input_source *source) {
  const dump_options *options = run->options;
  // Salvage hands out records held back from a place of their own.
  const bool in_block = source->kind == INPUT_LIST && source->list.from_block;
  ++run->position;
  bool chosen = run->every_record ||
                (in_block ? is_selected_in_block(&options->selection, &run->scan, *record, block_held(source),
                                                 run->position)
                          : is_selected(&options->selection, *record, run->position));
  if (!options->sets.empty()) {
    if (chosen) apply_sets(record, options);
    chosen = true;  // --set writes every record
  }
  if (!chosen) return;
  if (run->holding) {
    const hold_result result = hold(&run->held, *record, options);
    run->out_of_memory = result == NO_MEMORY;
    run->over_capacity = result == OVER_CAPACITY;
  }
  else if (run->showing && in_block)
    dump_record_with_room(run->output, *record);
  else if (run->showing)
    dump_record(run->output, *record);
  else
    run->selected++;
}

// Takes bytes read into the digest_taking context.
static void take_bytes(void *context, const unsigned char *bytes, size_t count) {
  digest_take(static_cast<digest_taking *>(context), bytes, count);
}

// Reads one input to its end or its first fault, and tells what was wrong.
static void read_input(run_state *run, const dump_input &input) {
  if (run->options->mode == DUMP_WRITE) {
    // Taken before the reading: should the input change meanwhile, the
    // save finds it changed.
    run->origins.push_back(list_origin{input.name, input_identity(input.name)});
  }
  // The bytes of a list read for --output, so that the save replaces it
  // only while it holds them, whatever its times say.
  static digest_taking taking;
  const bool digesting = run->options->mode == DUMP_WRITE && input.kind == INPUT_LIST;
  digest_start(&taking);
  input_source source;
  if (!open_input(input, run->options->salvage, run->options->encoding, &source, digesting ? take_bytes : nullptr,
                  &taking)) {
    run->any_refused = true;
    return;
  }
  if (run->headings) dump_heading(run->output, input.name);
  // A failed output ends the reading: nothing more can be shown.
  for (info_t *record; !run->out_of_memory && !run->over_capacity && run->output->error == 0 &&
                       (record = next_record(&source)) != nullptr;)
    take_record(run, record, &source);
  if (run->showing) dump_flush(run->output);
  if (!run->over_capacity) {  // else its reading was cut short, and it is not judged
    tell_fault(&source);
    if (source.state == INPUT_REFUSED) run->any_refused = true;
    if (source.state == INPUT_UNSOUND) {
      if (run->options->salvage) tell_salvage(&source);
      if (run->unsound == nullptr) run->unsound = input.name;
    }
  }
  // Read to its end, else nothing is written.
  if (digesting && source.state != INPUT_REFUSED) run->origins.back().digest = digest_finish(&taking);
  if (digesting && source.kind == INPUT_JOURNAL) run->journals.push_back(run->origins.back());
  if (!close_input(&source)) run->any_refused = true;
}

// True, with a message, when --output names a journal that was read: a
// run of records may still be writing to it, and it would be a list.
static bool replaces_journal(const run_state *run) {
  file_identity_t output;
  if (file_identify(run->options->output, &output) != 0 || !output.exists) return false;
  for (const list_origin &journal : run->journals) {
    if (!file_same(journal.identity, output)) continue;
    tell_about(run->options->output,
               "nothing written: it is the journal %F, read as an input; a journal is never replaced by a list",
               journal.name);
    return true;
  }
  return false;
}

// Writes the held records to --output unless an input forbids it.
// Returns true when the list was written.
static bool write_output(run_state *run) {
  const char *output = run->options->output;
  if (run->over_capacity) {
    // Told at the first record too many: an endless input ends there.
    tell_about(output, "nothing written: more records than a list file holds (%d)", static_cast<int>(LIST_CAPACITY));
    return false;
  }
  if (run->any_refused) {
    tell_about(output, "nothing written");
    return false;
  }
  if (run->unsound != nullptr && !run->options->salvage) {
    tell_about(output, "nothing written: %F is not sound (--salvage takes the records that read soundly)",
               run->unsound);
    return false;
  }
  // An empty list in place of what the output held would be no rescue.
  if (run->unsound != nullptr && run->position == 0) {
    tell_about(output, "nothing written: --salvage found no record to take in %F", run->unsound);
    return false;
  }
  if (run->through.handle >= 0) return write_list_to_output(&run->held, run->through.handle, output);
  if (replaces_journal(run)) return false;
  return write_list_file(output, &run->held, &run->origins);
}

// Shows or counts the held records, or those counted while reading, and
// finishes the output. Returns false when it could not be written.
static bool finish_output(run_state *run) {
  const dump_options *options = run->options;
  int error = 0;
  if (run->showing) {
    if (run->holding) {
      dump_begin(run->output);
      for (const info_t *record : run->held.records) dump_record(run->output, *record);
    }
    if (!dump_end(run->output)) error = run->output->error;
  } else if (options->mode == DUMP_COUNT && !run->any_refused && (run->unsound == nullptr || options->salvage)) {
    // No count where an input could not be read whole (--salvage takes
    // what is sound as the whole), so that a script taking the output as
    // the number cannot mistake a part for it.
    message_text count;
    text_start(&count);
    text_add(&count, "%ld\n", run->holding ? static_cast<long>(run->held.records.size()) : run->selected);
    error = platform_write_output(count.bytes, count.length);
    text_free(&count);
  }
  if (error != 0) tell_about("standard output", "%R", file_error_text(error));
  return error == 0;
}

int run_dump(const dump_options *options) {
  const output_descriptor through = find_output_descriptor(options);
  // An input that is the output, or standard error, is the mistake of
  // records FILE >> FILE (or 2>> FILE): a usage fault in both programs.
  if (!standard_error_allowed(options, through)) return USAGE_STATUS;
  if (!names_are_files(options)) return 1;
  if (!output_apart_from_inputs(options, through)) return USAGE_STATUS;
  const int refused = options->mode == DUMP_WRITE ? output_allowed(options, through) : -1;
  if (refused >= 0) return refused;
  run_state run;
  run.options = options;
  run.through = through;
  run.output = &shown_output;
  run.showing = options->mode == DUMP_SHOW;
  // Only a shown or written order needs the records held; --uniq needs
  // them to know what came before.
  run.holding = options->mode == DUMP_WRITE || options->uniq || (run.showing && options->sort_key_count > 0);
  run.every_record = selects_every_record(&options->selection);
  run.headings = run.showing && !run.holding && options->format == DUMP_RECORD_LINES && options->inputs.size() > 1;
  dump_output *output = run.output;
  output->format = options->format;
  output->terminal = platform_output_is_terminal();
  static_assert(sizeof options->columns == sizeof output->columns, "the chosen columns fit the output's");
  std::copy(std::begin(options->columns), std::end(options->columns), output->columns);
  output->column_count = options->column_count;
  output->byte_order_mark = options->byte_order_mark;
  if (run.showing && !run.holding) dump_begin(output);

  for (const dump_input &input : options->inputs) {
    read_input(&run, input);
    if (run.out_of_memory || run.over_capacity || output->error != 0) break;
  }

  bool written;
  if (run.out_of_memory) {
    tell("out of memory");
    written = false;
  } else {
    if (run.holding) sort_held(&run.held, options);
    written = options->mode == DUMP_WRITE ? write_output(&run) : finish_output(&run);
  }
  release_held(&run.held);
  bool sound = !run.any_refused && (run.unsound == nullptr || options->salvage);
  return sound && written ? 0 : 1;
}
