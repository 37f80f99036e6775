// A console in memory for the tests that take the real heap or files and
// no real console, and for the whole platform in memory: what is written
// on standard output and standard error is kept, and nothing is a
// terminal unless a test says standard error is. It does not read standard input: memory_platform.cpp scripts
// that, and the tests that link this alone read none.
#ifndef RECORDS_KEPT_CONSOLE_H
#define RECORDS_KEPT_CONSOLE_H

#include <string>

// Empties what was kept. With failing_output, every write to standard
// output fails from now on as on a full disk (ENOSPC).
void kept_console_reset(bool failing_output = false);

// What was written on standard output since the last reset.
const std::string &kept_output();

// What was written on standard error since the last reset.
const std::string &kept_errors();

// How many writes made it.
int kept_error_writes();

// Makes standard error a terminal, or none again; a reset makes it none.
void kept_console_error_terminal(bool terminal);

#endif
