// records-dump's output formats: a record's lines as records lists them, CSV, TSV
// and JSON, written record by record through one large buffer.
#ifndef RECORDS_DUMP_FORMAT_H
#define RECORDS_DUMP_FORMAT_H

#include <cstddef>

#include "list_layout.h"

// How records are written.
enum dump_format {
  DUMP_RECORD_LINES,  // each record's labelled lines, as the program lists them, in LISTED_FIELDS' order
  DUMP_CSV,      // RFC 4180 with a header row and CRLF line ends
  DUMP_TSV,      // a header row, tab between fields, \n line ends
  DUMP_JSON,     // one array of objects
};

// Bytes gathered before they go to standard output in one write.
const size_t DUMP_BUFFER_SIZE = 64 * 1024;

// How records are written to standard output, through the platform's
// console. Fill the first five fields (dump_begin sets the others) and
// call dump_begin before anything else. What is written goes out in large
// blocks: call dump_flush before writing anything else to standard
// output, or to a stream that shares its terminal.
struct dump_output {
  dump_format format;             // how records are written
  bool terminal;                  // standard output is a terminal: controls are shown as \xNN
  const info_field *columns[FIELD_COUNT];  // CSV, TSV and JSON columns, in their order, from find_field
  size_t column_count;            // 0: every field, in ASKED_FIELDS' order
  bool byte_order_mark;           // CSV and TSV begin with the UTF-8 byte-order mark, as Excel wants
  long records_written;           // records written so far
  long headings_written;          // "==> name <==" headings written so far
  int error;                      // error number of the first failed write; 0 while all went out
  size_t buffered;                // bytes waiting in buffer
  bool plain_rows;                // CSV or TSV of the default columns, not for a terminal
  char buffer[DUMP_BUFFER_SIZE];  // what is not yet written
};

// Writes what comes before the first record (the CSV and TSV header row,
// the JSON array's opening).
void dump_begin(dump_output *output);

// Writes the heading "==> file_name <==" that record lines from several
// files put before each file's records; nothing in the other formats.
void dump_heading(dump_output *output, const char *file_name);

// Writes one record.
void dump_record(dump_output *output, const info_t &record);

// Bytes that dump_record_with_room may read behind a record (never using them).
const size_t DUMP_ROOM_BEHIND = 64;

// Writes one record as dump_record does, faster, where DUMP_ROOM_BEHIND
// bytes behind it can be read, as in a block of records read from a file.
void dump_record_with_room(dump_output *output, const info_t &record);

// Writes everything gathered so far, so that a message on another stream
// comes after it. Returns false (errno set to output->error) when any
// write so far has failed.
bool dump_flush(dump_output *output);

// Writes what comes after the last record and everything gathered.
// Returns false (errno set to output->error) when the output could not be
// written.
bool dump_end(dump_output *output);

#endif
