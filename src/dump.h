// records-dump: reading, checking and exporting list files, and making a
// list file from CSV.
#ifndef RECORDS_DUMP_H
#define RECORDS_DUMP_H

#include <cstdio>

// How the records of list files are shown.
enum dump_format {
  DUMP_LISTING,  // as the program lists them
  DUMP_CSV,      // RFC 4180, with a header row
  DUMP_JSON,     // one array of objects
  DUMP_CHECK,    // nothing: only the soundness of each file
};

// Where and how records are written, across several files.
struct dump_output {
  FILE *out;             // records go here
  FILE *err;             // messages go here
  dump_format format;    // how records are written
  bool terminal;         // out is a terminal: control bytes are escaped
  bool headings;         // each file's listing is headed by its name
  long files_listed;     // files read so far
  long records_written;  // records written so far, over all files
};

// Writes what comes before the first file's records (the CSV header row,
// the JSON array's opening).
void dump_begin(dump_output *output);

// Writes what comes after the last file's records.
void dump_end(dump_output *output);

// Reads the list file in, called name in messages, and writes its records
// to output as far as they can be read soundly, one at a time. Returns
// true when the file is sound; otherwise a message on output->err names
// the file, the record and the byte offset of the fault.
bool dump_list(FILE *in, const char *name, dump_output *output);

// Reads CSV with the header row name,age,date,occupation from csv, called
// csv_name in messages, and saves its rows as the list file list_name,
// replacing it safely. Nothing is written when any row is refused. Returns
// true when the list file was written.
bool list_from_csv(FILE *csv, const char *csv_name, const char *list_name, FILE *err);

#endif
