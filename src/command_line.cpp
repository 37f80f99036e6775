// The command lines of both programs.
#include "command_line.h"

#include <cstdio>
#include <cstring>

/* ===== Reading ========================================================== */

void command_line_start(command_line *line, int argc, char **argv, const command_option *options, size_t count) {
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
    line->long_options[long_count++] = option{entry.long_name, argument, nullptr, entry.code};
    if (entry.code < OPTION_CODES) {
      line->short_options[used++] = static_cast<char>(entry.code);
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

// Puts into problem the fault of the long option word (its "--" included).
static void long_option_fault(const command_line *line, const char *word, int code, char *problem, size_t size) {
  const command_option *entry;
  const size_t matches = long_matches(line, word + 2, &entry);
  if (matches == 0) {
    snprintf(problem, size, "unrecognized option '%s'", word);
  } else if (matches > 1) {
    size_t used = static_cast<size_t>(snprintf(problem, size, "option '%s' is ambiguous; possibilities:", word));
    const size_t length = strcspn(word + 2, "=");
    for (size_t i = 0; i < line->option_count && used < size; i++) {
      const char *name = line->options[i].long_name;
      if (name[0] != '\0' && strncmp(name, word + 2, length) == 0)
        used += static_cast<size_t>(snprintf(problem + used, size - used, " '--%s'", name));
    }
  } else if (code == ':') {
    snprintf(problem, size, "option '--%s' requires an argument", entry->long_name);
  } else {
    snprintf(problem, size, "option '--%s' doesn't allow an argument", entry->long_name);
  }
}

int command_line_next(command_line *line, const char **value, char *problem, size_t size) {
  // The word that getopt_long reads next: the one it is inside of, or the
  // one at optind (0 before the first call stands for 1).
  const int at = optind == 0 ? 1 : optind;
  const char *word = at < line->argc ? line->argv[at] : "";
  const int code = getopt_long(line->argc, line->argv, line->short_options, line->long_options, nullptr);
  *value = optarg;
  if (code != '?' && code != ':') return code;
  if (word[0] == '-' && word[1] == '-')
    long_option_fault(line, word, code, problem, size);
  else if (code == ':')
    snprintf(problem, size, "option requires an argument -- '%c'", optopt);
  else
    snprintf(problem, size, "invalid option -- '%c'", optopt);
  return USAGE_FAULT;
}

int command_line_rest(const command_line *) { return optind; }

/* ===== Help ============================================================= */

// Puts into out (size bytes) the names of entry as --help shows them:
// "  -c, --long=VALUE", or without a short letter "      --long=VALUE"
// where others have one and "  --long=VALUE" where none has.
static void option_names(const command_option &entry, bool any_short, char *out, size_t size) {
  if (entry.long_name[0] == '\0') {
    snprintf(out, size, "  --");
    return;
  }
  char letter[8] = "";
  if (entry.code < OPTION_CODES)
    snprintf(letter, sizeof letter, "-%c, ", static_cast<char>(entry.code));
  else if (any_short)
    snprintf(letter, sizeof letter, "    ");
  snprintf(out, size, "  %s--%s%s%s", letter, entry.long_name, entry.value_name != nullptr ? "=" : "",
           entry.value_name != nullptr ? entry.value_name : "");
}

void command_line_help(const command_option *options, size_t count, void (*put)(const char *line, void *context),
                       void *context) {
  bool any_short = false;
  for (size_t i = 0; i < count; i++) any_short = any_short || (options[i].long_name[0] != '\0' && options[i].code < OPTION_CODES);
  char names[128];
  int width = 0;
  for (size_t i = 0; i < count; i++) {
    option_names(options[i], any_short, names, sizeof names);
    const int length = static_cast<int>(strlen(names));
    width = length > width ? length : width;
  }
  for (size_t i = 0; i < count; i++) {
    char text[256];
    option_names(options[i], any_short, names, sizeof names);
    snprintf(text, sizeof text, "%-*s  %s\n", width, names, options[i].help);
    put(text, context);
  }
}
