// Stand-in until main's terminal_text lands.
#include "terminal_text.h"

#include <cstdio>

size_t utf8_length(const unsigned char *text, const unsigned char *end) {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned long code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - text) < length) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((text[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (text[i] & 0x3f);
  }
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

size_t escape_controls(const char *text, size_t length, char *out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *end = p + length;
  char *start = out;
  while (p < end) {
    size_t n = utf8_length(p, end);
    bool c1 = n == 2 && p[0] == 0xc2 && p[1] < 0xa0;
    if ((n == 0 && *p >= 0x80 && *p <= 0x9f) || c1 || (n == 1 && (*p < 0x20 || *p == 0x7f))) {
      size_t k = n == 0 ? 1 : n;
      for (size_t i = 0; i < k; i++) out += sprintf(out, "\\x%02x", p[i]);
      p += k;
    } else {
      for (size_t i = 0; i < n; i++) *out++ = static_cast<char>(p[i]);
      p += n;
    }
  }
  return static_cast<size_t>(out - start);
}

bool needs_escaping(const char *text, size_t length) {
  char buffer[4096 * 4];
  if (length > 4096) return true;
  return escape_controls(text, length, buffer) != length;
}
