// Showing text on a terminal: control bytes as escapes.
#ifndef RECORDS_TERMINAL_TEXT_H
#define RECORDS_TERMINAL_TEXT_H

#include <cstddef>

// Length (1..4) of the valid UTF-8 character at text, or 0.
size_t utf8_length(const unsigned char *text, const unsigned char *end);

// Writes text with every byte a terminal could take as a control shown as
// \xNN. out needs room for 4 x length bytes. Returns the bytes written.
size_t escape_controls(const char *text, size_t length, char *out);

// True when escape_controls would change text.
bool needs_escaping(const char *text, size_t length);

#endif
