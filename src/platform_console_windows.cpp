// The console on Windows: standard input, output and error, the console's
// single-key mode, and the control events (Ctrl-C, Ctrl-Break, a closed
// window, a logoff) that must give it back.
//
// Through pipes and files the bytes pass as they are, both ways: the
// standard streams are in binary mode, so that a scripted dialogue gives
// the same bytes as on any other system. On a console, text is UTF-8 both
// ways: it is read and written as UTF-16, which every console takes, and
// changed to and from UTF-8 here.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "platform_windows.h"
#include "terminal_text.h"

/* ===== The console as found ============================================= */

// What the console was when the program started, to be given back.
struct found_console {
  bool input_is_console;   // standard input is a console
  bool output_is_console;  // standard output is a console
  bool error_is_console;   // standard error is a console
  DWORD input_mode;        // the input mode found
  DWORD output_mode;       // the output mode found
  UINT input_code_page;    // the code pages found
  UINT output_code_page;
  bool clears_by_sequence; // the console takes the sequence that clears it
};

static found_console found;

// True when handle is a console, with its mode in *mode.
static bool console_mode(HANDLE handle, DWORD *mode) { return handle != nullptr && GetConsoleMode(handle, mode) != 0; }

// Gives the console its modes and code pages back; safe from the thread
// of a control event.
static void restore_console() {
  if (found.input_is_console) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), found.input_mode);
    SetConsoleCP(found.input_code_page);
  }
  if (found.output_is_console) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), found.output_mode);
    SetConsoleOutputCP(found.output_code_page);
  }
}

// Sets the standard streams to binary mode, the console to UTF-8 and to
// take the sequence that clears it, and the control event handler; all
// given back when the program ends.
static void set_up_console() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD mode;
  found.error_is_console = console_mode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  found.input_is_console = console_mode(GetStdHandle(STD_INPUT_HANDLE), &found.input_mode);
  found.output_is_console = console_mode(GetStdHandle(STD_OUTPUT_HANDLE), &found.output_mode);
  if (found.input_is_console) {
    found.input_code_page = GetConsoleCP();
    SetConsoleCP(CP_UTF8);
  }
  if (found.output_is_console) {
    found.output_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);  // for what the C library writes
    found.clears_by_sequence =
        (found.output_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
        SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), found.output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  control_events_take_over(restore_console);
}

// Sets the console up before main and gives it back after.
struct console_setup {
  console_setup() { set_up_console(); }
  ~console_setup() { restore_console(); }
};
static console_setup setup;

/* ===== Reading the console ============================================== */

// UTF-8 bytes read from the console that did not fit the caller's buffer,
// handed out first by the next read.
static char pending[4 * 1024];
static size_t pending_start, pending_end;

// The Ctrl-Z that ends the console's input on a typed line: what comes
// before it on the line is read, then the end of input, as the C library
// takes a console in text mode; what follows it is dropped.
const wchar_t END_OF_INPUT = 0x1a;

// A Ctrl-Z came after text on the line: the end of input is the next read,
// once that text is handed out.
static bool end_of_input_pending;

// Reads from the console: one key (a character, or both halves of one
// outside the basic plane) in single-key mode, else a line with echo.
// Returns the UTF-8 bytes put into pending, 0 at end of input, or -1.
static long read_console(HANDLE input, bool key_mode) {
  // The console's own line editing (arrows, Home and End, Up and F7 for
  // earlier lines) works on the line; with virtual terminal input, which a
  // program run before may have left on, the arrows would come as escape
  // sequences into the answer instead.
  const DWORD line_mode = (found.input_mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT)) | ENABLE_LINE_INPUT |
                          ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  // Without processed input, Ctrl-C is the key of code 3, as on a terminal
  // in single-key mode.
  const DWORD key_mode_bits = line_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  SetConsoleMode(input, key_mode ? key_mode_bits : line_mode);
  wchar_t wide[1024];
  DWORD got = 0;
  BOOL read;
  // A read cut off by Ctrl-C or Ctrl-Break returns no characters: it is no
  // end of input, and is read again while the event's handler ends the
  // program (or the event is ignored).
  do {
    SetLastError(ERROR_SUCCESS);
    read = ReadConsoleW(input, wide, key_mode ? 1 : sizeof wide / sizeof wide[0], &got, nullptr);
  } while (read && got == 0 && GetLastError() == ERROR_OPERATION_ABORTED);
  if (read && key_mode && got == 1 && IS_HIGH_SURROGATE(wide[0])) {
    DWORD second = 0;
    if (ReadConsoleW(input, wide + 1, 1, &second, nullptr)) got += second;
  }
  SetConsoleMode(input, found.input_mode);
  if (!read) return -1;
  // In single-key mode Ctrl-Z is a key like any other, as on a terminal.
  for (DWORD i = 0; !key_mode && i < got; i++)
    if (wide[i] == END_OF_INPUT) {
      end_of_input_pending = i > 0;
      got = i;
      break;
    }
  if (got == 0) return 0;
  int count = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), pending, sizeof pending, nullptr, nullptr);
  if (count <= 0) return -1;
  pending_start = 0;
  pending_end = static_cast<size_t>(count);
  return count;
}

// The last read from the console failed because the console is gone.
static bool console_gone;

long platform_read_input(char *buffer, size_t capacity, bool key_mode) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (found.input_is_console && pending_start == pending_end) {
    if (end_of_input_pending) {
      end_of_input_pending = false;
      return 0;
    }
    long count = read_console(input, key_mode);
    DWORD mode;
    console_gone = count < 0 || (count == 0 && !console_mode(input, &mode));
    if (count <= 0) return count;
  }
  if (pending_start < pending_end) {
    size_t count = pending_end - pending_start < capacity ? pending_end - pending_start : capacity;
    memcpy(buffer, pending + pending_start, count);
    pending_start += count;
    return static_cast<long>(count);
  }
  DWORD got = 0;
  const DWORD most = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  if (ReadFile(input, buffer, most, &got, nullptr)) return got;
  // A pipe whose writer has gone is the end of input.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

/* ===== Writing ========================================================== */

// The clear for a console that does not take the sequence; platform_windows.h.
void console_clear_by_calls(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(output, &screen)) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD top_left = {0, 0};
  DWORD done;
  FillConsoleOutputCharacterW(output, L' ', cells, top_left, &done);
  FillConsoleOutputAttribute(output, screen.wAttributes, cells, top_left, &done);
  SetConsoleCursorPosition(output, top_left);
}

// A character cut at the end of the last write to each console, written
// with the next.
struct console_carry {
  char bytes[4];
  size_t count;
};

// Writes the UTF-8 bytes to the console output, as UTF-16. Returns 0 or
// the error number.
static int write_console_text(HANDLE output, console_carry *carry, const char *bytes, size_t count) {
  while (count > 0 || carry->count > 0) {
    char chunk[4096 + 4];
    size_t used = carry->count;
    memcpy(chunk, carry->bytes, carry->count);
    const size_t taken = count < 4096 ? count : 4096;
    memcpy(chunk + used, bytes, taken);
    used += taken;
    bytes += taken;
    count -= taken;
    const size_t whole = utf8_whole_length(chunk, used);
    carry->count = used - whole;
    memcpy(carry->bytes, chunk + whole, carry->count);
    wchar_t wide[4096 + 4];
    int length = whole == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, chunk, static_cast<int>(whole), wide, 4096 + 4);
    if (whole > 0 && length <= 0) return last_error();
    for (int written_total = 0; written_total < length;) {
      DWORD written = 0;
      if (!WriteConsoleW(output, wide + written_total, static_cast<DWORD>(length - written_total), &written, nullptr))
        return last_error();
      written_total += static_cast<int>(written);
    }
    if (count == 0) break;  // a cut character waits for the next write
  }
  return 0;
}

// What is cut off the end of the last write to the console on standard
// output: its text and its clears are one stream.
static console_carry output_carry;

int platform_write_output(const char *bytes, size_t count) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return found.output_is_console ? write_console_text(output, &output_carry, bytes, count)
                                 : write_whole(output, bytes, count);
}

int platform_clear_screen() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!found.clears_by_sequence) {
    console_clear_by_calls(output);
    return 0;
  }
  // Cursor home, then erase the whole display.
  static const char CLEAR[] = "\x1b[H\x1b[2J";
  return write_console_text(output, &output_carry, CLEAR, sizeof CLEAR - 1);
}

// No SIGPIPE here: a write whose reader has gone fails, and is told.
void platform_end_at_broken_pipe() {}

void platform_write_error(const char *bytes, size_t count) {
  static console_carry carry;
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (found.error_is_console)
    write_console_text(error, &carry, bytes, count);
  else
    write_whole(error, bytes, count);
}

bool platform_input_is_terminal() {
  DWORD mode;
  return found.input_is_console && console_mode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

bool platform_output_is_terminal() { return found.output_is_console; }

bool platform_error_is_terminal() { return found.error_is_console; }

void platform_set_rescue(void (*rescue)()) { control_events_set_rescue(rescue); }

// A console program here is never stopped and continued.
void platform_set_prompt(const char *, size_t) {}

bool platform_input_hung_up() { return console_gone; }

// As the closed window's event does.
void platform_end_by_hang_up() { console_control_event(CTRL_CLOSE_EVENT); }

// The console edits its lines itself (read_console): no editor here.
bool platform_line_editing() { return false; }

void platform_edit_mode(bool) {}

long platform_read_keys(char *buffer, size_t capacity, unsigned *events) {
  *events = 0;
  return platform_read_input(buffer, capacity, false);
}

int platform_terminal_columns() { return 0; }

int platform_list_directory(const char *, void (*)(void *, const char *, bool), void *) { return ENOSYS; }
