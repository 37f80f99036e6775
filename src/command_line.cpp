// The command lines of both programs.
#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

/* ===== Reading ========================================================== */

void command_line_start_table(command_line *line, int argc, char **argv, const command_option *options,
                              size_t count) {
  *line = command_line{};
  line->argc = argc;
  line->argv = argv;
  line->options = options;
  line->option_count = count;
  // "-" first: operands come back in their place among the options, so
  // that they are taken in command line order; ":" next: a missing value
  // is told apart from an unknown option.
  size_t used = 0;
  line->short_options[used++] = '-';
  line->short_options[used++] = ':';
  size_t long_count = 0;
  for (size_t i = 0; i < count && long_count < COMMAND_OPTIONS_MAX; i++) {
    const command_option &entry = options[i];
    if (entry.long_name[0] == '\0') continue;  // the line of "--"
    const int argument = entry.value_name != nullptr ? required_argument : no_argument;
    const int code = entry.letter != 0 ? entry.letter : OPTION_CODES + static_cast<int>(i);
    line->long_options[long_count++] = option{entry.long_name, argument, nullptr, code};
    if (entry.letter != 0) {
      line->short_options[used++] = entry.letter;
      if (entry.value_name != nullptr) line->short_options[used++] = ':';
    }
  }
  line->short_options[used] = '\0';
  optind = 0;  // getopt_long starts afresh, as a test may read several command lines
  opterr = 0;  // the faults are told here, in the program's own way
}

// The entry of the table for the long option named by the start of word
// (after its "--", up to any "="), in *found; returns how many entries
// that start fits, 1 when it is a name whole.
static size_t long_matches(const command_line *line, const char *word, const command_option **found) {
  const size_t length = strcspn(word, "=");
  size_t matches = 0;
  *found = nullptr;
  for (size_t i = 0; i < line->option_count; i++) {
    const command_option &entry = line->options[i];
    if (entry.long_name[0] == '\0' || strncmp(entry.long_name, word, length) != 0) continue;
    if (entry.long_name[length] == '\0') {
      *found = &entry;
      return 1;
    }
    if (matches++ == 0) *found = &entry;
  }
  return matches;
}

// Adds to problem the fault of the long option word (its "--" included).
static void long_option_fault(const command_line *line, const char *word, message_text *problem) {
  const command_option *entry;
  const size_t matches = long_matches(line, word + 2, &entry);
  if (matches == 0) {
    text_add(problem, "unrecognized option '%s'", word);
  } else if (matches > 1) {
    // getopt_long's own wording, the possibilities listed behind it.
    text_add(problem, "option '%s' is ambiguous; possibilities:", word);
    const size_t length = strcspn(word + 2, "=");
    for (size_t i = 0; i < line->option_count; i++) {
      const char *name = line->options[i].long_name;
      if (name[0] != '\0' && strncmp(name, word + 2, length) == 0) text_add(problem, " '--%s'", name);
    }
  } else if (entry->value_name != nullptr) {
    // Told by the option rather than by getopt_long's code, which is ':'
    // for both faults where getopt_long is BSD's (MinGW-w64).
    text_add(problem, "option '--%s' requires an argument", entry->long_name);
  } else {
    text_add(problem, "option '--%s' doesn't allow an argument", entry->long_name);
  }
}

// The entry of the table for code, as getopt_long returned it.
static const command_option *entry_of(const command_line *line, int code) {
  if (code >= OPTION_CODES) return &line->options[code - OPTION_CODES];
  for (size_t i = 0; i < line->option_count; i++)
    if (line->options[i].letter == code) return &line->options[i];
  return nullptr;
}

// What command_line_next read.
enum {
  OPTION_READ = 0,       // an option of the table
  OPERAND = 1,           // a word that is no option, in its place among the options
  OPTIONS_ENDED = -1,    // no more options; the words after "--" are operands
  USAGE_FAULT = '?',     // a usage fault, told in problem
};

// Reads the next option or operand. Returns OPTION_READ with the option's
// entry in *entry, or OPERAND, with its value (or the operand) in *value;
// OPTIONS_ENDED; or USAGE_FAULT with the fault added to problem, worded as
// getopt_long words it, without the program's name. A unique start of a
// long option's name stands for it.
static int command_line_next(command_line *line, const command_option **entry, const char **value,
                             message_text *problem) {
  // The word that getopt_long reads next: the one it is inside of, or the
  // one at optind (0 before the first call stands for 1).
  const int at = optind == 0 ? 1 : optind;
  const char *word = at < line->argc ? line->argv[at] : "";
  const int code = getopt_long(line->argc, line->argv, line->short_options, line->long_options, nullptr);
  *value = optarg;
  *entry = nullptr;
  if (code == OPERAND || code == OPTIONS_ENDED) return code;
  if (code != '?' && code != ':') {
    *entry = entry_of(line, code);
    return OPTION_READ;
  }
  if (word[0] == '-' && word[1] == '-')
    long_option_fault(line, word, problem);
  else if (code == ':')
    text_add(problem, "option requires an argument -- '%c'", optopt);
  else
    text_add(problem, "invalid option -- '%c'", optopt);
  return USAGE_FAULT;
}

int command_line_read(command_line *line, void *parse, option_action operand,
                      int (*fault)(void *parse, const char *problem)) {
  for (;;) {
    const command_option *entry;
    const char *value;
    message_text problem;
    text_start(&problem);
    const int read = command_line_next(line, &entry, &value, &problem);
    if (read == OPTIONS_ENDED) break;  // problem holds nothing then
    const int status = read == USAGE_FAULT ? fault(parse, problem.bytes)
                       : read == OPERAND   ? operand(parse, value)
                                           : entry->act(parse, value);
    text_free(&problem);
    if (status != OPTION_TAKEN) return status;
  }
  for (int i = optind; i < line->argc; i++) {  // after "--"
    const int status = operand(parse, line->argv[i]);
    if (status != OPTION_TAKEN) return status;
  }
  return OPTION_TAKEN;
}

/* ===== Help ============================================================= */

// Adds to out the names of entry as --help shows them: "  -c, --long=VALUE",
// or without a short letter "      --long=VALUE" where others have one and
// "  --long=VALUE" where none has.
static void option_names(const command_option &entry, bool any_short, message_text *out) {
  if (entry.long_name[0] == '\0') {
    text_add(out, "  --");
    return;
  }
  text_add(out, "  ");
  if (entry.letter != 0)
    text_add(out, "-%c, ", entry.letter);
  else if (any_short)
    text_add(out, "    ");
  text_add(out, "--%s", entry.long_name);
  if (entry.value_name != nullptr) text_add(out, "=%s", entry.value_name);
}

void command_line_help(const command_option *options, size_t count, void (*put)(const char *line, void *context),
                       void *context) {
  bool any_short = false;
  for (size_t i = 0; i < count; i++) any_short = any_short || (options[i].long_name[0] != '\0' && options[i].letter != 0);
  size_t width = 0;
  for (size_t i = 0; i < count; i++) {
    message_text names;
    text_start(&names);
    option_names(options[i], any_short, &names);
    width = names.length > width ? names.length : width;
    text_free(&names);
  }
  for (size_t i = 0; i < count; i++) {
    message_text line;
    text_start(&line);
    option_names(options[i], any_short, &line);
    text_add(&line, "%*s  %s\n", static_cast<int>(width - line.length), "", options[i].help);
    put(line.bytes, context);
    text_free(&line);
  }
}

void command_line_add_line(const char *line, void *context) {
  text_add(static_cast<message_text *>(context), "%s", line);
}

int command_line_write_information(message_text *text) {
  const bool whole = !text->cut;
  const int error = whole ? platform_write_output(text->bytes, text->length) : 0;
  text_free(text);
  if (!whole) {
    tell("out of memory");
    return 1;
  }
  if (error == 0) return 0;
  tell("write error: %R", file_error_text(error));
  return 1;
}

/* ===== The option list for completion =================================== */

bool command_line_wants_option_list(int argc, char **argv) { return argc == 2 && strcmp(argv[1], OPTION_LIST_OPTION) == 0; }

void command_line_option_list(const command_option *options, size_t count,
                          void (*put)(const char *line, void *context), void *context) {
  for (size_t i = 0; i < count; i++) {
    const command_option &entry = options[i];
    if (entry.long_name[0] == '\0') continue;  // the line of "--"
    message_text line;
    text_start(&line);
    if (entry.letter != 0) text_add(&line, "-%c", entry.letter);
    text_add(&line, "\t--%s\t%s\t%s\n", entry.long_name, entry.value_name != nullptr ? entry.value_name : "",
             entry.help);
    put(line.bytes, context);
    text_free(&line);
  }
}
