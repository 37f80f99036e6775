// records-dump's selection of records: -q, -m, -n, -i and -v.
#ifndef RECORDS_DUMP_SELECT_H
#define RECORDS_DUMP_SELECT_H

#include <string>
#include <vector>

#include "list_layout.h"

// The text of field in record.
inline const char *record_field(const info_t &record, const info_field *field) {
  return reinterpret_cast<const char *>(&record) + field->offset;
}

// Positions first..last (from 1) of -n; last is LONG_MAX for "N-".
struct number_range {
  long first;  // first position taken
  long last;   // last position taken
};

// One -m FIELD=REGEX.
struct field_match {
  const info_field *field;  // the field it looks at
  const char *pattern;      // the expression as given
  void *expression;         // compiled by compile_matches (dump_regex.h); null until then
};

// One -q TEXT, made ready for looking through whole records.
struct quick_text {
  std::string text;  // as given, in lower case under -i
  unsigned char first;  // its first byte, or 0 when it is empty
  unsigned char last;   // its last byte
  size_t rare;          // the place in text of its byte least likely in records, searched for first
};

// Which records are selected. With nothing given, every record is.
struct dump_selection {
  std::vector<const char *> quick;   // -q: each is in some field
  std::vector<quick_text> quick_texts;  // quick, made ready by compile_matches
  std::vector<field_match> matches;  // -m: all must hold
  std::vector<number_range> numbers; // -n: the position is in one of them
  bool ignore_case = false;          // -i, for -q and -m
  bool invert = false;               // -v: the records that do not match
};

// The largest position -n takes: as many records as a list holds.
const long MAX_POSITION = LIST_CAPACITY;

// What reading an -n LIST came to.
enum number_list_result {
  NUMBERS_READ,        // its ranges were added
  NUMBERS_NOT_A_LIST,  // it is not a list of positions from 1
  NUMBERS_TOO_LARGE,   // a position in it is past MAX_POSITION
};

// Adds the ranges of an -n LIST ("3", "1,4-7", "10-") to ranges.
number_list_result parse_number_list(const char *list, std::vector<number_range> *ranges);

// Compiles every -m expression and makes every -q text ready, once -i is
// known; is_selected needs it first. Returns false with the expression and
// the engine's own message in problem when one is not a valid expression.
bool compile_matches(dump_selection *selection, std::string *problem);

// True when the selection takes every record without looking at it.
inline bool selects_every_record(const dump_selection *selection) {
  return selection->numbers.empty() && selection->quick.empty() && selection->matches.empty() && !selection->invert;
}

// True when record, at position (from 1) over all inputs, is selected.
bool is_selected(const dump_selection *selection, const info_t &record, long position);

// Bytes of a list file read in one block, from the record last handed out
// to the end of what the block holds.
struct held_block {
  const unsigned char *end;  // the block's bytes end here
  unsigned long serial;      // tells this block from every other one read
};

// Where each -q text may next be in a block of records: a block is looked
// through once for each text, so records where it cannot be cost one
// comparison each.
struct quick_scan {
  unsigned long serial = 0;                 // of the block searched; 0 for none
  std::vector<const unsigned char *> next;  // for each -q text, where it is next in the block, or its end
  const unsigned char *none_to = nullptr;   // no record ending here or before holds every -q text
};

// is_selected_in_block for a record that the scan does not settle.
bool is_selected_after_scan(const dump_selection *selection, quick_scan *scan, const info_t &record,
                            const held_block &block, long position);

// As is_selected, for a record that lies in block (with the bytes behind it
// up to block.end); scan carries what is known of the block from one
// record to the next, so that a record before the next place of a -q text
// costs one comparison.
inline bool is_selected_in_block(const dump_selection *selection, quick_scan *scan, const info_t &record,
                                 const held_block &block, long position) {
  if (scan->serial == block.serial && reinterpret_cast<const unsigned char *>(&record + 1) <= scan->none_to)
    return selection->invert;
  return is_selected_after_scan(selection, scan, record, block, position);
}

// Frees the compiled expressions.
void free_selection(dump_selection *selection);

#endif
