// Text that is safe to show on a terminal.
#include "terminal_text.h"

#include <cstdio>
#include <cstring>

const char HEX_DIGITS[] = "0123456789abcdef";

size_t utf8_length(const unsigned char *text, const unsigned char *end) {
  if (text >= end) return 0;
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned long code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - text) < length) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((text[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (text[i] & 0x3fu);
  }
  static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool utf8_valid(const char *text, size_t length) {
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *const end = next + length;
  while (next < end) {
    if (*next < 0x80) {
      next++;
      continue;
    }
    const size_t size = utf8_length(next, end);
    if (size == 0) return false;
    next += size;
  }
  return true;
}

// Bytes that are controls on their own: C0 and DEL.
static bool is_c0_or_delete(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// Length of the run at text that needs no escape and may be written as it
// is, stopping before the first byte that does; *escaped_length then gets
// how many bytes from there must be escaped (0 at the end). With
// invalid_too, every byte that is not part of a character needs one.
static size_t showable_run(const unsigned char *text, const unsigned char *end, size_t *escaped_length,
                           bool invalid_too = false) {
  const unsigned char *next = text;
  *escaped_length = 0;
  while (next < end) {
    const unsigned char byte = *next;
    if (byte >= 0x20 && byte < 0x7f) {
      next++;
      continue;
    }
    if (is_c0_or_delete(byte)) {
      *escaped_length = 1;
      break;
    }
    const size_t length = utf8_length(next, end);
    if (length == 0) {
      // Not a character: only a stray C1 byte is a control here; any other
      // byte shows as whatever the terminal makes of it.
      if (byte <= 0x9f || invalid_too) {
        *escaped_length = 1;
        break;
      }
      next++;
    } else if (length == 2 && byte == 0xc2 && next[1] <= 0x9f) {
      *escaped_length = 2;  // U+0080 to U+009F
      break;
    } else {
      next += length;
    }
  }
  return static_cast<size_t>(next - text);
}

bool needs_escaping(const char *text, size_t length) {
  const unsigned char *start = reinterpret_cast<const unsigned char *>(text);
  size_t escaped;
  return showable_run(start, start + length, &escaped) != length;
}

// escape_controls, and with invalid_too escape_controls_and_invalid.
static size_t escape_bytes(const char *text, size_t length, char *out, bool invalid_too) {
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = next + length;
  char *written = out;
  while (next < end) {
    size_t escaped;
    const size_t plain = showable_run(next, end, &escaped, invalid_too);
    for (size_t i = 0; i < plain; i++) *written++ = static_cast<char>(next[i]);
    next += plain;
    for (size_t i = 0; i < escaped; i++, next++) {
      *written++ = '\\';
      *written++ = 'x';
      *written++ = HEX_DIGITS[*next >> 4];
      *written++ = HEX_DIGITS[*next & 0xf];
    }
  }
  return static_cast<size_t>(written - out);
}

size_t escape_controls(const char *text, size_t length, char *out) { return escape_bytes(text, length, out, false); }

size_t escape_controls_and_invalid(const char *text, size_t length, char *out) {
  return escape_bytes(text, length, out, true);
}

const char *show_name(const char *name, bool terminal, char *out) {
  const size_t length = strlen(name);
  if (terminal ? !needs_escaping(name, length) : strpbrk(name, "\n\r") == nullptr) return name;
  const size_t kept = length < FILE_NAME_CAPACITY ? length : FILE_NAME_CAPACITY - 1;
  out[terminal ? escape_controls(name, kept, out) : escape_line_ends(name, kept, out)] = '\0';
  return out;
}

size_t escape_line_ends(const char *text, size_t length, char *out) {
  char *written = out;
  for (size_t i = 0; i < length; i++) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte != '\n' && byte != '\r') {
      *written++ = static_cast<char>(byte);
      continue;
    }
    *written++ = '\\';
    *written++ = 'x';
    *written++ = HEX_DIGITS[byte >> 4];
    *written++ = HEX_DIGITS[byte & 0xf];
  }
  return static_cast<size_t>(written - out);
}

// Puts name into text (FILE_NAME_CAPACITY + 2 bytes) as a shell word
// starts: behind "./" where it begins with '-', so that no program takes
// it for an option. Returns its length.
static size_t word_text(const char *name, char *text) {
  snprintf(text, FILE_NAME_CAPACITY + 2, "%s%s", name[0] == '-' ? "./" : "", name);
  return strlen(text);
}

// True when text[0, length) is not empty and holds only letters, digits
// and the bytes of others: a word that its shell takes as it stands.
static bool plain_word(const char *text, size_t length, const char *others) {
  static const char ALNUM[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t at = 0;
  while (at < length && (strchr(ALNUM, text[at]) != nullptr || strchr(others, text[at]) != nullptr)) at++;
  return length > 0 && at == length;
}

size_t put_posix_shell_word(const char *name, char *out) {
  char text[FILE_NAME_CAPACITY + 2];
  const size_t length = word_text(name, text);
  if (plain_word(text, length, "_./+:,@-")) {
    memcpy(out, text, length + 1);
    return length;
  }
  size_t used = 0;
  if (!needs_escaping(text, length)) {
    out[used++] = '\'';
    for (const char *c = text; *c != '\0'; c++) {
      if (*c == '\'') {
        memcpy(out + used, "'\\''", 4);
        used += 4;
      } else {
        out[used++] = *c;
      }
    }
  } else {
    char quoted[2 * (FILE_NAME_CAPACITY + 2)];  // text with \ and ' marked by a backslash
    size_t marked = 0;
    for (const char *c = text; *c != '\0'; c++) {
      if (*c == '\\' || *c == '\'') quoted[marked++] = '\\';
      quoted[marked++] = *c;
    }
    out[used++] = '$';
    out[used++] = '\'';
    used += escape_controls(quoted, marked, out + used);
  }
  out[used++] = '\'';
  out[used] = '\0';
  return used;
}

// Puts at out the backslashes that end text[0, length) once more, as a
// program's words are split on Windows: 2n backslashes and a quote are n
// backslashes and the end of a quoted part. Returns how many.
static size_t double_final_backslashes(const char *text, size_t length, char *out) {
  size_t count = 0;
  while (count < length && text[length - 1 - count] == '\\') count++;
  memset(out, '\\', count);
  return count;
}

size_t put_cmd_word(const char *name, char *out) {
  char text[FILE_NAME_CAPACITY + 2];
  const size_t length = word_text(name, text);
  if (plain_word(text, length, "_./\\+:@-")) {
    memcpy(out, text, length + 1);
    return length;
  }
  // In double quotes cmd takes & | < > ^ ( ) and spaces as they are, but
  // still puts a variable's value for %NAME%: each % stands outside them,
  // so that what lies between two is a quoted name, which no variable has.
  size_t used = 0;
  out[used++] = '"';
  const char *part = text;
  for (;;) {
    const size_t part_length = strcspn(part, "%");
    used += escape_controls(part, part_length, out + used);
    used += double_final_backslashes(part, part_length, out + used);
    out[used++] = '"';
    if (part[part_length] == '\0') break;
    memcpy(out + used, "%\"", 2);
    used += 2;
    part += part_length + 1;
  }
  // Nothing was left to quote after the last %.
  if (used > 2 && out[used - 3] == '%' && out[used - 2] == '"' && out[used - 1] == '"') used -= 2;
  out[used] = '\0';
  return used;
}

size_t put_shell_word(const char *name, char *out) {
  return PLATFORM_SHELL_CMD ? put_cmd_word(name, out) : put_posix_shell_word(name, out);
}

// The forms that return a word of their own, kept until the next call.
const char *posix_shell_word(const char *name) {
  static char word[SHELL_WORD_CAPACITY];
  put_posix_shell_word(name, word);
  return word;
}

const char *cmd_word(const char *name) {
  static char word[SHELL_WORD_CAPACITY];
  put_cmd_word(name, word);
  return word;
}

const char *shell_word(const char *name) { return PLATFORM_SHELL_CMD ? cmd_word(name) : posix_shell_word(name); }
