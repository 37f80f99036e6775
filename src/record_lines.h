// A record's lines, each field behind its label, shared by the program's
// listing (r) and by records-dump, which shows saved files the same way.
#ifndef RECORDS_RECORD_LINES_H
#define RECORDS_RECORD_LINES_H

#include <cstring>
#include <string>
#include <utility>

#include "list_layout.h"
#include "terminal_text.h"

// What ends a record.
#define RECORD_LINES_END "\n\n"

// Bytes of the texts in front of the fields.
constexpr size_t line_labels_length() {
  size_t length = 0;
  for (const info_field &field : INFO_FIELDS)
    for (const char *c = field.line_label; *c != '\0'; c++) length++;
  return length;
}

// Most bytes that put_record_lines writes: the texts around the fields and
// every byte of the fields shown as a four-byte escape.
const size_t RECORD_LINES_MAX = line_labels_length() + FIELD_COUNT + sizeof RECORD_LINES_END + 4 * sizeof(info_t);

// Writes the listed field at place (from 0) of record to out, behind its
// label, with every control byte shown as an escape when escaped is set;
// returns the end of what it wrote. Plain text copies the whole field, a
// fixed size being the fastest copy, and the end goes behind its text.
template <size_t place>
inline char *put_listed_field(const info_t *record, bool escaped, char *out) {
  constexpr const info_field *field = LISTED_FIELDS[place];
  constexpr size_t label_length = std::char_traits<char>::length(field->line_label);
  memcpy(out, field->line_label, label_length);
  out += label_length;
  const char *text = reinterpret_cast<const char *>(record) + field->offset;
  const size_t length = strnlen(text, field->size);
  if (escaped && needs_escaping(text, length)) return out + escape_controls(text, length, out);
  memcpy(out, text, field->size);
  return out + length;
}

// Writes every listed field of record to out, in order.
template <size_t... place>
inline char *put_listed_fields(const info_t *record, bool escaped, char *out, std::index_sequence<place...>) {
  ((out = put_listed_field<place>(record, escaped, out)), ...);
  return out;
}

// Writes the lines of record to out, which has room for RECORD_LINES_MAX
// bytes, with control bytes shown as escapes when escaped is set (for a
// terminal); returns the end of what it wrote.
inline char *put_record_lines(const info_t *record, bool escaped, char *out) {
  out = put_listed_fields(record, escaped, out, std::make_index_sequence<FIELD_COUNT>());
  memcpy(out, RECORD_LINES_END, sizeof RECORD_LINES_END - 1);
  return out + sizeof RECORD_LINES_END - 1;
}

#endif
