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

// Starts reading a table, CSV or with tsv TSV, from the open file handle
// (through the platform's files), called name in messages, and reads and
// checks its header row. Returns null, with a message, when it cannot be
// read or the header is refused. Messages go through the message room
// (message.h), in the form "PROGRAM: NAME: line L, column C: what went
// wrong".
csv_reader *csv_open(int handle, bool tsv, const char *name);

// Reads the next row into record. Returns 1 when record is filled, 0 at the
// end of the input, -1 when the row is refused or the input cannot be read
// (a message names the line where the row starts and the column);
// after -1 every call returns -1.
int csv_next(csv_reader *reader, info_t *record);

// Gives back what reader holds; its file is not closed.
void csv_close(csv_reader *reader);

#endif
