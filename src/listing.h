// The listing of a record, shared by the program's listing and by
// records-dump, which shows saved files the same way.
#ifndef RECORDS_LISTING_H
#define RECORDS_LISTING_H

#include <cstring>

#include "list_layout.h"
#include "terminal_text.h"

// The text in front of each field, and what ends a record.
#define LISTING_DATE_LABEL "\nDate:  "
#define LISTING_NAME_LABEL "\nName:  "
#define LISTING_AGE_LABEL "\nAge:  "
#define LISTING_OCCUPATION_LABEL "\nOccupation:  "
#define LISTING_END "\n\n"

// Most bytes that put_record_listing writes: the texts around the fields and
// every byte of the fields shown as a four-byte escape.
const size_t LISTING_MAX = sizeof LISTING_DATE_LABEL + sizeof LISTING_NAME_LABEL + sizeof LISTING_AGE_LABEL +
                           sizeof LISTING_OCCUPATION_LABEL + sizeof LISTING_END + 4 * sizeof(info_t);

// Writes label and the text of field to out, with every control byte shown
// as an escape when escaped is set; returns the end of what it wrote. Plain
// text copies the whole field, a fixed size being the fastest copy, and
// the end goes behind its text.
template <size_t label_size, size_t field_size>
inline char *put_record_field(char *out, const char (&label)[label_size], const char (&field)[field_size],
                               bool escaped) {
  memcpy(out, label, label_size - 1);
  out += label_size - 1;
  const size_t length = strnlen(field, field_size);
  if (escaped && needs_escaping(field, length)) return out + escape_controls(field, length, out);
  memcpy(out, field, field_size);
  return out + length;
}

// Writes the listing of record to out, which has room for LISTING_MAX
// bytes, with control bytes shown as escapes when escaped is set (for a
// terminal); returns the end of what it wrote.
inline char *put_record_listing(const info_t *record, bool escaped, char *out) {
  out = put_record_field(out, LISTING_DATE_LABEL, record->date, escaped);
  out = put_record_field(out, LISTING_NAME_LABEL, record->name, escaped);
  out = put_record_field(out, LISTING_AGE_LABEL, record->age, escaped);
  out = put_record_field(out, LISTING_OCCUPATION_LABEL, record->occupation, escaped);
  memcpy(out, LISTING_END, sizeof LISTING_END - 1);
  return out + sizeof LISTING_END - 1;
}

#endif
