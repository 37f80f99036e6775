// A console in memory that keeps both output streams. Reading standard
// input is left to the test (memory_platform.cpp scripts it).
#include "kept_console.h"

#include <cerrno>

#include "platform.h"

namespace {
std::string output;  // standard output since the last reset
std::string errors;  // standard error since the last reset
bool output_fails;   // every write to standard output fails
int error_writes;    // writes that made errors
bool error_terminal; // standard error is a terminal
}  // namespace

void kept_console_reset(bool failing_output) {
  output.clear();
  errors.clear();
  output_fails = failing_output;
  error_writes = 0;
  error_terminal = false;
}

const std::string &kept_output() { return output; }

const std::string &kept_errors() { return errors; }

int kept_error_writes() { return error_writes; }

void kept_console_error_terminal(bool terminal) { error_terminal = terminal; }

void platform_set_prompt(const char *, size_t) {}

int platform_write_output(const char *bytes, size_t count) {
  if (output_fails) return ENOSPC;
  output.append(bytes, count);
  return 0;
}

void platform_write_error(const char *bytes, size_t count) {
  errors.append(bytes, count);
  error_writes++;
}

bool platform_input_is_terminal() { return false; }

bool platform_output_is_terminal() { return false; }

bool platform_error_is_terminal() { return error_terminal; }

// No terminal is there to hang up.
bool platform_input_hung_up() { return false; }

void platform_end_by_hang_up() {}

int platform_clear_screen() { return 0; }

// No signal ends a run in memory, so there is nothing to rescue.
void platform_set_rescue(void (*)()) {}

// No terminal: the line editor is never used.
bool platform_line_editing() { return false; }

void platform_edit_mode(bool) {}

long platform_read_keys(char *, size_t, unsigned *events) {
  *events = 0;
  return 0;
}

int platform_terminal_columns() { return 0; }

int platform_list_directory(const char *, void (*)(void *, const char *, bool), void *) { return ENOSYS; }
