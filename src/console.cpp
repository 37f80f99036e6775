// The program's side of the console.
#include "console.h"

#include <cstring>

#include "line_edit.h"
#include "message.h"
#include "platform.h"
#include "terminal_text.h"

/* ===== State ============================================================ */

static char input[1 << 16];  // bytes read but not yet taken
static size_t input_start;   // first byte not yet taken
static size_t input_end;     // end of the bytes read
static char output[1 << 16]; // printed but not yet written
static size_t output_used;   // bytes held in output
static bool input_ended;     // input ended or failed
static bool hung_up;         // it ended because the terminal is gone
static bool output_failed;   // output could not be written; it is dropped from then on
static bool input_unechoed;  // the bytes held came from a terminal in single-key mode, which showed none
static char last_line[256];  // the end of the last line printed to a terminal, after its last line end
static size_t last_line_length;

/* ===== Output =========================================================== */

// Takes the result of a write to standard output. The first failure is
// told on standard error; from then on output is dropped, and the dialogue
// goes on, so that what the input asks for (a save above all) still happens.
static void note_output_result(int error) {
  if (error == 0) return;
  // Set first: the flush that runs before the message drops what is held,
  // and writes nothing again.
  output_failed = true;
  tell("standard output: %R", file_error_text(error));
}

// Writes bytes to standard output, unless it failed before.
static void write_to_standard_output(const char *bytes, size_t count) {
  if (!output_failed) note_output_result(platform_write_output(bytes, count));
}

void console_flush() {
  if (output_used != 0) write_to_standard_output(output, output_used);
  output_used = 0;
}

// Takes count bytes printed to a terminal into last_line: only what
// follows their last line end counts, so they are looked at from the end.
static void note_last_line(const char *bytes, size_t count) {
  const char *start = bytes + count;
  while (start > bytes && start[-1] != '\n') start--;
  if (start > bytes) last_line_length = 0;
  const size_t length = static_cast<size_t>(bytes + count - start);
  const size_t room = sizeof last_line - last_line_length;
  const size_t kept = length < room ? length : room;
  memcpy(last_line + last_line_length, start, kept);
  last_line_length += kept;
}

// Appends count bytes to the output buffer, writing the buffer out first
// when they do not fit behind what it holds.
static void append_output(const char *bytes, size_t count) {
  if (platform_output_is_terminal()) note_last_line(bytes, count);  // only a screen shows it again
  if (count > sizeof output - output_used) console_flush();
  if (count > sizeof output) {
    write_to_standard_output(bytes, count);
    return;
  }
  memcpy(output + output_used, bytes, count);
  output_used += count;
}

static_assert(CONSOLE_ROOM_MAX <= sizeof output, "a room fits in the output buffer");

char *console_room(size_t count) {
  if (count > sizeof output - output_used) console_flush();
  return output + output_used;
}

void console_commit(const char *end) { output_used = static_cast<size_t>(end - output); }

void console_print(const char *text) { append_output(text, strlen(text)); }

void console_clear() {
  if (!platform_output_is_terminal()) return;
  console_flush();
  if (!output_failed) note_output_result(platform_clear_screen());
}

/* ===== Input ============================================================ */

bool console_ended() { return input_ended; }

bool console_hung_up() { return hung_up; }

void console_restart() {
  input_start = input_end = output_used = 0;
  input_ended = output_failed = input_unechoed = hung_up = false;
  edit_forget();
}

// How a refill of the input buffer went.
enum fill_result {
  FILLED,       // bytes arrived
  INPUT_ENDS,   // input ended or failed: the dialogue cannot go on
  END_KEY,      // an end of input in a line read on a terminal that is still there (Ctrl-D)
};

// Refills the input buffer once it is empty, after writing out all output.
static fill_result fill_input(bool key_mode) {
  // Before the question is written: a stop once it is on the screen must
  // find it.
  if (!key_mode && !console_ended()) platform_set_prompt(last_line, last_line_length);
  console_flush();
  if (console_ended()) return INPUT_ENDS;
  long count = platform_read_input(input, sizeof input, key_mode);
  // A terminal gives an end of input for a key, and goes on; one that has
  // hung up is no terminal any more.
  if (count == 0 && !key_mode && platform_input_is_terminal()) return END_KEY;
  if (count <= 0) {
    input_ended = true;
    hung_up = platform_input_hung_up();
    return INPUT_ENDS;
  }
  input_start = 0;
  input_end = static_cast<size_t>(count);
  input_unechoed = key_mode && platform_input_is_terminal();
  return FILLED;
}

int console_key() {
  if (input_start == input_end && fill_input(true) != FILLED) return KEY_END;
  return static_cast<unsigned char>(input[input_start++]);
}

// Shows the length bytes of a line at text, typed while the terminal
// showed nothing, with their controls as escapes, and its line end when
// ended.
static void echo_typed(const char *text, size_t length, bool ended) {
  static char shown[4 * sizeof input];
  append_output(shown, escape_controls(text, length, shown));
  if (ended) append_output("\n", 1);
}

line_result console_line(char *buffer, size_t size) {
  const size_t capacity = size - 1;
  size_t kept = 0;           // bytes of the line in buffer
  size_t total = 0;          // bytes of the line, line end excluded
  unsigned char next = 0;    // the first byte that did not fit
  unsigned char last = 0;    // the last byte of the line so far
  bool began = false;
  bool newline_seen = false;

  while (!newline_seen) {
    if (input_start == input_end) {
      const fill_result filled = fill_input(false);
      if (filled == END_KEY) {
        buffer[0] = '\0';
        return LINE_CANCELLED;
      }
      if (filled == INPUT_ENDS) break;
    }
    began = true;
    const char *chunk = input + input_start;
    size_t available = input_end - input_start;
    const char *newline = static_cast<const char *>(memchr(chunk, '\n', available));
    size_t length = newline != nullptr ? static_cast<size_t>(newline - chunk) : available;
    size_t copied = length < capacity - kept ? length : capacity - kept;
    memcpy(buffer + kept, chunk, copied);
    if (copied < length && total + copied == capacity) next = static_cast<unsigned char>(chunk[copied]);
    kept += copied;
    if (length > 0) last = static_cast<unsigned char>(chunk[length - 1]);
    total += length;
    input_start += length;
    if (newline != nullptr) {
      input_start++;
      newline_seen = true;
    }
    // Keys typed ahead of the menu: shown as the terminal would have.
    if (input_unechoed && platform_output_is_terminal()) echo_typed(chunk, length, newline != nullptr);
  }
  if (!began) {
    buffer[0] = '\0';
    return LINE_NONE;
  }
  if (newline_seen && total > 0 && last == '\r') {
    total--;
    if (kept > total) kept = total;
  }
  bool cut = total > capacity;
  // A cut before a byte that goes on a character must not split it.
  if (cut && utf8_continuation(next)) kept = utf8_whole_length(buffer, kept);
  buffer[kept] = '\0';
  if (memchr(buffer, '\0', kept) != nullptr) return LINE_ZERO_BYTE;
  return cut ? LINE_CUT : LINE_WHOLE;
}

/* ===== Edited lines ===================================================== */

bool console_edits_lines() { return !console_ended() && platform_line_editing(); }

void console_remember(line_kind kind, const char *text) {
  if (console_edits_lines()) edit_remember(kind, text);
}

// Shows what the editor draws, in order with the rest of the output.
static void show_edited(const char *bytes, size_t count) {
  append_output(bytes, count);
  console_flush();
}

line_result console_answer(line_kind kind, char *buffer, size_t size) {
  if (!console_edits_lines()) return console_line(buffer, size);
  // The editor's mode before the question shows: a key typed as soon as
  // it is seen must not be echoed by the terminal's own line mode.
  platform_edit_mode(true);
  console_flush();
  // Every byte at hand is a key of this line or of what follows it,
  // typed where the terminal showed none: the editor shows what it takes.
  memmove(input, input + input_start, input_end - input_start);
  edit_keys keys = {input, input_end - input_start, sizeof input};
  const edit_result edited = edit_line(last_line, last_line_length, kind, buffer, size, &keys, show_edited);
  input_start = 0;
  input_end = keys.count;
  input_unechoed = true;
  switch (edited) {
    case EDIT_WHOLE:
      return LINE_WHOLE;
    case EDIT_CUT:
      return LINE_CUT;
    case EDIT_CANCELLED:
      return LINE_CANCELLED;
    case EDIT_ENDED:
      break;
  }
  input_ended = true;
  hung_up = platform_input_hung_up();
  return LINE_NONE;
}
