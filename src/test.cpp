// records keeps a list of personal records in memory, lists them, and
// saves them to a list file. The command line, the menu loop and its three
// commands.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "command_line.h"
#include "console.h"
#include "dclist.h"
#include "dlist.h"
#include "list_file.h"
#include "list_read.h"
#include "record_lines.h"
#include "message.h"
#include "platform.h"
#include "terminal_text.h"
#include "windows_names.h"

/* ===== Record entry ===================================================== */

// Records in the list so far, up to LIST_CAPACITY (it never needs to count
// further); those read from FILE or taken back from a journal count as
// entered, so that the first entry goes behind them. Set once, before the
// menu loop starts.
static int16_t called;

// How a question was answered.
enum answer_result {
  ANSWERED,          // a line came, cut to fit where it was too long
  ANSWER_CANCELLED,  // on a terminal, an end of input (Ctrl-D) came instead
  ANSWER_ENDED,      // input ended: the program must end
};

// The line editor's kind of the answers to the asked field at place
// (from 0), for their history and completion at a terminal.
static line_kind answer_kind(size_t place) {
  static_assert(LINE_NAME == 0 && LINE_AGE == 1 && LINE_DATE == 2 && LINE_OCCUPATION == FIELD_COUNT - 1,
                "a kind of line for each field, in the order they are asked for");
  return static_cast<line_kind>(place);
}

// Prints the question of the asked field at place (from 0) and reads the
// answer into answer, the field's room in a record; an answer too long
// for it, or holding a zero byte, is cut, with a notice.
static answer_result ask(size_t place, char *answer) {
  const info_field *field = ASKED_FIELDS[place];
  console_print(field->question);
  line_result result = console_answer(answer_kind(place), answer, field->size);
  if (result == LINE_CUT) say("%s longer than %zu bytes, cut to fit", field->label, field->size - 1);
  if (result == LINE_ZERO_BYTE) say("%s holds a zero byte, cut there", field->label);
  if (result == LINE_CANCELLED) return ANSWER_CANCELLED;
  return result == LINE_NONE ? ANSWER_ENDED : ANSWERED;
}

// Ends the prompt's line on a terminal, where an end of input left the
// cursor behind it, so that the notice that tells of it has its own line.
static void end_prompt_line() {
  if (platform_output_is_terminal()) console_print("\n");
}

// Whether the values of the list are in the answers' histories: once in
// each run, at the first question that the line editor reads.
static bool list_values_remembered;

// Gives the line editor the values of the list's fields, oldest first,
// for Up and Tab at their questions.
static void remember_list_values() {
  if (list_values_remembered || !console_edits_lines()) return;
  list_values_remembered = true;
  for (node_t *node = header.first; node != nullptr; node = node->next)
    for (size_t place = 0; place < FIELD_COUNT; place++)
      console_remember(answer_kind(place), reinterpret_cast<const char *>(node->item) + ASKED_FIELDS[place]->offset);
}

// Asks for every field of a new record and links it into header. On a
// full list the answers are asked for all the same and dropped, so that
// scripted answers are never taken as menu keys. On a terminal, an end of
// input at an answer drops the record and goes on. Returns 1 to go on, or
// 0 when the program must end: no memory for the record or its node, or
// input ended in the middle of the record (which is then dropped).
int16_t enter_dat() {
  info_t answers;  // each field's answer in its room, copied to the record once all came

  const bool full = header.length >= LIST_CAPACITY;
  if (full) {
    say("the list is full at %d records; this entry is not kept", LIST_CAPACITY);
  } else if (alloc_struct() == 0) {
    console_print("\nOut of memory");
    return 0;
  }
  remember_list_values();
  for (size_t place = 0; place < FIELD_COUNT; place++) {
    const answer_result answered = ask(place, reinterpret_cast<char *>(&answers) + ASKED_FIELDS[place]->offset);
    if (answered == ANSWERED) continue;
    if (!full) {
      platform_release(inf);
      inf = nullptr;
    }
    if (answered == ANSWER_ENDED) return 0;
    end_prompt_line();
    say("end of input: the entry is cancelled; the record is not kept");
    return 1;
  }
  if (full) return 1;
  for (const info_field &field : INFO_FIELDS)
    strcpy(reinterpret_cast<char *>(inf) + field.offset, reinterpret_cast<const char *>(&answers) + field.offset);

  const int16_t suc = called == 0 ? insert(inf, &header) : append(inf, &header);  // 1 once linked
  if (suc != 0) list_file_record_linked(&header, inf);
  if (suc == 0) {
    console_print("\nOut of memory");
    return 0;
  }
  if (called < LIST_CAPACITY) called++;
  return 1;
}

/* ===== Record listing =================================================== */

static_assert(RECORD_LINES_MAX <= CONSOLE_ROOM_MAX, "a record's lines fit in one room of the console");

// Clears the screen and prints every record of header in list order; on a
// terminal, control bytes in the fields are shown as escapes, so that a
// crafted list cannot drive it. (It reads the list in memory, not a file:
// read_list reads files.)
void read_dat() {
  node_t *tmp = header.first;  // put back after the walk
  const bool escaped = platform_output_is_terminal();
  console_clear();
  // Records go into rooms of the console, as many to a room as fit.
  char *out = nullptr;  // where the next record goes in the current room
  char *end = nullptr;  // end of the current room
  for (int16_t counter = 0; counter < header.length; counter++) {
    if (static_cast<size_t>(end - out) < RECORD_LINES_MAX) {
      if (out != nullptr) console_commit(out);
      out = console_room(CONSOLE_ROOM_MAX);
      end = out + CONSOLE_ROOM_MAX;
    }
    out = put_record_lines(header.first->item, escaped, out);
    header.first = header.first->next;
  }
  if (out != nullptr) console_commit(out);
  header.first = tmp;
}

/* ===== Save command ===================================================== */

// Tells why the answer to the file-name prompt, as result says it came,
// is no name to save to: nothing is saved.
static void tell_name_not_taken(line_result result) {
  if (result == LINE_CANCELLED) {
    end_prompt_line();
    say("end of input: the save is cancelled; nothing saved");
  } else if (result == LINE_CUT) {
    say("file name longer than %d bytes; nothing saved", FILE_NAME_CAPACITY - 1);
  } else if (result == LINE_ZERO_BYTE) {
    say("file name holds a zero byte; nothing saved");
  }
}

// Asks for a file name and saves header to it; an empty answer saves to
// the list's own file when there is one. Failures are told on standard
// error; nothing is saved when input ends before the name, and on a
// terminal an end of input there cancels the save.
void save_dat() {
  char f[FILE_NAME_CAPACITY];  // the typed name
  console_print("\nEnter filename:  ");
  const line_result result = console_answer(LINE_FILE_NAME, f, sizeof f);
  if (result == LINE_NONE) return;
  if (result != LINE_WHOLE) {
    tell_name_not_taken(result);
    return;
  }
  remove_surrounding_quotes_here(f);  // a pasted path
  list_file_save_as(f);
}

/* ===== Command line ===================================================== */

// What the command line asks the program to do.
enum command_request {
  RUN_DIALOGUE,   // the menu, on the list of FILE if one was given
  PRINT_HELP,     // the usage text on standard output, status 0
  PRINT_VERSION,  // the version on standard output, status 0
  PRINT_OPTION_LIST,  // the options for the shells' completion, status 0
  USAGE_WRONG,    // already told on standard error, status 2
};

// Exit status of a FILE that cannot be opened as a list or of an output
// that cannot be written, and of wrong usage.
const int EXIT_REFUSED = 1;
const int EXIT_USAGE = 2;

// Exit status of a run whose terminal hung up, where no signal can end it.
const int EXIT_HUNG_UP = 129;

// Tells the usage fault problem, with the bytes of the arguments in it
// escaped as file names are, and where the help is. Returns USAGE_WRONG.
static command_request usage_fault(const char *problem) {
  say_usage_fault("%s", problem);
  return USAGE_WRONG;
}

// Takes word as FILE, put into *file. Returns RUN_DIALOGUE, or the usage
// fault, told, when it cannot be FILE.
static command_request take_file(const char *word, const char **file) {
  if (strcmp(word, "-") == 0)
    return usage_fault("'-' cannot be FILE: standard input carries the dialogue (write ./- for a file of that name)");
  if (word[0] == '\0') return usage_fault("'' cannot be FILE: it is empty");
  if (*file != nullptr) {
    say_usage_fault("only one FILE can be opened; '%s' is a second one", word);
    return USAGE_WRONG;
  }
  *file = word;
  return RUN_DIALOGUE;
}

// Set by --recover: the records of an ended run's journal are taken back
// without asking.
static bool recover_asked;

// What each option does, handed the FILE being read (a const char **).
static int ask_help(void *, const char *) { return PRINT_HELP; }
static int ask_version(void *, const char *) { return PRINT_VERSION; }
static int ask_recover(void *, const char *) {
  recover_asked = true;
  return OPTION_TAKEN;
}

// An operand: FILE.
static int take_operand(void *file, const char *word) {
  return take_file(word, static_cast<const char **>(file)) == RUN_DIALOGUE ? OPTION_TAKEN : USAGE_WRONG;
}

// Tells the usage fault problem.
static int tell_usage_fault(void *, const char *problem) { return usage_fault(problem); }

// The options of the command line; the table drives the parsing, the
// usage text and the option list for completion.
static constexpr command_option OPTIONS[] = {
    {"recover", 0, nullptr, "take back unsaved records of a run that ended", ask_recover},
    {"help", 0, nullptr, "show this help and exit", ask_help},
    {"version", 0, nullptr, "show the version and exit", ask_version},
    {"", 0, nullptr, "end the options, so that FILE may start with -", nullptr},
};
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];
static_assert(command_line_table_fault(OPTIONS, OPTION_COUNT) == nullptr, "the option table is sound");

// Reads the command line: at most one FILE (put into *file, else null) and
// the options of OPTIONS. Usage faults are told here.
static command_request parse_command_line(int argc, char **argv, const char **file) {
  *file = nullptr;
  if (command_line_wants_option_list(argc, argv)) return PRINT_OPTION_LIST;
  command_line line;
  command_line_start(&line, argc, argv, OPTIONS);
  const int request = command_line_read(&line, file, take_operand, tell_usage_fault);
  return request == OPTION_TAKEN ? RUN_DIALOGUE : static_cast<command_request>(request);
}

// The last line of the usage text: where the manual is. On Windows, which
// has no man, it is the text beside the program in its zip.
#ifdef _WIN32
#define MANUAL_POINTER "More in the manual: records.txt, beside records.exe\n"
#else
#define MANUAL_POINTER "More in the manual: man records\n"
#endif

// How an answer is typed at a terminal: in the console's own line editing
// on Windows, in the program's line editor elsewhere.
#ifdef _WIN32
#define EDITING_LINE "At the console, an answer is edited by its keys: arrows, Home, End, F7.\n"
#else
#define EDITING_LINE "At a terminal, answers are edited as in a shell: arrows, Up, Tab, Ctrl-D.\n"
#endif

// How the program's end by the place where it is typed is told: Windows
// has a console, closed rather than hung up.
#ifdef _WIN32
#define END_BY_TERMINAL "Closing the console ends the program as Ctrl-C does.\n"
#else
#define END_BY_TERMINAL "terminal that hangs up ends the program as SIGHUP does.\n"
#endif

// Prints the usage text, its options from OPTIONS. Returns the exit status.
static int print_help() {
  message_text help;
  text_start(&help);
  text_add(&help, "%s",
      "Usage: records [OPTION]... [FILE]\n"
      "\n"
      "Keeps a list of personal records (" FIELD_LABELS ") in memory,\n"
      "shows them, and saves them to a list file. The menu takes single keys,\n"
      "without Enter:\n"
      "  e  enter a record: " FIELD_LABELS_WITH_AND ", one line each\n"
      "  r  show every record\n"
      "  s  save the list to a file; the program asks for its name\n"
      "  q  quit; records typed at a " PLATFORM_TERMINAL_WORD " and not saved stay in the journal,\n"
      "     offered back at the next start\n"
      "\n"
      "With FILE, the list saved in FILE is read first and new records go behind\n"
      "it; an empty answer to \"Enter filename:\" saves to FILE. A FILE that does\n"
      "not exist starts a new list.\n"
      "\n"
      "At a " PLATFORM_TERMINAL_WORD ", each record is kept in FILE.journal (records.journal without\n"
      "FILE) until the list is saved; the next start offers what a run that ended\n"
      "left there.\n"
      EDITING_LINE
      "\n"
      "Options:\n");
  command_line_help(OPTIONS, OPTION_COUNT, command_line_add_line, &help);
  text_add(&help, "%s",
      "\n"
      "Exit status: 0 when the program ends by itself, 1 when FILE cannot be\n"
      "read as a list (or this help cannot be written), 2 for wrong usage."
#ifdef _WIN32
      "\n"
#else
      " A\n"
#endif
      END_BY_TERMINAL
      MANUAL_POINTER);
  return command_line_write_information(&help);
}

// Prints the version. Returns the exit status.
static int print_version() {
  message_text version;
  text_start(&version);
  text_add(&version, "%s %s\n", message_program(), RECORDS_VERSION);
  return command_line_write_information(&version);
}

// Prints the option list for the shells' completion. Returns
// the exit status.
static int print_option_list() {
  message_text list;
  text_start(&list);
  command_line_option_list(OPTIONS, OPTION_COUNT, command_line_add_line, &list);
  return command_line_write_information(&list);
}

/* ===== Entry ============================================================ */

// When name is the open file of one of the standard streams (as
// /dev/stdin is, a pipe included; or the file that `>> FILE` appends the
// dialogue to): the usage fault that tells why it cannot be the list as
// well, a format for the name shown. Null otherwise. When name is the
// plain file that standard error appends to, messages are kept off it
// from then on.
static const char *standard_stream_fault(const char *name) {
  const struct {
    int handle;
    const char *fault;
  } streams[] = {{STANDARD_INPUT, "'%s' cannot be FILE: it is standard input, which carries the dialogue"},
                 {STANDARD_OUTPUT, "'%s' cannot be FILE: it is standard output, which the dialogue is written to"},
                 {STANDARD_ERROR, "'%s' cannot be FILE: it is standard error, which the messages are written to"}};
  file_identity_t file, stream;
  if (file_identify(name, &file) != 0) return nullptr;
  const char *fault = nullptr;
  for (const auto &s : streams) {
    if (file_identify_handle(s.handle, &stream) != 0 || !file_same(file, stream)) continue;
    if (fault == nullptr) fault = s.fault;
    // The refusal must not go into the file it keeps from harm.
    if (s.handle == STANDARD_ERROR && stream.regular) message_keep_off_standard_error();
  }
  return fault;
}

// Tells that name, given as FILE, is a device, not read here: reading one
// would wait on a port or the console. Returns the exit status.
static int refuse_device_file(const char *name) {
  say("'%s' is a device on Windows, not a file; nothing read", message_name(name));
  return EXIT_REFUSED;
}

// Runs the menu until q, a failed record entry, or the end of input, on
// the list of the FILE given, if any. Returns 0; 1 when FILE cannot be
// read as a list and 2 for wrong usage, in both cases before anything else.
int main(int argc, char **argv) {
  // Before any file is opened: a stream closed at the start would give
  // its number to the journal.
  platform_open_closed_streams();
  message_program_set("records");
  // What the console holds for standard output goes out before each
  // message, so that the two streams keep their order on a terminal.
  message_before_each(console_flush);
  int16_t success = 1;  // result of the last record entry
  int16_t done = 0;     // set to end the loop
  int16_t key = 0;      // the last key read
  const char *list_name = nullptr;

  switch (parse_command_line(argc, argv, &list_name)) {
    case RUN_DIALOGUE:
      break;
    case PRINT_HELP:
      return print_help();
    case PRINT_VERSION:
      return print_version();
    case PRINT_OPTION_LIST:
      return print_option_list();
    case USAGE_WRONG:
      return EXIT_USAGE;
  }

  // The list starts empty even when create finds no memory.
  head_t_ptr start = create();
  header = start != nullptr ? *start : head_t{};
  platform_release(start);  // only its copy is used
  if (list_name != nullptr && is_device_name_here(list_name)) return refuse_device_file(list_name);
  if (list_name != nullptr && holds_illegal_character_here(list_name)) {
    say("'%s': a file name on Windows cannot hold %s; nothing read", message_name(list_name), WINDOWS_ILLEGAL_CHARACTERS);
    return EXIT_REFUSED;
  }
  const char *stream_fault = list_name != nullptr ? standard_stream_fault(list_name) : nullptr;
  if (stream_fault != nullptr) {
    say_usage_fault(stream_fault, list_name);
    return EXIT_USAGE;
  }
  const int16_t held = list_file_open(list_name, &header, recover_asked ? JOURNAL_RECOVER : JOURNAL_ASK);
  if (held < 0) return EXIT_REFUSED;
  called = held;
  list_values_remembered = false;

  while (done == 0) {
    console_print("\n\ne to Enter data, r to Read data, s to Save, q to quit.");
    key = static_cast<int16_t>(console_key());
    if (key == 'q') done = 1;
    if (key == 'e') success = enter_dat();
    if (key == 'r') read_dat();
    if (key == 's') save_dat();
    // Input that has ended ends the program as q does, wherever it ended.
    if (success == 0 || console_ended()) done = 1;
  }
  // Every text starts with its line end; on a terminal one more puts the
  // shell's prompt on a line of its own.
  if (platform_output_is_terminal()) console_print("\n");
  console_flush();
  list_file_ending();
  // A terminal that went away ends the run as its hang-up would have.
  if (console_hung_up()) {
    platform_end_by_hang_up();
    return EXIT_HUNG_UP;
  }
  return 0;
}
