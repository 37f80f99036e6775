// Reading records from tables: CSV as spreadsheets write it (a byte-order
// mark, UTF-16 with its mark, any case and order of the header names,
// empty columns beside them, comma, semicolon or tab between fields or a
// first line sep=X, quoted line breaks, LF, CRLF or CR line ends) and TSV as
// records-dump --tsv writes it (tabs, no quotes, \t \n \r \\ escapes).
// Memory stays the same whatever the input.
#ifndef RECORDS_CSV_READ_H
#define RECORDS_CSV_READ_H

#include "list_layout.h"

// An open CSV input: what has been read of it and where.
struct csv_reader;

// How a table without a byte-order mark is read.
enum csv_encoding {
  CSV_GUESS,         // CSV: UTF-8 where its first 64 KiB are, else in the system's code page
                     // (file_text_code_page; Windows-1252 where it has none), which a notice
                     // names; TSV: as CSV_UTF8
  CSV_UTF8,          // UTF-8: bytes that are not are kept as they are, with a warning
  CSV_WINDOWS_1252,  // Windows-1252 throughout
};

// Starts reading a table, CSV or with tsv TSV, from the open file handle
// (through the platform's files), called name in messages, in encoding
// unless a byte-order mark says UTF-8 or UTF-16, and reads and checks its
// header row. Returns null, with a message, when it cannot be
// read or the header is refused. Messages go through the message room
// (message.h), in the form "PROGRAM: NAME: line L, column C: what went
// wrong".
csv_reader *csv_open(int handle, bool tsv, const char *name, csv_encoding encoding = CSV_GUESS);

// Reads the next row into record. Returns 1 when record is filled, 0 at the
// end of the input, -1 when the row is refused or the input cannot be read
// (a message names the line where the row starts and the column);
// after -1 every call returns -1.
int csv_next(csv_reader *reader, info_t *record);

// Gives back what reader holds; its file is not closed.
void csv_close(csv_reader *reader);

#endif
