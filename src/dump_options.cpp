// records-dump's command line.
#include "dump_options.h"

#include <cstring>
#include <string>

#include "command_line.h"
#include "message.h"
#include "platform.h"

/* ===== Values =========================================================== */

// Tells a usage fault, formatted, with the bytes of the arguments in it
// escaped as file names are, and returns the usage exit status.
static int usage_error(const char *format, ...) MESSAGE_FORMAT(1, 2);
static int usage_error(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_usage_fault_list(format, arguments);
  va_end(arguments);
  return USAGE_STATUS;
}

// Tells that the options first and second (as "--csv") were given
// together where only one may be; returns the usage exit status.
static int tell_clash(const char *first, const char *second) {
  return usage_error("%s and %s cannot be given together", first, second);
}

// Tells that option names no field of a record; returns the usage exit
// status.
static int unknown_field(const char *option, const std::string &name) {
  return usage_error("%s: unknown field '%s'; the fields are " FIELD_LABELS, option, name.c_str());
}

// Reads the comma-separated field names of list, the value of option,
// into fields, behind the *count there when adding, else in their place.
// Returns OPTION_TAKEN, or the usage exit status once the fault is told.
static int parse_field_list(const char *option, const char *list, const info_field **fields, size_t *count,
                            bool adding) {
  if (!adding) *count = 0;
  std::string names = list;
  size_t start = 0;
  for (;;) {
    size_t comma = names.find(',', start);
    std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const info_field *field = find_field(name.c_str());
    if (field == nullptr) return unknown_field(option, name);
    for (size_t i = 0; i < *count; i++)
      if (fields[i] == field) return usage_error("%s: field '%s' given twice", option, name.c_str());
    fields[(*count)++] = field;
    if (comma == std::string::npos) return OPTION_TAKEN;
    start = comma + 1;
  }
}

// Splits text, the value of option, of the form FIELD=VALUE (as form
// names it), at the first '='. Returns the field, or null once the usage
// fault is told.
static const info_field *split_assignment(const char *option, const char *text, const char *form,
                                          const char **value) {
  const char *equals = strchr(text, '=');
  if (equals == nullptr) {
    usage_error("%s: '%s' is not %s", option, text, form);
    return nullptr;
  }
  std::string name(text, static_cast<size_t>(equals - text));
  const info_field *field = find_field(name.c_str());
  if (field == nullptr) unknown_field(option, name);
  *value = equals + 1;
  return field;
}

/* ===== What each option does =========================================== */

// A command line being read into options.
struct dump_parse {
  dump_options *options;
  const char *output_chosen = nullptr;       // the first of --csv, --tsv, --json, --count, --check and --output given
  const char *clash[2] = {};                 // the first two of them given that choose otherwise
};

// The options of the parse that an option_action is handed.
static dump_options &options_of(void *parse) { return *static_cast<dump_parse *>(parse)->options; }

// Written from the table, below.
static void add_help(message_text *text);
static int show_help(void *, const char *) {
  message_text text;
  text_start(&text);
  add_help(&text);
  return command_line_write_information(&text);
}

static int show_version(void *, const char *) {
  message_text text;
  text_start(&text);
  text_add(&text, "%s %s\n", message_program(), RECORDS_VERSION);
  return command_line_write_information(&text);
}

// Takes an input of kind named name.
static int add_input(void *parse, const char *name, input_kind kind) {
  options_of(parse).inputs.push_back({name, kind});
  return OPTION_TAKEN;
}

static int add_list_input(void *parse, const char *name) { return add_input(parse, name, INPUT_LIST); }
static int add_csv_input(void *parse, const char *name) { return add_input(parse, name, INPUT_CSV); }
static int add_tsv_input(void *parse, const char *name) { return add_input(parse, name, INPUT_TSV); }

static int add_quick(void *parse, const char *text) {
  options_of(parse).selection.quick.push_back(text);
  return OPTION_TAKEN;
}

static int add_match(void *parse, const char *value) {
  const char *pattern;
  const info_field *field = split_assignment("--match", value, "FIELD=REGEX", &pattern);
  if (field == nullptr) return USAGE_STATUS;
  options_of(parse).selection.matches.push_back({field, pattern, nullptr});
  return OPTION_TAKEN;
}

static int add_numbers(void *parse, const char *value) {
  switch (parse_number_list(value, &options_of(parse).selection.numbers)) {
    case NUMBERS_READ: break;
    case NUMBERS_NOT_A_LIST:
      return usage_error("--number: '%s' is not a list of positions such as 3, 1,4-7 or 10-", value);
    case NUMBERS_TOO_LARGE:
      return usage_error("--number: '%s' is too large: positions go up to %ld", value, MAX_POSITION);
  }
  return OPTION_TAKEN;
}

// Several -S add keys, each less significant than those before.
static int add_sort_keys(void *parse, const char *value) {
  dump_options &options = options_of(parse);
  return parse_field_list("--sort", value, options.sort_keys, &options.sort_key_count, true);
}

// -p: a list is never empty, so a column count tells that it was given.
static int take_columns(void *parse, const char *value) {
  dump_options &options = options_of(parse);
  return parse_field_list("--fields", value, options.columns, &options.column_count, false);
}

// Takes option, one of the options that choose what is written: mode,
// with format for DUMP_SHOW. One given before that chose otherwise makes
// a clash of the two, told once all is read.
static void choose_output(void *parse, const char *option, dump_mode mode, dump_format format) {
  dump_parse &state = *static_cast<dump_parse *>(parse);
  const dump_options &chosen = *state.options;  // what the one before chose
  if (state.clash[0] == nullptr && state.output_chosen != nullptr &&
      (chosen.mode != mode || (mode == DUMP_SHOW && chosen.format != format))) {
    state.clash[0] = state.output_chosen;
    state.clash[1] = option;
  }
  if (state.output_chosen == nullptr) state.output_chosen = option;
  state.options->mode = mode;
  if (mode == DUMP_SHOW) state.options->format = format;
}

static int write_format(void *parse, const char *option, dump_format format) {
  choose_output(parse, option, DUMP_SHOW, format);
  return OPTION_TAKEN;
}

static int write_csv(void *parse, const char *) { return write_format(parse, "--csv", DUMP_CSV); }
static int write_tsv(void *parse, const char *) { return write_format(parse, "--tsv", DUMP_TSV); }
static int write_json(void *parse, const char *) { return write_format(parse, "--json", DUMP_JSON); }

static int count_only(void *parse, const char *) {
  choose_output(parse, "--count", DUMP_COUNT, DUMP_RECORD_LINES);
  return OPTION_TAKEN;
}

static int check_only(void *parse, const char *) {
  choose_output(parse, "--check", DUMP_CHECK, DUMP_RECORD_LINES);
  return OPTION_TAKEN;
}

static int write_list_file(void *parse, const char *name) {
  choose_output(parse, "--output", DUMP_WRITE, DUMP_RECORD_LINES);
  dump_options &options = options_of(parse);
  if (options.output != nullptr) return usage_error("--output given twice");
  options.output = name;
  return OPTION_TAKEN;
}

static int add_set(void *parse, const char *value) {
  const char *text;
  const info_field *field = split_assignment("--set", value, "FIELD=VALUE", &text);
  if (field == nullptr) return USAGE_STATUS;
  static_assert(
      [] {
        for (const info_field &each : INFO_FIELDS)
          if (each.size <= 2) return false;
        return true;
      }(),
      "every field holds more than one byte, as the plural says");
  if (strlen(text) >= field->size)
    return usage_error("--set %s: the %s field holds at most %zu bytes", value, field->label, field->size - 1);
  options_of(parse).sets.push_back({field, text});
  return OPTION_TAKEN;
}

// The encodings --encoding takes, as it names them.
static const struct {
  const char *name;
  csv_encoding encoding;
} ENCODINGS[] = {{"utf-8", CSV_UTF8}, {"windows-1252", CSV_WINDOWS_1252}};

static int take_encoding(void *parse, const char *value) {
  for (const auto &known : ENCODINGS) {
    if (strcasecmp(value, known.name) != 0) continue;
    options_of(parse).encoding = known.encoding;
    options_of(parse).encoding_given = true;
    return OPTION_TAKEN;
  }
  return usage_error("--encoding: unknown encoding '%s'; give utf-8 or windows-1252", value);
}

// Sets flag, a flag of the options, or of their selection.
template <bool dump_options::*flag>
static int set_flag(void *parse, const char *) {
  options_of(parse).*flag = true;
  return OPTION_TAKEN;
}

template <bool dump_selection::*flag>
static int set_selection_flag(void *parse, const char *) {
  options_of(parse).selection.*flag = true;
  return OPTION_TAKEN;
}

// Tells the usage fault getopt_long's way worded in problem.
static int tell_usage_fault(void *, const char *problem) { return usage_error("%s", problem); }

/* ===== The option table ================================================= */

constexpr command_option OPTIONS[] = {
    {"quick", 'q', "TEXT", "records with a field containing TEXT", add_quick},
    {"match", 'm', "FIELD=REGEX", "records whose FIELD matches the extended REGEX", add_match},
    {"number", 'n', "LIST", "records by position from 1: 3, 1,4-7, 10-", add_numbers},
    {"ignore-case", 'i', nullptr, "ignore case in --quick and --match", set_selection_flag<&dump_selection::ignore_case>},
    {"invert", 'v', nullptr, "the records that do not match", set_selection_flag<&dump_selection::invert>},
    {"uniq", 'u', nullptr, "drop a record identical to an earlier one", set_flag<&dump_options::uniq>},
    {"sort", 'S', "FIELD[,FIELD...]", "stable sort by those fields, in byte order", add_sort_keys},
    {"reverse", 'r', nullptr, "sort in reverse order", set_flag<&dump_options::reverse>},
    {"csv", 0, nullptr, "write CSV (RFC 4180, CRLF line ends)", write_csv},
    {"tsv", 0, nullptr, "write TSV for cut and awk (\\t \\n \\r \\\\ escaped)", write_tsv},
    {"json", 0, nullptr, "write one JSON array of objects", write_json},
    {"bom", 0, nullptr, "begin --csv or --tsv with a UTF-8 byte-order mark", set_flag<&dump_options::byte_order_mark>},
    {"fields", 'p', "FIELD[,FIELD...]", "only those columns, in order (CSV, TSV, JSON)", take_columns},
    {"count", 'c', nullptr, "print only the number of selected records", count_only},
    {"check", 0, nullptr, "only check the inputs", check_only},
    {"output", 'o', "LIST", "write them as the list file LIST (- for stdout)", write_list_file},
    {"set", 0, "FIELD=VALUE", "every record, the selected ones with VALUE", add_set},
    {"salvage", 0, nullptr, "take every sound record of damaged lists", set_flag<&dump_options::salvage>},
    {"from-csv", 0, "CSV", "read the rows of CSV too (- for stdin)", add_csv_input},
    {"from-tsv", 0, "TSV", "read rows as --tsv writes them (- for stdin)", add_tsv_input},
    {"encoding", 0, "ENCODING", "tables without a byte-order mark: utf-8 or windows-1252", take_encoding},
    {"help", 'h', nullptr, "show this help", show_help},
    {"version", 'V', nullptr, "show the version", show_version},
};
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];
static_assert(command_line_table_fault(OPTIONS, OPTION_COUNT) == nullptr, "the option table is sound");

/* ===== --help ============================================================ */

// Adds --help, made from the table, to text.
static void add_help(message_text *text) {
  text_add(text, "%s",
           "Usage: records-dump [OPTION]... [FILE]...\n"
           "Shows, checks, exports, selects, sorts and edits the list files saved by\n"
           "records. With no FILE, or when FILE is -, standard input is read; with no\n"
           "FILE, not from a terminal, where no list file is typed.\n\n");
  command_line_help(OPTIONS, OPTION_COUNT, command_line_add_line, text);
  text_add(text, "%s",
           "\nFIELD is one of " FIELD_LABELS ". -q and -m may be given\n"
           "several times: a record is selected when all of them hold. Several -n\n"
           "select the positions of any of them; several -S sort by each in turn.\n\n"
           "Exit status: 0 when every input is sound (or --salvage took what it\n"
           "could) and everything was written; 1 when an input is not sound or\n"
           "cannot be read, or the output cannot be written; 2 for wrong usage.\n"
#ifdef _WIN32
           "More in the manual: records-dump.txt, beside records-dump.exe\n"
#else
           "More in the manual: man records-dump\n"
#endif
           );
}

/* ===== Parsing ========================================================== */

// Writes the option list, for the shells' completion.
static int print_option_list() {
  message_text text;
  text_start(&text);
  command_line_option_list(OPTIONS, OPTION_COUNT, command_line_add_line, &text);
  return command_line_write_information(&text);
}

// Checks the options read by parse against each other, standard input
// given once at most, and a list file named where standard input is a
// terminal; with no input named, standard input is put as the one.
// Returns -1 when the command is to run, else the usage exit status.
static int check_together(const dump_parse &parse) {
  dump_options *options = parse.options;
  const bool input_named = !options->inputs.empty();
  if (!input_named) options->inputs.push_back({"-", INPUT_LIST});

  if (parse.clash[0] != nullptr) return tell_clash(parse.clash[0], parse.clash[1]);
  if (options->column_count > 0 && (options->mode != DUMP_SHOW || options->format == DUMP_RECORD_LINES))
    return usage_error("--fields needs --csv, --tsv or --json");
  if (options->byte_order_mark && (options->mode != DUMP_SHOW || options->format == DUMP_RECORD_LINES ||
                                   options->format == DUMP_JSON))
    return usage_error("--bom needs --csv or --tsv");
  if (options->reverse && options->sort_key_count == 0) return usage_error("--reverse needs --sort");
  bool tables = false;
  for (const dump_input &input : options->inputs) tables = tables || input.kind != INPUT_LIST;
  if (options->encoding_given && !tables) return usage_error("--encoding needs --from-csv or --from-tsv");
  // With nothing to invert, -v selects no record: a list written so is empty.
  const dump_selection &selection = options->selection;
  if (selection.invert && selection.quick.empty() && selection.matches.empty() && selection.numbers.empty())
    return usage_error("--invert needs --quick, --match or --number");
  int standard_inputs = 0;
  for (const dump_input &input : options->inputs) standard_inputs += strcmp(input.name, "-") == 0;
  if (standard_inputs > 1) return usage_error("standard input (-) is given as more than one input");
  if (options->output != nullptr && options->output[0] == '\0') return usage_error("--output needs a file name");

  std::string problem;
  if (!compile_matches(&options->selection, &problem)) return usage_error("--match: %s", problem.c_str());
  // A list file is binary and never typed: none named, on a terminal, is
  // a command started without its input (- reads the terminal all the
  // same).
  if (!input_named && platform_input_is_terminal())
    return usage_error("no FILE given, and standard input is a " PLATFORM_TERMINAL_WORD
                       " (give - to read it all the same)");
  return -1;
}

int parse_dump_options(int argc, char **argv, dump_options *options) {
  if (command_line_wants_option_list(argc, argv)) return print_option_list();
  command_line line;
  command_line_start(&line, argc, argv, OPTIONS);
  dump_parse parse;
  parse.options = options;
  const int status = command_line_read(&line, &parse, add_list_input, tell_usage_fault);
  if (status != OPTION_TAKEN) return status;
  return check_together(parse);
}
