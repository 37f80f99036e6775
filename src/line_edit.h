// The line editor: a line that the program asks for at a terminal is typed
// as in a shell, with the keys of bash's emacs mode, the earlier answers to
// the same question under Up and Down, and Tab to complete. It keeps the
// line within the bytes its field holds, steps by whole characters (a
// combining mark stays with its letter, a wide character takes two
// columns), and draws on the terminal through the platform's console calls
// alone: the console room (console.cpp) calls it only where
// platform_line_editing says so.
#ifndef RECORDS_LINE_EDIT_H
#define RECORDS_LINE_EDIT_H

#include <cstddef>

// What a line answers. At a terminal with the line editor, each kind has
// its own history (Up and Down) and completion (Tab): the file name
// completes names of files, the answers the values of their field.
enum line_kind { LINE_NAME, LINE_AGE, LINE_DATE, LINE_OCCUPATION, LINE_FILE_NAME, LINE_KIND_COUNT };

// How an edited line ended.
enum edit_result {
  EDIT_WHOLE,      // Enter
  EDIT_CUT,        // Enter, after a paste that did not fit was cut to fit
  EDIT_CANCELLED,  // Ctrl-D: an end of input at the question
  EDIT_ENDED,      // the terminal is gone, or could not be read
};

// The keys at hand: bytes[0, count) of capacity bytes. The editor takes
// them first, reads more into the same room, and leaves there those it
// did not take (keys typed ahead of the next question or the menu).
struct edit_keys {
  char *bytes;
  size_t count;
  size_t capacity;
};

// Edits a line into line (at most size - 1 bytes, zero-terminated) after
// the prompt, which the terminal already shows at the start of its line
// (prompt_length bytes), with the history and completions of kind; show
// writes what the editor draws. The terminal is in the editor's mode for
// this call only.
edit_result edit_line(const char *prompt, size_t prompt_length, line_kind kind, char *line, size_t size,
                      edit_keys *keys, void (*show)(const char *bytes, size_t count));

// Adds text to the history of kind as its newest line (an earlier copy of
// it goes); text that the terminal could take as a control, or that is
// not UTF-8, is left out, as the editor never shows it. Memory that cannot
// be had only leaves the line out.
void edit_remember(line_kind kind, const char *text);

// Forgets every history and gives back its memory.
void edit_forget();

#endif
