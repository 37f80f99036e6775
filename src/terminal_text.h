// Text that is safe to show on a terminal: a crafted name or field must
// never reach it as a control sequence. Both programs use this one rule.
#ifndef RECORDS_TERMINAL_TEXT_H
#define RECORDS_TERMINAL_TEXT_H

#include <cstddef>

#include "platform.h"

// The digits of hexadecimal escapes, lower case.
extern const char HEX_DIGITS[];

// Length (1 to 4) of the valid UTF-8 character that starts at text and
// ends before end, or 0 when the bytes there are not one: overlong forms,
// surrogates and values above U+10FFFF are not characters.
size_t utf8_length(const unsigned char *text, const unsigned char *end);

// True when all of text[0, length) is valid UTF-8.
bool utf8_valid(const char *text, size_t length);

// True for a byte that goes on a UTF-8 character and never starts one.
inline bool utf8_continuation(unsigned char value) { return (value & 0xc0) == 0x80; }

// Length of the UTF-8 character that lead announces; 1 for a byte that
// announces none.
inline size_t utf8_announced_length(unsigned char lead) {
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

// Length of the start of text[0, length) that leaves out a character cut
// at its end: length itself, or where that character starts. Inline, as
// the platform's console writer uses it too.
inline size_t utf8_whole_length(const char *text, size_t length) {
  size_t back = 0;  // bytes going on a character at the end, at most three
  while (back < length && back < 3 && utf8_continuation(static_cast<unsigned char>(text[length - 1 - back])))
    back++;
  if (back == length) return length;
  const size_t lead = length - 1 - back;
  return utf8_announced_length(static_cast<unsigned char>(text[lead])) > back + 1 ? lead : length;
}

// True when escape_controls would change text[0, length).
bool needs_escaping(const char *text, size_t length);

// Writes text[0, length) into out with every byte that a terminal could
// take as a control shown as \xNN: C0 bytes (below 0x20), DEL, a byte 0x80
// to 0x9f that is not part of a character, and both bytes of the
// characters U+0080 to U+009F. out has room for 4 x length bytes. Returns
// the number of bytes written.
size_t escape_controls(const char *text, size_t length, char *out);

// escape_controls, and every byte that is not part of a valid UTF-8
// character written as \xNN too: for text quoted in a message, which
// shows the bytes that made it as they are.
size_t escape_controls_and_invalid(const char *text, size_t length, char *out);

// Room for a name as show_name shows it, terminator included.
const size_t SHOWN_NAME_CAPACITY = 4 * FILE_NAME_CAPACITY;

// name as a message on standard error shows it: where it needs it, a copy
// in out (SHOWN_NAME_CAPACITY bytes), cut first to the longest name a file
// can have, with every byte that the terminal could take as a control
// written as \xNN when standard error is a terminal, each line end
// otherwise (a log, a pipe); else name itself.
const char *show_name(const char *name, bool terminal, char *out);

// Writes text[0, length) into out with each line end (LF, CR) shown as
// \xNN, and every other byte as it is: for a message that goes to a log
// or a pipe, which must stay one line whatever a name holds. out has room
// for 4 x length bytes. Returns the number of bytes written.
size_t escape_line_ends(const char *text, size_t length, char *out);

// Room for a name as a shell word, terminator included.
const size_t SHELL_WORD_CAPACITY = 4 * (FILE_NAME_CAPACITY + 2) + 4;

// Writes into out (SHELL_WORD_CAPACITY bytes) name as one word that a
// POSIX shell reads back as name, for a command that runs as shown: as it
// stands when no shell gives any of its characters a meaning, else in
// single quotes; in $'...' with every byte that a terminal could take as
// a control written as \xNN where it holds one. A name that starts with -
// gets ./ in front, so that no command takes it for an option. Returns the
// word's length; the word is terminated.
size_t put_posix_shell_word(const char *name, char *out);

// Writes into out (SHELL_WORD_CAPACITY bytes) name as one word that cmd
// and then the program read back as name: as it stands when neither gives
// any of its characters a meaning, else in double quotes, with each %
// outside them and the backslashes before a closing quote doubled; a byte
// that a terminal could take as a control (which no Windows name holds)
// written as \xNN. A name that starts with - gets ./ in front, which
// Windows takes as it takes .\. Returns the word's length; the word is
// terminated.
size_t put_cmd_word(const char *name, char *out);

// The word of the system's usual shell for name: put_cmd_word on Windows,
// put_posix_shell_word elsewhere.
size_t put_shell_word(const char *name, char *out);

// The words above, each in a room of its own that the next call of the
// same function overwrites: for the callers that put a word into a printf
// format. A message takes its words as parts instead (%W, message.h).
const char *posix_shell_word(const char *name);
const char *cmd_word(const char *name);
const char *shell_word(const char *name);

#endif
