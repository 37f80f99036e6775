// The listing of a record, shared by the program's listing and by
// records-dump, which shows saved files the same way.
#ifndef RECORDS_LISTING_H
#define RECORDS_LISTING_H

#include <cstring>

#include "dlist.h"

// The text in front of each field, and what ends a record.
#define LISTING_DATE_LABEL "\nDate:  "
#define LISTING_NAME_LABEL "\nName:  "
#define LISTING_AGE_LABEL "\nAge:  "
#define LISTING_OCCUPATION_LABEL "\nOccupation:  "
#define LISTING_END "\n\n"

// The same as formats with the field as their one %s.
#define LISTING_DATE LISTING_DATE_LABEL "%s"
#define LISTING_NAME LISTING_NAME_LABEL "%s"
#define LISTING_AGE LISTING_AGE_LABEL "%s"
#define LISTING_OCCUPATION LISTING_OCCUPATION_LABEL "%s"

// Most bytes that put_listing writes: the texts around the fields and
// every byte of the fields shown as a four-byte escape.
const size_t LISTING_MAX = sizeof LISTING_DATE_LABEL + sizeof LISTING_NAME_LABEL + sizeof LISTING_AGE_LABEL +
                           sizeof LISTING_OCCUPATION_LABEL + sizeof LISTING_END + 4 * sizeof(info_t);

// Writes label and the text of field to out; returns the end of what it
// wrote. The whole field is copied, a fixed size being the fastest copy,
// and the end is put behind its text.
template <size_t label_size, size_t field_size>
inline char *put_listing_field(char *out, const char (&label)[label_size], const char (&field)[field_size]) {
  memcpy(out, label, label_size - 1);
  out += label_size - 1;
  memcpy(out, field, field_size);
  return out + strnlen(field, field_size);
}

// Writes the listing of record to out, which has room for LISTING_MAX
// bytes; returns the end of what it wrote.
inline char *put_listing(const info_t *record, char *out) {
  out = put_listing_field(out, LISTING_DATE_LABEL, record->date);
  out = put_listing_field(out, LISTING_NAME_LABEL, record->name);
  out = put_listing_field(out, LISTING_AGE_LABEL, record->age);
  out = put_listing_field(out, LISTING_OCCUPATION_LABEL, record->occupation);
  memcpy(out, LISTING_END, sizeof LISTING_END - 1);
  return out + sizeof LISTING_END - 1;
}

#endif
