// The console on a POSIX system: standard input, output and error, and the
// terminal's single-key mode.
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

/* ===== Terminal modes =================================================== */

static struct termios line_settings;       // the terminal as found before a key read
static struct termios key_settings;        // the same in single-key mode
static volatile sig_atomic_t in_key_mode;  // key_settings are in force

// Puts the found settings back; safe inside a signal handler.
static void restore_line_mode() {
  if (in_key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &line_settings);
}

// Ends the program by the signal that arrived, with the terminal as it was
// found.
static void on_ending_signal(int signal_number) {
  restore_line_mode();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as soon as this handler returns
}

// Stops with the terminal in its normal mode, and takes single-key mode up
// again when continued.
static void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_line_mode();
  signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);  // the process stops here until continued

  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
  if (in_key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
  errno = saved_errno;
}

// Installs the handlers that give the terminal back on every way out.
static void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_ending_signal;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_stop_signal;
  sigaction(SIGTSTP, &action, nullptr);
}

// Switches standard input's terminal to single-key mode. Returns false when
// it is not a terminal.
static bool enter_key_mode() {
  if (tcgetattr(STDIN_FILENO, &line_settings) != 0) return false;
  install_signal_handlers();
  key_settings = line_settings;
  key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  key_settings.c_cc[VMIN] = 1;
  key_settings.c_cc[VTIME] = 0;
  // TCSANOW rather than TCSAFLUSH: keys typed ahead must not be lost.
  in_key_mode = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &key_settings) != 0) {
    in_key_mode = 0;
    return false;
  }
  return true;
}

// Gives the terminal back the settings found before the key read.
static void leave_key_mode() {
  restore_line_mode();
  in_key_mode = 0;
}

/* ===== Reads and writes ================================================= */

long platform_read_input(char *buffer, size_t capacity, bool key_mode) {
  bool switched = key_mode && enter_key_mode();
  ssize_t count;
  do count = read(STDIN_FILENO, buffer, capacity);
  while (count < 0 && errno == EINTR);
  if (switched) leave_key_mode();
  return count;
}

// Writes all of count bytes to descriptor. Returns false on failure.
static bool write_all(int descriptor, const char *bytes, size_t count) {
  // A reader that went away must end the dialogue, not kill the program.
  static bool broken_pipe_ignored = false;
  if (!broken_pipe_ignored) {
    signal(SIGPIPE, SIG_IGN);
    broken_pipe_ignored = true;
  }
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool platform_write_output(const char *bytes, size_t count) { return write_all(STDOUT_FILENO, bytes, count); }

void platform_write_error(const char *bytes, size_t count) { write_all(STDERR_FILENO, bytes, count); }

bool platform_output_is_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

bool platform_error_is_terminal() {
  static const bool terminal = isatty(STDERR_FILENO) != 0;
  return terminal;
}
