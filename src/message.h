// The one way both programs speak on standard error: "PROGRAM: text" and a
// line end, the program's name put there once, file names escaped as
// terminal_text says, every text formatted into a buffer that grows.
//
// A message is one whole sentence with its own format, so that a later
// translation marks one string per call site, and a count gets a format of
// its own for one and for many. Where a sentence takes clauses made
// elsewhere (a salvage's details, joined by "; "), each clause is a whole
// format of its own.
#ifndef RECORDS_MESSAGE_H
#define RECORDS_MESSAGE_H

#include <cstdarg>
#include <cstddef>

#include "platform.h"

#define MESSAGE_FORMAT(format_at, first_argument) \
  __attribute__((format(PLATFORM_PRINTF_FORMAT, format_at, first_argument)))

/* ===== Speaking ========================================================= */

// Sets the program's name that begins every message; called once, first
// thing in main, before any signal can come. Until then messages begin
// with "records".
void message_program_set(const char *name);

// The program's name, as messages begin.
const char *message_program();

// Makes flush run before each message is written, so that what a program
// holds for standard output comes first and the two streams stay in order
// on a terminal; null for none.
void message_before_each(void (*flush)());

// From now on every message goes to standard output when that is a
// terminal, and nowhere otherwise, never to standard error: for a
// program whose standard error is a file that it must not write into
// (the list it was given). Its status is then all that tells.
void message_keep_off_standard_error();

// Writes "PROGRAM: " and the formatted text and a line end on standard
// error, in one write.
void say(const char *format, ...) MESSAGE_FORMAT(1, 2);

// Writes "PROGRAM: NAME: " and the formatted text and a line end, with name
// shown as message_name shows it; an empty name is shown as ''.
void say_about(const char *name, const char *format, ...) MESSAGE_FORMAT(2, 3);

// Writes the formatted text and a line end, without the program's name: a
// line that goes on the message before it.
void say_more(const char *format, ...) MESSAGE_FORMAT(1, 2);

// Writes "PROGRAM: " and the formatted usage fault, with every byte in it
// that a terminal could take as a control written as \xNN when standard
// error is a terminal (the words of a command line can hold any), and the
// line that points to the help: "Try 'PROGRAM --help' for more
// information."
void say_usage_fault(const char *format, ...) MESSAGE_FORMAT(1, 2);
void say_usage_fault_list(const char *format, va_list arguments) MESSAGE_FORMAT(1, 0);

// Asks a question that a single key answers: writes "PROGRAM: " and the
// formatted text, without a line end, runs read_key, then ends the line.
// Returns what read_key returned.
int say_question(int (*read_key)(), const char *format, ...) MESSAGE_FORMAT(2, 3);

// name as a message shows it: when standard error is a terminal, a copy
// with every byte that it could take as a control written as \xNN (see
// show_name). The last MESSAGE_NAMES copies stay valid, enough for one
// message that names several files.
const char *message_name(const char *name);
const int MESSAGE_NAMES = 4;

// Writes "PROGRAM: " and sentence and a line end, with the one "%s" in
// sentence (if any) replaced by name shown as message_name shows it. It
// formats nothing and takes no memory: made for a signal handler, whose
// texts are all ready beforehand.
void say_from_signal_handler(const char *sentence, const char *name);

/* ===== Texts that grow ================================================== */

// A text formatted in parts, for a message whose content is made by one
// function and said by another. Starts empty; text_free gives back what it
// took. Should memory run out, it keeps what fitted so far, cut at a whole
// character, and takes no more parts: none is glued behind a hole.
struct message_text {
  char *bytes;           // the text, zero-terminated: start or a block from the heap
  size_t length;         // bytes in it, terminator not counted
  size_t capacity;       // room at bytes
  bool cut;              // memory ran out: a part is missing at the end
  char start[1024];      // the room for short texts, which nearly all are
};

// An empty text.
void text_start(message_text *text);

// Puts the formatted text behind what text holds.
void text_add(message_text *text, const char *format, ...) MESSAGE_FORMAT(2, 3);

// text_add with its arguments in a va_list, for a function that takes a
// format of its own.
void text_add_list(message_text *text, const char *format, va_list arguments) MESSAGE_FORMAT(2, 0);

// Gives back the memory text took; it is empty again.
void text_free(message_text *text);

#endif
