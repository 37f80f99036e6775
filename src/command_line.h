// The command lines of both programs: one table of options per program
// drives getopt_long and the option lines of --help, and usage faults are
// worded as getopt_long words them ("unrecognized option '--bogus'",
// "invalid option -- 'x'", "option '--s' is ambiguous; possibilities: ...").
#ifndef RECORDS_COMMAND_LINE_H
#define RECORDS_COMMAND_LINE_H

#include <getopt.h>

#include <cstddef>

#include "message.h"

// What an option does once read: handed the parse it is part of and its
// value (null for an option without one). Returns OPTION_TAKEN, or the
// exit status that the program is to end with.
typedef int (*option_action)(void *parse, const char *value);

// Returned by an option_action when the reading goes on.
const int OPTION_TAKEN = -1;

// One option: its names, its value, its line in --help and what it does.
struct command_option {
  const char *long_name;   // without the leading "--"; "" for the line of "--" itself, which ends the options
  char letter;             // the short letter, or 0 for an option without one
  const char *value_name;  // null when it takes no value
  const char *help;        // what it does, for --help
  option_action act;       // null only on the line of "--"
};

// The first code that getopt_long returns for an option without a short
// letter: OPTION_CODES + its index in the table.
const int OPTION_CODES = 256;

// Most options in a table.
const size_t COMMAND_OPTIONS_MAX = 32;

// True when the long names a and b are the same.
constexpr bool same_long_name(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) a++, b++;
  return *a == *b;
}

// The first fault of the table options (count entries): more entries than
// the parser takes, or a letter or long name given to two options; null
// for a sound table. Each program's table is declared constexpr and
// checked by it when compiling, so that no fault of a table reaches a run.
constexpr const char *command_line_table_fault(const command_option *options, size_t count) {
  if (count > COMMAND_OPTIONS_MAX) return "more options than COMMAND_OPTIONS_MAX";
  for (size_t i = 0; i < count; i++) {
    for (size_t j = 0; j < i; j++) {
      if (options[i].letter != 0 && options[i].letter == options[j].letter) return "a letter given to two options";
      if (same_long_name(options[i].long_name, options[j].long_name)) return "a long name given to two options";
    }
  }
  return nullptr;
}

// A command line being read, option by option.
struct command_line {
  int argc;                                           // as main got it
  char **argv;                                        // as main got it
  const command_option *options;                      // the table
  size_t option_count;                                // its entries
  char short_options[3 * COMMAND_OPTIONS_MAX + 4];    // for getopt_long
  option long_options[COMMAND_OPTIONS_MAX + 1];       // for getopt_long, ended by zeros
};

// Starts reading argv (argc words) by the table options (count entries,
// at most COMMAND_OPTIONS_MAX). For command_line_start only.
void command_line_start_table(command_line *line, int argc, char **argv, const command_option *options, size_t count);

// Starts reading argv (argc words) by the table options: a table longer
// than the parser takes does not build, rather than losing its last
// options while --help still shows them.
template <size_t count>
inline void command_line_start(command_line *line, int argc, char **argv, const command_option (&options)[count]) {
  static_assert(count <= COMMAND_OPTIONS_MAX, "an option table holds at most COMMAND_OPTIONS_MAX entries");
  command_line_start_table(line, argc, argv, options, count);
}

// Reads the options of the command line, doing what each does with parse,
// and hands each operand to operand (an option_action too). Returns
// OPTION_TAKEN once all is read, else the status that an action returned,
// or that fault returned for a usage fault (handed its text).
int command_line_read(command_line *line, void *parse, option_action operand,
                      int (*fault)(void *parse, const char *problem));

// Calls put with each line of --help for the table (count entries), in
// its order, each ending in a line feed: the names, padded to one column
// for all, then what the option does.
void command_line_help(const command_option *options, size_t count, void (*put)(const char *line, void *context),
                       void *context);

// For command_line_help and command_line_option_list: adds line to the
// message_text at context.
void command_line_add_line(const char *line, void *context);

// Writes text (--help, --version or the option list) on standard output in one
// write and gives it back. Returns 0 once it is all written, else 1 with
// the reason on standard error. A text that memory could not hold whole is
// not written: a script would take its start for all of it.
int command_line_write_information(message_text *text);

// The option that asks for the option list below; it is not in any table, so
// not in --help, and is taken only as the one word of a command line.
#define OPTION_LIST_OPTION "--list-options"

// True when argv (argc words) is the program's name and OPTION_LIST_OPTION.
bool command_line_wants_option_list(int argc, char **argv);

// Calls put with one line for each option of the table (count entries),
// for the shells' completion, which reads it rather than --help: four
// fields parted by tabs, the short name ("-c", or empty), the long name
// ("--count"), the value's name (or empty) and what it does. The line of
// "--" is left out.
void command_line_option_list(const command_option *options, size_t count,
                              void (*put)(const char *line, void *context), void *context);

#endif
