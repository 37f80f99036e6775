// What Windows makes of a file name.
#include "windows_names.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

/* ===== Device names ===================================================== */

// True when c is upper, or, when upper is an ASCII letter (A to Z), its
// lower case: one character of a device's name compared in any case.
static bool same_in_any_case(char c, char upper) {
  return c == upper || (upper >= 'A' && upper <= 'Z' && c == upper + ('a' - 'A'));
}

// True when the length bytes at name are word, whose letters are upper
// case, in any case.
static bool same_letters(const char *name, size_t length, const char *word) {
  if (strlen(word) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (!same_in_any_case(name[i], word[i])) return false;
  return true;
}

// True when the length bytes at text are one digit of a serial or printer
// port: 0 to 9, or a superscript 1, 2 or 3 in UTF-8.
static bool is_port_digit(const char *text, size_t length) {
  if (length == 1) return text[0] >= '0' && text[0] <= '9';
  return length == 2 && text[0] == '\xc2' && (text[1] == '\xb9' || text[1] == '\xb2' || text[1] == '\xb3');
}

bool is_windows_device_name(const char *path) {
  // The last part of the path: behind its last slash or backslash, or
  // behind the colon of a drive ("C:nul").
  const char *name = path;
  for (const char *c = path; *c != '\0'; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  if (name == path && path[0] != '\0' && path[1] == ':') name = path + 2;
  // The system looks at what comes before the first dot or colon, without
  // the spaces that end it: "nul.tar.gz", "NUL:" and "nul .txt" are NUL.
  size_t length = strcspn(name, ".:");
  while (length > 0 && name[length - 1] == ' ') length--;
  // CONIN$ and CONOUT$ are the console's input and output.
  for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (same_letters(name, length, device)) return true;
  return length > 3 && (same_letters(name, 3, "COM") || same_letters(name, 3, "LPT")) &&
         is_port_digit(name + 3, length - 3);
}

/* ===== One file's other spellings ====================================== */

// The code point of the UTF-8 character at *text, which is moved past it;
// a byte that begins no whole character stands for itself, above every
// code point.
static unsigned next_character(const char **text) {
  const unsigned char *c = reinterpret_cast<const unsigned char *>(*text);
  unsigned length = c[0] < 0x80 ? 1 : c[0] >= 0xc2 && c[0] < 0xe0 ? 2 : c[0] >= 0xe0 && c[0] < 0xf0 ? 3
                                   : c[0] >= 0xf0 && c[0] < 0xf5 ? 4 : 0;
  unsigned point = length == 1 ? c[0] : length == 2 ? c[0] & 0x1f : length == 3 ? c[0] & 0x0f : c[0] & 0x07;
  for (unsigned i = 1; i < length; i++) {
    if ((c[i] & 0xc0) != 0x80) length = 0;
    if (length == 0) break;
    point = point << 6 | (c[i] & 0x3f);
  }
  // Overlong forms and surrogates are no characters either.
  if ((length == 3 && (point < 0x800 || (point >= 0xd800 && point < 0xe000))) ||
      (length == 4 && (point < 0x10000 || point > 0x10ffff)))
    length = 0;
  if (length == 0) {
    (*text)++;
    return 0x110000 + c[0];
  }
  *text += length;
  return point;
}

// The capital letter for the code point, as the system's table of capitals
// gives it for the alphabets in common use (Latin, Greek, Cyrillic,
// Armenian, and the full-width forms of ASCII's letters); any other code
// point as it is.
static unsigned capital(unsigned c) {
  // Ranges of small letters that lie a fixed distance from their capitals.
  static const struct {
    unsigned first, last, distance;
  } shifted[] = {
      {0x61, 0x7a, 0x20},    {0xe0, 0xf6, 0x20},    {0xf8, 0xfe, 0x20},    {0x3b1, 0x3c1, 0x20},
      {0x3c3, 0x3cb, 0x20},  {0x3ad, 0x3af, 0x25},  {0x3cd, 0x3ce, 0x3f},  {0x430, 0x44f, 0x20},
      {0x450, 0x45f, 0x50},  {0x561, 0x586, 0x30},  {0xff41, 0xff5a, 0x20},
  };
  for (const auto &range : shifted)
    if (c >= range.first && c <= range.last) return c - range.distance;
  // Ranges where a capital and its small letter are neighbours: the
  // capital at the even code point, or at the odd one.
  static const struct {
    unsigned first, last;
    bool capital_even;
  } paired[] = {
      {0x100, 0x12f, true}, {0x132, 0x137, true}, {0x139, 0x148, false}, {0x14a, 0x177, true},
      {0x179, 0x17e, false}, {0x460, 0x481, true}, {0x48a, 0x4bf, true}, {0x1e00, 0x1e95, true},
      {0x1ea0, 0x1eff, true},
  };
  for (const auto &range : paired)
    if (c >= range.first && c <= range.last && (c % 2 == 0) != range.capital_even) return c - 1;
  switch (c) {
    case 0xb5: return 0x39c;   // micro sign: capital mu
    case 0xff: return 0x178;   // y with diaeresis
    case 0x3c2: return 0x3a3;  // final sigma
    case 0x3ac: return 0x386;
    case 0x3cc: return 0x38c;
    default: return c;
  }
}

// The length of name without the dots and spaces that end it, which the
// system drops; all of it when it is nothing else.
static size_t kept_length(const char *name) {
  size_t length = strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) length--;
  return length == 0 ? strlen(name) : length;
}

bool same_windows_name(const char *a, const char *b) {
  const char *a_end = a + kept_length(a), *b_end = b + kept_length(b);
  while (a < a_end && b < b_end)
    if (capital(next_character(&a)) != capital(next_character(&b))) return false;
  return a >= a_end && b >= b_end;
}

/* ===== Pasted names ===================================================== */

void remove_surrounding_quotes(char *name) {
  // A pasted path may have a space behind its closing quote.
  size_t length = strlen(name);
  while (length > 0 && name[length - 1] == ' ') length--;
  if (length <= 2 || name[0] != '"' || name[length - 1] != '"') return;
  memmove(name, name + 1, length - 2);
  name[length - 2] = '\0';
}

/* ===== Characters no name holds ========================================= */

const char *const WINDOWS_ILLEGAL_CHARACTERS = "* ? < > | or \"";

bool holds_windows_illegal_character(const char *path) {
  // The forms \\?\ and \\.\ are the system's own.
  if (strncmp(path, "\\\\?\\", 4) == 0 || strncmp(path, "\\\\.\\", 4) == 0) path += 4;
  return strpbrk(path, "*?<>|\"") != nullptr;
}

/* ===== Long paths ======================================================= */

bool windows_name_too_long(const wchar_t *path) {
  size_t part = 0;
  for (const wchar_t *c = path; *c != L'\0'; c++) {
    part = *c == L'\\' || *c == L'/' ? 0 : part + 1;
    if (part > WINDOWS_NAME_LIMIT) return true;
  }
  return false;
}

bool windows_long_path(const wchar_t *full, wchar_t *out, size_t capacity) {
  const size_t length = wcslen(full);
  const wchar_t *prefix = L"";
  const wchar_t *rest = full;
  // \\?\ and \\.\ paths are passed to the system as they are.
  const bool prefixed = wcsncmp(full, L"\\\\?\\", 4) == 0 || wcsncmp(full, L"\\\\.\\", 4) == 0;
  if (length >= WINDOWS_PATH_LIMIT && !prefixed) {
    if (wcsncmp(full, L"\\\\", 2) == 0) {
      prefix = L"\\\\?\\UNC\\";
      rest = full + 2;
    } else if (length >= 3 && full[1] == L':' && full[2] == L'\\') {
      prefix = L"\\\\?\\";
    }
  }
  const size_t prefix_length = wcslen(prefix), rest_length = wcslen(rest);
  if (prefix_length + rest_length >= capacity) return false;
  wmemcpy(out, prefix, prefix_length);
  wmemcpy(out + prefix_length, rest, rest_length + 1);
  return true;
}
