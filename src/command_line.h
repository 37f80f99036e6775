// The command lines of both programs: one table of options per program
// drives getopt_long and the option lines of --help, and usage faults are
// worded as getopt_long words them ("unrecognized option '--bogus'",
// "invalid option -- 'x'", "option '--s' is ambiguous; possibilities: ...").
#ifndef RECORDS_COMMAND_LINE_H
#define RECORDS_COMMAND_LINE_H

#include <getopt.h>

#include <cstddef>

// One option: its names, its value and its line in --help.
struct command_option {
  const char *long_name;   // without the leading "--"; "" for the line of "--" itself, which ends the options
  int code;                // the short letter, or a code from OPTION_CODES on for an option without one
  const char *value_name;  // null when it takes no value
  const char *help;        // what it does, for --help
};

// The first code of the options that have no short letter.
const int OPTION_CODES = 256;

// Most options in a table.
const size_t COMMAND_OPTIONS_MAX = 32;

// A command line being read, option by option.
struct command_line {
  int argc;                                           // as main got it
  char **argv;                                        // as main got it
  const command_option *options;                      // the table
  size_t option_count;                                // its entries
  char short_options[3 * COMMAND_OPTIONS_MAX + 4];    // for getopt_long
  option long_options[COMMAND_OPTIONS_MAX + 1];       // for getopt_long, ended by zeros
};

// Codes that command_line_next returns besides those of the table.
enum {
  OPERAND = 1,           // a word that is no option, in its place among the options
  OPTIONS_ENDED = -1,    // no more options; the words from command_line_rest on are operands
  USAGE_FAULT = '?',     // a usage fault, told in problem
};

// Starts reading argv (argc words) by the table options (count entries).
void command_line_start(command_line *line, int argc, char **argv, const command_option *options, size_t count);

// Reads the next option or operand. Returns its code, with its value (or
// the operand) in *value; OPTIONS_ENDED; or USAGE_FAULT with the fault put
// into problem (size bytes), worded as getopt_long words it, without the
// program's name. A unique start of a long option's name stands for it.
int command_line_next(command_line *line, const char **value, char *problem, size_t size);

// The index in argv of the first word after "--", once command_line_next
// has returned OPTIONS_ENDED.
int command_line_rest(const command_line *line);

// Calls put with each line of --help for the table (count entries), in
// its order, each ending in a line feed: the names, padded to one column
// for all, then what the option does.
void command_line_help(const command_option *options, size_t count, void (*put)(const char *line, void *context),
                       void *context);

#endif
