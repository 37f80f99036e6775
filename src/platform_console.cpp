// The console on a POSIX system: standard input, output and error, the
// terminal's single-key mode, and the signals that must give it back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_posix.h"
#include "platform_signals.h"

/* ===== Terminal modes =================================================== */

static struct termios line_settings;       // the terminal as found before a key read
static struct termios key_settings;        // the same in single-key mode
static struct termios edit_settings;       // the same in the line editor's mode
static volatile sig_atomic_t in_key_mode;  // key_settings are in force
static volatile sig_atomic_t in_edit_mode; // edit_settings are in force
static volatile sig_atomic_t edit_events;  // KEYS_ values not yet told to the editor
static volatile sig_atomic_t in_line_read; // a read of typed lines is waiting
static volatile sig_atomic_t continued;    // set at every continue, for a line read about to start
static char prompt[256];                   // shown again at a continue while its answer is awaited
static volatile sig_atomic_t prompt_length;
static volatile sig_atomic_t prompt_waiting;  // set from the prompt's output to the end of the line read

// Makes key_settings the single-key form of line_settings: no echo, no
// line editing, no signal keys, no flow control keys, one byte at a time.
static void derive_key_settings() {
  key_settings = line_settings;
  key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  key_settings.c_cc[VMIN] = 1;
  key_settings.c_cc[VTIME] = 0;
}

// Makes edit_settings the editor's form of line_settings: no echo, no
// line editing of the terminal's own (the editor does it), one byte at a
// time, and the signal keys on, so that Ctrl-C and Ctrl-Z act as at any
// other read. Flow control stays as the user has it.
static void derive_edit_settings() {
  edit_settings = line_settings;
  edit_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  edit_settings.c_lflag |= ISIG;
  edit_settings.c_cc[VMIN] = 1;
  edit_settings.c_cc[VTIME] = 0;
}

// Puts the found settings back; safe inside a signal handler.
static void restore_line_mode() {
  if (in_key_mode || in_edit_mode) tcsetattr(STDIN_FILENO, TCSANOW, &line_settings);
}

// True when a and b set the terminal alike.
static bool same_settings(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Sets again the mode that the read going on needs, once the program goes
// on after a stop of any kind (one it could not catch included), on top of
// the settings that the shell left: for a key read, single-key mode made
// from them, unless the terminal is still as this program left it; for a
// line read, line mode and echo, where the shell left them off. Safe inside
// a signal handler.
static void set_mode_for_read() {
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  if (in_key_mode && !same_settings(now, key_settings)) {
    line_settings = now;
    derive_key_settings();
    // TCSANOW rather than TCSAFLUSH: keys typed while stopped must not be lost.
    tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
  } else if (in_edit_mode && !same_settings(now, edit_settings)) {
    line_settings = now;
    derive_edit_settings();
    tcsetattr(STDIN_FILENO, TCSANOW, &edit_settings);
  } else if (in_line_read && (now.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) {
    now.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    tcsetattr(STDIN_FILENO, TCSANOW, &now);
  }
}

/* ===== Signals ========================================================== */

// The signals whose handlers are installed here and in the ending
// signals' room; blocked while the terminal's mode and the flag that tells
// it change together.
static sigset_t handled_signals;

// Stops with the terminal in its normal mode. Once continued, sets the
// mode of the read going on again, as on_continue_signal does (it may be
// ignored).
static void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_line_mode();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);  // the process stops here until continued

  action.sa_handler = on_stop_signal;
  action.sa_mask = handled_signals;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
  continued = 1;
  edit_events = static_cast<sig_atomic_t>(edit_events | KEYS_CONTINUED);
  set_mode_for_read();
  errno = saved_errno;
}

// Sets the mode of the read going on again, after a stop that this program
// could not catch (SIGSTOP) as after any other.
static void on_continue_signal(int) {
  int saved_errno = errno;
  continued = 1;
  edit_events = static_cast<sig_atomic_t>(edit_events | KEYS_CONTINUED);
  set_mode_for_read();
  // The shell has written over the screen meanwhile: the question again.
  if (prompt_waiting) {
    write_all(STDOUT_FILENO, "\n", 1);
    write_all(STDOUT_FILENO, prompt, static_cast<size_t>(prompt_length));
  }
  errno = saved_errno;
}

// Tells the editor that the window has a new size.
static void on_resize_signal(int) { edit_events = static_cast<sig_atomic_t>(edit_events | KEYS_RESIZED); }

// Gives the terminal back on every signal whose default action ends the
// process, through the ending signals' room (platform_signals.h), and on
// the stop key's signal.
static void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&handled_signals);
  sigaddset(&handled_signals, SIGTSTP);
  sigaddset(&handled_signals, SIGCONT);
  sigaddset(&handled_signals, SIGWINCH);
  for_each_ending_signal([](int signal_number) { sigaddset(&handled_signals, signal_number); });
  ending_signals_take_over(restore_line_mode, &handled_signals);
  handle_unless_ignored(SIGTSTP, on_stop_signal, &handled_signals);
  handle_unless_ignored(SIGCONT, on_continue_signal, &handled_signals);
  handle_unless_ignored(SIGWINCH, on_resize_signal, &handled_signals);
}

void platform_set_rescue(void (*rescuer)()) { ending_signals_set_rescue(rescuer); }

void platform_end_by_hang_up() {
  install_signal_handlers();
  sigprocmask(SIG_BLOCK, &handled_signals, nullptr);  // a SIGHUP on its way finds the ending under way
  ending_signals_end(SIGHUP);                         // SIGHUP's default action, raised
  sigset_t hang_up;
  sigemptyset(&hang_up);
  sigaddset(&hang_up, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &hang_up, nullptr);  // delivered here
}

/* ===== Single-key reads ================================================= */

// Switches standard input's terminal to single-key mode. Returns false when
// it is not a terminal.
static bool enter_key_mode() {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_signals, &before);
  bool entered = tcgetattr(STDIN_FILENO, &line_settings) == 0;
  if (entered) {
    derive_key_settings();
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must not be lost.
    entered = tcsetattr(STDIN_FILENO, TCSANOW, &key_settings) == 0;
    in_key_mode = entered;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return entered;
}

// Gives the terminal back the settings found before the key read, or
// taken when the program was last continued.
static void leave_key_mode() {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_signals, &before);
  restore_line_mode();
  in_key_mode = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

/* ===== Reads and writes ================================================= */

// Whether standard input was a terminal at the first read (-1 before it),
// and whether the last read found it gone.
static int input_was_terminal = -1;
static bool input_hung_up;

long platform_read_input(char *buffer, size_t capacity, bool key_mode) {
  install_signal_handlers();
  if (input_was_terminal < 0) input_was_terminal = isatty(STDIN_FILENO) != 0;
  bool switched = key_mode && enter_key_mode();
  in_line_read = !key_mode;
  // A stop just before the flag was set found no line read to set line
  // mode for; the read does it itself.
  if (in_line_read && continued) {
    continued = 0;
    set_mode_for_read();
  }
  ssize_t count;
  if (stream_closed_at_start(STDIN_FILENO)) {
    count = -1;
    errno = EBADF;
  } else {
    do count = read(STDIN_FILENO, buffer, capacity);
    while (count < 0 && errno == EINTR);
  }
  const int read_error = count < 0 ? errno : 0;
  in_line_read = 0;
  if (!key_mode) prompt_waiting = 0;
  if (switched) leave_key_mode();
  // A stop during this read was for its own question; the editor shows
  // again only what was on the screen after it.
  edit_events = 0;
  // A terminal that hung up gives EIO, or ends and is no terminal any more.
  input_hung_up = input_was_terminal == 1 && (read_error == EIO || (count == 0 && isatty(STDIN_FILENO) == 0));
  return count;
}

void platform_set_prompt(const char *text, size_t length) {
  if (!platform_output_is_terminal()) return;  // nothing is shown again then
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_signals, &before);
  const size_t kept = length < sizeof prompt ? length : sizeof prompt;
  memcpy(prompt, text + length - kept, kept);
  prompt_length = static_cast<sig_atomic_t>(kept);
  prompt_waiting = kept > 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool platform_input_hung_up() { return input_hung_up; }

bool platform_input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

// SIGPIPE is left at its action: set by platform_end_at_broken_pipe.
static bool broken_pipe_ends = false;

void platform_end_at_broken_pipe() { broken_pipe_ends = true; }

// Writes all of count bytes to descriptor. Returns 0, or the system's error
// number.
static int write_console(int descriptor, const char *bytes, size_t count) {
  // A reader that went away is a failed write to report, not the end of
  // the program, unless the program ends there as a filter does.
  static bool broken_pipe_ignored = false;
  if (!broken_pipe_ignored && !broken_pipe_ends) {
    signal(SIGPIPE, SIG_IGN);
    broken_pipe_ignored = true;
  }
  return write_all(descriptor, bytes, count);
}

int platform_write_output(const char *bytes, size_t count) { return write_console(STDOUT_FILENO, bytes, count); }

void platform_write_error(const char *bytes, size_t count) { write_console(STDERR_FILENO, bytes, count); }

int platform_clear_screen() {
  // Cursor home, then erase the whole display.
  static const char CLEAR[] = "\x1b[H\x1b[2J";
  return write_console(STDOUT_FILENO, CLEAR, sizeof CLEAR - 1);
}

bool platform_output_is_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

bool platform_error_is_terminal() {
  static const bool terminal = isatty(STDERR_FILENO) != 0;
  return terminal;
}

/* ===== The line editor's terminal ======================================= */

// True for a TERM that names a terminal taking the cursor sequences of
// the VT100 and its followers (cursor up and forward, erase below, the
// bell), which is all the editor writes. Any other kind, dumb included,
// gets the plain line read.
static bool known_terminal_kind(const char *term) {
  static const char *const KINDS[] = {"xterm", "screen", "tmux", "linux", "vt1", "vt2", "vt3", "vt4", "vt5",
                                      "rxvt", "konsole", "gnome", "alacritty", "kitty", "foot", "st-", "putty",
                                      "ansi", "cygwin", "wezterm", "iterm", "mintty", "ms-terminal", "contour",
                                      "mlterm", "eterm-color", "terminator", "vte"};
  if (term == nullptr) return false;
  for (const char *kind : KINDS)
    if (strncmp(term, kind, strlen(kind)) == 0) return true;
  return strcmp(term, "st") == 0;
}

bool platform_line_editing() {
  // A pipe or a file never turns into a terminal: decided once, so that
  // a scripted dialogue makes no call per line for it.
  static const bool possible =
      isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0 && known_terminal_kind(getenv("TERM"));
  return possible && isatty(STDIN_FILENO) != 0 && platform_terminal_columns() > 0;
}

void platform_edit_mode(bool editing) {
  install_signal_handlers();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_signals, &before);
  if (editing && !in_edit_mode && tcgetattr(STDIN_FILENO, &line_settings) == 0) {
    derive_edit_settings();
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must not be lost.
    in_edit_mode = tcsetattr(STDIN_FILENO, TCSANOW, &edit_settings) == 0;
  } else if (!editing) {
    restore_line_mode();
    in_edit_mode = 0;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

long platform_read_keys(char *buffer, size_t capacity, unsigned *events) {
  install_signal_handlers();
  if (input_was_terminal < 0) input_was_terminal = isatty(STDIN_FILENO) != 0;
  *events = 0;
  // The signals that tell of events are held while they are looked at;
  // pselect lets them in and waits in one step, so that none comes
  // between the look and the wait unseen.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_signals, &before);
  ssize_t count = 0;
  int read_error = 0;
  for (;;) {
    if (edit_events != 0) {
      // A signal held meanwhile (SIGCONT while the stop's handler ran) is
      // let in first, so that one event tells of both.
      sigprocmask(SIG_SETMASK, &before, nullptr);
      sigprocmask(SIG_BLOCK, &handled_signals, nullptr);
      *events = static_cast<unsigned>(edit_events);
      edit_events = 0;
      break;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &before);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      count = -1;
      read_error = errno;
      break;
    }
    do count = read(STDIN_FILENO, buffer, capacity);
    while (count < 0 && errno == EINTR);
    read_error = count < 0 ? errno : 0;
    break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (*events != 0) return 0;
  // A terminal gives no end of input in the editor's mode (Ctrl-D is a
  // key there): one is a terminal that has gone away.
  input_hung_up = input_was_terminal == 1 && (read_error == EIO || count == 0);
  return count;
}

int platform_terminal_columns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int platform_list_directory(const char *path, void (*take)(void *context, const char *name, bool directory),
                            void *context) {
  DIR *directory = opendir(path[0] != '\0' ? path : ".");
  if (directory == nullptr) return errno;
  errno = 0;
  while (const struct dirent *entry = readdir(directory)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat status;
      is_directory = fstatat(dirfd(directory), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
    }
    take(context, entry->d_name, is_directory);
    errno = 0;
  }
  const int error = errno;
  closedir(directory);
  return error;
}
