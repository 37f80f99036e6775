// A strict JSON checker: a recursive descent over the grammar of RFC 8259.
// It decodes UTF-8 on its own, apart from the program's code, so that a
// fault there cannot hide from it.
#include "json_check.h"

#include <cstdlib>
#include <cstring>

namespace {

// Where the checking stands.
struct json_cursor {
  const unsigned char *next;  // the next byte
  const unsigned char *end;   // end of the text
  // Also serves as the result: json_problem returns it as it stands, so empty means that the text
  // is sound.
  std::string problem;        // the first fault found, empty while none
  int depth;                  // arrays and objects open around next
  std::vector<std::string> *strings;  // decoded strings go here, when not null
};

// Appends the UTF-8 form of code (below 0x10000) to text.
void append_utf8(std::string *text, unsigned code) {
  // The code's bits are dealt out six at a time from the low end: 0xe9 becomes c3 a9, and 0x20ac
  // becomes e2 82 ac.
  if (code < 0x80) {
    *text += static_cast<char>(code);
  } else if (code < 0x800) {
    *text += static_cast<char>(0xc0 | code >> 6);
    *text += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    *text += static_cast<char>(0xe0 | code >> 12);
    *text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    *text += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Records the first fault, with its byte offset.
bool fail(json_cursor *cursor, const unsigned char *start, const char *what) {
  // A later fault does not replace the first. The result is false every time, so a caller can
  // record a fault and leave in one statement.
  if (cursor->problem.empty())
    cursor->problem = std::string(what) + " at byte " + std::to_string(cursor->next - start);
  return false;
}

// Only the four characters JSON allows between tokens; isspace would also pass a vertical tab and
// a form feed.
void skip_space(json_cursor *c) {
  while (c->next < c->end && (*c->next == ' ' || *c->next == '\t' || *c->next == '\n' || *c->next == '\r')) c->next++;
}

bool literal(json_cursor *c, const unsigned char *start, const char *word) {
  size_t length = strlen(word);
  // The length is compared first, so memcmp does not read past the end of a text cut inside a
  // word.
  if (static_cast<size_t>(c->end - c->next) < length || memcmp(c->next, word, length) != 0)
    return fail(c, start, "bad literal");
  c->next += length;
  return true;
}

// Length of the UTF-8 character at p, or 0 when it is not a valid one
// (overlong, a surrogate, above U+10FFFF, cut or stray bytes).
size_t character_length(const unsigned char *p, const unsigned char *end) {
  // Reads the byte at p, so p must be below end.
  unsigned lead = *p;
  size_t length;
  unsigned long code;
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) {
    length = 2;
    code = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    code = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3f);
  }
  // The least code that needs each length, with the length as index. The bytes c0 af have length 2
  // but give 0x2f, below 0x80, so they are refused as overlong.
  static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool hex_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

bool string(json_cursor *c, const unsigned char *start) {
  // The caller has seen the quote at next. Keys and values both pass through here, so strings gets
  // both, in the order in which they close.
  c->next++;  // the opening quote
  std::string decoded;
  while (c->next < c->end) {
    unsigned char byte = *c->next;
    if (byte == '"') {
      c->next++;
      if (c->strings != nullptr) c->strings->push_back(decoded);
      return true;
    }
    if (byte < 0x20) return fail(c, start, "raw control character in a string");
    if (byte == '\\') {
      if (c->end - c->next < 2) return fail(c, start, "cut escape");
      unsigned char kind = c->next[1];
      if (kind == 'u') {
        if (c->end - c->next < 6) return fail(c, start, "cut \\u escape");
        for (int i = 2; i < 6; i++)
          if (!hex_digit(c->next[i])) return fail(c, start, "bad \\u escape");
        append_utf8(&decoded, static_cast<unsigned>(strtoul(std::string(c->next + 2, c->next + 6).c_str(), nullptr, 16)));
        c->next += 6;
      } else if (strchr("\"\\/bfnrt", kind) != nullptr && kind != 0) {
        // Two strings in step: a letter's place in the first is its value's place in the second,
        // so n, at index 5, gives the newline at index 5.
        const char *letters = "\"\\/bfnrt", *values = "\"\\/\b\f\n\r\t";
        decoded += values[strchr(letters, kind) - letters];
        c->next += 2;
      } else {
        return fail(c, start, "bad escape");
      }
      continue;
    }
    size_t length = character_length(c->next, c->end);
    if (length == 0) return fail(c, start, "invalid UTF-8 in a string");
    decoded.append(reinterpret_cast<const char *>(c->next), length);
    c->next += length;
  }
  return fail(c, start, "unterminated string");
}

bool number(json_cursor *c, const unsigned char *start) {
  auto digits = [&]() {
    const unsigned char *first = c->next;
    while (c->next < c->end && *c->next >= '0' && *c->next <= '9') c->next++;
    return c->next > first;
  };
  if (c->next < c->end && *c->next == '-') c->next++;
  // A leading zero stands alone. Of "01" only the 0 is taken, and json_problem then finds text
  // after the value at byte 1.
  if (c->next < c->end && *c->next == '0')
    c->next++;
  else if (!digits())
    return fail(c, start, "bad number");
  if (c->next < c->end && *c->next == '.') {
    c->next++;
    if (!digits()) return fail(c, start, "bad fraction");
  }
  if (c->next < c->end && (*c->next == 'e' || *c->next == 'E')) {
    c->next++;
    if (c->next < c->end && (*c->next == '+' || *c->next == '-')) c->next++;
    if (!digits()) return fail(c, start, "bad exponent");
  }
  return true;
}

// Declared ahead because container and value call each other.
bool value(json_cursor *c, const unsigned char *start);

// An array or an object (with object set), its opening bracket at next.
bool container(json_cursor *c, const unsigned char *start, bool object) {
  const unsigned char closing = object ? '}' : ']';
  // Bounds the recursion, so a long run of brackets cannot use up the stack: the 65th open one is
  // refused. Depth is not lowered on a failure, since the check ends there.
  if (++c->depth > 64) return fail(c, start, "nested too deeply");
  c->next++;
  skip_space(c);
  // The empty form is dealt with before the loop, so inside it a closing bracket right after a
  // comma is a fault: "[1,]" fails as a value and {"a":1,} for want of a key.
  if (c->next < c->end && *c->next == closing) {
    c->next++;
    c->depth--;
    return true;
  }
  for (;;) {
    skip_space(c);
    if (object) {
      if (c->next >= c->end || *c->next != '"') return fail(c, start, "object key expected");
      if (!string(c, start)) return false;
      skip_space(c);
      if (c->next >= c->end || *c->next != ':') return fail(c, start, "':' expected");
      c->next++;
    }
    if (!value(c, start)) return false;
    skip_space(c);
    if (c->next < c->end && *c->next == ',') {
      c->next++;
      continue;
    }
    if (c->next < c->end && *c->next == closing) {
      c->next++;
      c->depth--;
      return true;
    }
    return fail(c, start, object ? "',' or '}' expected" : "',' or ']' expected");
  }
}

bool value(json_cursor *c, const unsigned char *start) {
  skip_space(c);
  if (c->next >= c->end) return fail(c, start, "value expected");
  switch (*c->next) {
    case '{': return container(c, start, true);
    case '[': return container(c, start, false);
    case '"': return string(c, start);
    case 't': return literal(c, start, "true");
    case 'f': return literal(c, start, "false");
    case 'n': return literal(c, start, "null");
    // A byte that starts no other value ends up here too and is told as a bad number.
    default: return number(c, start);
  }
}

}  // namespace

std::string json_problem(const std::string &text, std::vector<std::string> *strings) {
  const unsigned char *start = reinterpret_cast<const unsigned char *>(text.data());
  json_cursor cursor = {start, start + text.size(), "", 0, strings};
  if (value(&cursor, start)) {
    skip_space(&cursor);
    // A sound value is not enough: only space may follow it up to the end of the text.
    if (cursor.next != cursor.end) fail(&cursor, start, "text after the value");
  }
  return cursor.problem;
}

bool is_utf8(const std::string &text) {
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = next + text.size();
  // Moves on by whole characters, so a stray continuation byte is met as a lead byte and refused.
  // Empty text is valid.
  while (next < end) {
    size_t length = character_length(next, end);
    if (length == 0) return false;
    next += length;
  }
  return true;
}
