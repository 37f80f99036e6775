// What Windows makes of a file name that other systems take as it stands:
// the names of its devices, the quotes around a pasted path, and the form
// of a path longer than its old limit. The rules are plain functions, so
// that they are tested on every system; the *_here forms apply them only
// where the system is Windows.
#ifndef RECORDS_WINDOWS_NAMES_H
#define RECORDS_WINDOWS_NAMES_H

#include <cstddef>

#include "platform.h"

// True when Windows takes path for one of its devices (CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1, 2 or 3,
// and the console's CONIN$ and CONOUT$), in any case, with or without an extension, as the last part of a
// path too.
bool is_windows_device_name(const char *path);

// True when Windows takes the file names a and b (last parts of paths,
// in UTF-8) for one: without regard to case, and without the dots and
// spaces that end a name.
bool same_windows_name(const char *a, const char *b);

// Removes one pair of double quotes around name, in place, as a path
// pasted into a console or copied by "Copy as path" carries them, with
// the spaces behind the closing quote. A name that is only the two quotes
// is left as it is.
void remove_surrounding_quotes(char *name);

// True when path holds a character that no name on Windows holds: * ? <
// > | or a double quote (the ? of a path that starts \\?\ aside).
bool holds_windows_illegal_character(const char *path);

// Those characters as a message lists them.
extern const char *const WINDOWS_ILLEGAL_CHARACTERS;

// holds_windows_illegal_character where the system is Windows; false
// elsewhere, where a name holds them.
inline bool holds_illegal_character_here(const char *path) {
  return PLATFORM_WINDOWS_NAMES && holds_windows_illegal_character(path);
}

// The characters of the longest path that Windows takes without the form
// that starts \\?\, its terminator included (MAX_PATH).
const size_t WINDOWS_PATH_LIMIT = 260;

// The characters of the longest name Windows takes as one part of a path.
const size_t WINDOWS_NAME_LIMIT = 255;

// True when a part of path, between its separators, is longer than
// WINDOWS_NAME_LIMIT: the system says only that such a path is not found.
bool windows_name_too_long(const wchar_t *path);

// Puts into out (capacity characters) the path that Windows takes for the
// full path full (as GetFullPathNameW makes it): full itself when it is
// shorter than WINDOWS_PATH_LIMIT or in a form that takes no prefix, else
// \\?\ before a drive's path and \\?\UNC\ in place of the \\ of a share's.
// Returns false when out cannot hold it.
bool windows_long_path(const wchar_t *full, wchar_t *out, size_t capacity);

// is_windows_device_name where the system is Windows; false elsewhere,
// where such names are files like any other.
inline bool is_device_name_here(const char *path) { return PLATFORM_WINDOWS_NAMES && is_windows_device_name(path); }

// same_windows_name where the system is Windows; elsewhere only the same
// bytes are the same name.
inline bool same_file_name_here(const char *a, const char *b) {
  return PLATFORM_WINDOWS_NAMES ? same_windows_name(a, b) : __builtin_strcmp(a, b) == 0;
}

// remove_surrounding_quotes where the system is Windows, on which no file
// name holds a double quote; elsewhere a quote is part of the name.
inline void remove_surrounding_quotes_here(char *name) {
  if (PLATFORM_WINDOWS_NAMES) remove_surrounding_quotes(name);
}

#endif
