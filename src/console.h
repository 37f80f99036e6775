// The program's side of the console: single keys, typed lines, buffered
// output, on top of the platform's raw reads and writes.
//
// Output is held in a buffer only while more input is already at hand:
// whenever the program is about to wait for input, everything printed so
// far is written out first, so every prompt is seen before the wait.
// Output is only a view: when standard output cannot be written, that is
// told once on standard error, further output is dropped, and the dialogue
// goes on as its input says. Messages go through message.h, whose flush
// before each is console_flush.
#ifndef RECORDS_CONSOLE_H
#define RECORDS_CONSOLE_H

#include <cstddef>

#include "line_edit.h"
#include "platform.h"

// What console_key returns once input has ended.
const int KEY_END = -1;

// Prints the zero-terminated text to standard output, byte for byte: no
// character in it has a meaning of its own.
void console_print(const char *text);

// Most bytes that console_room gives at once.
const size_t CONSOLE_ROOM_MAX = 4096;

// Room for count bytes (at most CONSOLE_ROOM_MAX) behind what was printed,
// writing out what is held first when they would not fit. The caller puts
// its bytes there and passes their end to console_commit, printing nothing
// in between: so a hot path prints without a call per piece.
char *console_room(size_t count);

// Keeps the bytes put into the room from console_room, up to end.
void console_commit(const char *end);

// Blanks a terminal on standard output and puts the cursor at its top-left
// corner; prints nothing when standard output is not a terminal.
void console_clear();

// Returns the code of the next key (0 to 255), one code per call, without
// echo and without waiting for Enter on a terminal; KEY_END once input has
// ended or failed.
int console_key();

// How a line was read.
enum line_result {
  LINE_WHOLE,      // the line fitted
  LINE_CUT,        // the line was longer: the start that fits was kept
  LINE_ZERO_BYTE,  // a zero byte in the part that fits ends the text there
  LINE_NONE,       // input ended (or failed) before the line began
  LINE_CANCELLED,  // on a terminal, an end of input (Ctrl-D) came before the line end
};

// Reads the next line into buffer: at most size - 1 bytes, zero-terminated,
// without its line end ("\n" or "\r\n"). A longer line is cut where it
// would not split a UTF-8 character, and the rest of it is read and dropped.
// A last line with no line end still counts as a line. A zero byte in the
// kept part ends the zero-terminated text early; the caller is told, as it
// holds less than the line. On a terminal, an end of input (Ctrl-D) before
// the line end drops what was typed of the line and ends nothing: the
// dialogue goes on.
line_result console_line(char *buffer, size_t size);

// Reads the answer of kind into buffer as console_line does. At a
// terminal where platform_line_editing holds, it is typed in the line
// editor (line_edit.h) instead, which never lets the answer grow past
// size - 1 bytes (a pasted line is cut there, told as LINE_CUT), never
// gives LINE_ZERO_BYTE, and keeps the answer in kind's history.
line_result console_answer(line_kind kind, char *buffer, size_t size);

// True when the next answer is typed in the line editor.
bool console_edits_lines();

// Adds text (a value already in the list) to kind's history, for Up and
// Tab; only kept where lines are edited.
void console_remember(line_kind kind, const char *text);

// True once input has ended or failed: the dialogue cannot go on.
bool console_ended();

// True once input has ended because the terminal it came from is gone
// (hung up), not by an end of input.
bool console_hung_up();

// Writes out everything printed so far.
void console_flush();

// Forgets all input and output held, that input ended, and the editor's
// histories, so that the dialogue can run again in the same process (the
// tests do).
void console_restart();

#endif
