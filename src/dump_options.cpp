// records-dump's command line.
#include "dump_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "dump_message.h"
#include "platform.h"

/* ===== The option table ================================================= */

// Codes of the options that have no short letter.
enum {
  OPTION_CSV = OPTION_CODES,
  OPTION_TSV,
  OPTION_JSON,
  OPTION_CHECK,
  OPTION_SET,
  OPTION_SALVAGE,
  OPTION_FROM_CSV,
  OPTION_FROM_TSV,
  OPTION_BOM,
};

const command_option OPTIONS[] = {
    {"quick", 'q', "TEXT", "records with a field containing TEXT"},
    {"match", 'm', "FIELD=REGEX", "records whose FIELD matches the extended REGEX"},
    {"number", 'n', "LIST", "records by position from 1: 3, 1,4-7, 10-"},
    {"ignore-case", 'i', nullptr, "ignore case in --quick and --match"},
    {"invert", 'v', nullptr, "the records that do not match"},
    {"uniq", 'u', nullptr, "drop a record identical to an earlier one"},
    {"sort", 'S', "FIELD[,FIELD...]", "stable sort by those fields, in byte order"},
    {"reverse", 'r', nullptr, "sort in reverse order"},
    {"csv", OPTION_CSV, nullptr, "write CSV (RFC 4180, CRLF line ends)"},
    {"tsv", OPTION_TSV, nullptr, "write TSV for cut and awk (\\t \\n \\r \\\\ escaped)"},
    {"json", OPTION_JSON, nullptr, "write one JSON array of objects"},
    {"bom", OPTION_BOM, nullptr, "begin --csv or --tsv with a UTF-8 byte-order mark"},
    {"fields", 'p', "FIELD[,FIELD...]", "only those columns, in order (CSV, TSV, JSON)"},
    {"count", 'c', nullptr, "print only the number of selected records"},
    {"check", OPTION_CHECK, nullptr, "only check the inputs"},
    {"output", 'o', "LIST", "write them as the list file LIST (- for stdout)"},
    {"set", OPTION_SET, "FIELD=VALUE", "with --output: the selected records get VALUE"},
    {"salvage", OPTION_SALVAGE, nullptr, "take every sound record of damaged lists"},
    {"from-csv", OPTION_FROM_CSV, "CSV", "read the rows of CSV too (- for stdin)"},
    {"from-tsv", OPTION_FROM_TSV, "TSV", "read rows as --tsv writes them (- for stdin)"},
    {"help", 'h', nullptr, "show this help"},
    {"version", 'V', nullptr, "show the version"},
};
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

// Writes one line of --help to standard output.
static void put_help_line(const char *line, void *) { fputs(line, stdout); }

// Writes --help from the table.
static void print_help() {
  fputs("Usage: records-dump [OPTION]... [FILE]...\n"
        "Shows, checks, exports, selects, sorts and edits the list files saved by\n"
        "records. With no FILE, or when FILE is -, standard input is read; with no\n"
        "FILE, not from a terminal, where no list file is typed.\n\n",
        stdout);
  command_line_help(OPTIONS, OPTION_COUNT, put_help_line, nullptr);
  fputs("\nFIELD is one of name, age, date, occupation. -q and -m may be given\n"
        "several times: a record is selected when all of them hold. Several -n\n"
        "select the positions of any of them; several -S sort by each in turn.\n\n"
        "Exit status: 0 when every input is sound (or --salvage took what it\n"
        "could) and everything was written; 1 when an input is not sound or\n"
        "cannot be read, or the output cannot be written; 2 for wrong usage.\n",
        stdout);
}

// Ends --help or --version: returns 0 once it is all written, else 1
// with the reason on standard error.
static int finish_information() {
  if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
  fprintf(stderr, "%s: write error: %s\n", DUMP_PROGRAM, strerror(errno != 0 ? errno : EIO));
  return 1;
}

/* ===== Values =========================================================== */

// Tells a usage fault, the bytes of the arguments in it escaped as file
// names are, and returns the usage exit status.
static int usage_error(const std::string &what) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", DUMP_PROGRAM, shown_name(what.c_str()).c_str(),
          DUMP_PROGRAM);
  return 2;
}

static const char FIELD_NAMES[] = "the fields are name, age, date, occupation";

// Reads the comma-separated field names of list into fields, behind the
// *count there when adding, else in their place. Returns an empty text,
// or what is wrong.
static std::string parse_field_list(const char *list, const info_field **fields, size_t *count, bool adding) {
  if (!adding) *count = 0;
  std::string names = list;
  size_t start = 0;
  for (;;) {
    size_t comma = names.find(',', start);
    std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const info_field *field = find_field(name.c_str());
    if (field == nullptr) return "unknown field '" + name + "'; " + FIELD_NAMES;
    for (size_t i = 0; i < *count; i++)
      if (fields[i] == field) return "field '" + name + "' given twice";
    fields[(*count)++] = field;
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
}

// Splits text, of the form FIELD=VALUE, at the first '='. Returns the field, or null with
// what is wrong in problem.
static const info_field *split_assignment(const char *text, const char *form, const char **value,
                                          std::string *problem) {
  const char *equals = strchr(text, '=');
  if (equals == nullptr) {
    *problem = std::string(1, '\'').append(text).append("' is not ").append(form);
    return nullptr;
  }
  std::string name(text, static_cast<size_t>(equals - text));
  const info_field *field = find_field(name.c_str());
  if (field == nullptr) *problem = "unknown field '" + name + "'; " + FIELD_NAMES;
  *value = equals + 1;
  return field;
}

/* ===== Parsing ========================================================== */

// The options that choose what is written, for the message when two meet.
static const char OUTPUT_CHOICES[] = "--csv, --tsv, --json, --count, --check and --output";

int parse_dump_options(int argc, char **argv, dump_options *options) {
  command_line line;
  command_line_start(&line, argc, argv, OPTIONS, OPTION_COUNT);
  int choice = 0;  // the code of the one of OUTPUT_CHOICES given
  bool choices_clash = false;
  bool fields_given = false;
  int code;
  const char *value;
  char fault[512];
  while ((code = command_line_next(&line, &value, fault, sizeof fault)) != OPTIONS_ENDED) {
    std::string problem;
    if (code == OPTION_CSV || code == OPTION_TSV || code == OPTION_JSON || code == 'c' || code == OPTION_CHECK ||
        code == 'o') {
      choices_clash = choices_clash || (choice != 0 && choice != code);
      choice = code;
    }
    switch (code) {
      case OPERAND: options->inputs.push_back({value, INPUT_LIST}); break;
      case OPTION_FROM_CSV: options->inputs.push_back({value, INPUT_CSV}); break;
      case OPTION_FROM_TSV: options->inputs.push_back({value, INPUT_TSV}); break;
      case 'q': options->selection.quick.push_back(value); break;
      case 'm': {
        const char *pattern;
        const info_field *field = split_assignment(value, "FIELD=REGEX", &pattern, &problem);
        if (field == nullptr) return usage_error("--match: " + problem);
        options->selection.matches.push_back({field, pattern, nullptr});
        break;
      }
      case 'n':
        switch (parse_number_list(value, &options->selection.numbers)) {
          case NUMBERS_READ: break;
          case NUMBERS_NOT_A_LIST:
            return usage_error("--number: '" + std::string(value) + "' is not a list of positions such as 3, 1,4-7 or 10-");
          case NUMBERS_TOO_LARGE:
            return usage_error("--number: '" + std::string(value) + "' is too large: positions go up to " +
                               std::to_string(MAX_POSITION));
        }
        break;
      case 'i': options->selection.ignore_case = true; break;
      case 'v': options->selection.invert = true; break;
      case 'u': options->uniq = true; break;
      case 'S':  // several add keys, each less significant than those before
        problem = parse_field_list(value, options->sort_keys, &options->sort_key_count, true);
        if (!problem.empty()) return usage_error("--sort: " + problem);
        break;
      case 'r': options->reverse = true; break;
      case 'p':
        problem = parse_field_list(value, options->columns, &options->column_count, false);
        if (!problem.empty()) return usage_error("--fields: " + problem);
        fields_given = true;
        break;
      case OPTION_CSV: case OPTION_TSV: case OPTION_JSON:
        options->mode = DUMP_SHOW;
        options->format = code == OPTION_CSV ? DUMP_CSV : code == OPTION_TSV ? DUMP_TSV : DUMP_JSON;
        break;
      case 'c': options->mode = DUMP_COUNT; break;
      case OPTION_CHECK: options->mode = DUMP_CHECK; break;
      case 'o':
        if (options->output != nullptr) return usage_error("--output given twice");
        options->mode = DUMP_WRITE;
        options->output = value;
        break;
      case OPTION_SET: {
        const char *text;
        const info_field *field = split_assignment(value, "FIELD=VALUE", &text, &problem);
        if (field == nullptr) return usage_error("--set: " + problem);
        if (strlen(text) >= field->size)
          return usage_error("--set " + std::string(value) + ": the " + field->label + " field holds at most " +
                             std::to_string(field->size - 1) + (field->size == 2 ? " byte" : " bytes"));
        options->sets.push_back({field, text});
        break;
      }
      case OPTION_SALVAGE: options->salvage = true; break;
      case OPTION_BOM: options->byte_order_mark = true; break;
      case 'h':
        print_help();
        return finish_information();
      case 'V':
        printf("%s %s\n", DUMP_PROGRAM, RECORDS_VERSION);
        return finish_information();
      default: return usage_error(fault);
    }
  }
  for (int i = command_line_rest(&line); i < argc; i++) options->inputs.push_back({argv[i], INPUT_LIST});  // after "--"
  const bool input_named = !options->inputs.empty();
  if (!input_named) options->inputs.push_back({"-", INPUT_LIST});

  if (choices_clash) return usage_error(std::string("give at most one of ") + OUTPUT_CHOICES);
  if (fields_given && (options->mode != DUMP_SHOW || options->format == DUMP_LISTING))
    return usage_error("--fields needs --csv, --tsv or --json");
  if (!options->sets.empty() && options->mode != DUMP_WRITE) return usage_error("--set needs --output");
  if (options->byte_order_mark && (options->mode != DUMP_SHOW || options->format == DUMP_LISTING ||
                                   options->format == DUMP_JSON))
    return usage_error("--bom needs --csv or --tsv");
  if (options->reverse && options->sort_key_count == 0) return usage_error("--reverse needs --sort");
  int standard_inputs = 0;
  for (const dump_input &input : options->inputs) standard_inputs += strcmp(input.name, "-") == 0;
  if (standard_inputs > 1) return usage_error("standard input (-) is given as more than one input");
  if (options->output != nullptr && options->output[0] == '\0') return usage_error("--output needs a file name");

  std::string problem;
  if (!compile_matches(&options->selection, &problem)) return usage_error("--match: " + problem);
  // A list file is binary and never typed: none named, on a terminal, is
  // a command started without its input (- reads the terminal all the
  // same).
  if (!input_named && platform_input_is_terminal())
    return usage_error("no FILE given, and standard input is a terminal (give - to read it all the same)");
  return -1;
}
