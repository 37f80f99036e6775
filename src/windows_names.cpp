// What Windows makes of a file name.
#include "windows_names.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

/* ===== Device names ===================================================== */

// True for the ASCII letter upper (A to Z) in either case.
static bool is_letter(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

// True when the length bytes at name are word, whose letters are upper
// case, in any case.
static bool same_letters(const char *name, size_t length, const char *word) {
  if (strlen(word) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (!is_letter(name[i], word[i])) return false;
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
  for (const char *device : {"CON", "PRN", "AUX", "NUL"})
    if (same_letters(name, length, device)) return true;
  return length > 3 && (same_letters(name, 3, "COM") || same_letters(name, 3, "LPT")) &&
         is_port_digit(name + 3, length - 3);
}

/* ===== Pasted names ===================================================== */

void remove_surrounding_quotes(char *name) {
  const size_t length = strlen(name);
  if (length <= 2 || name[0] != '"' || name[length - 1] != '"') return;
  memmove(name, name + 1, length - 2);
  name[length - 2] = '\0';
}

/* ===== Long paths ======================================================= */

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
