// records-dump's command line: one option table drives both the parsing
// (getopt_long, GNU conventions) and --help.
#ifndef RECORDS_DUMP_OPTIONS_H
#define RECORDS_DUMP_OPTIONS_H

#include <cstddef>
#include <vector>

#include "csv_read.h"
#include "list_layout.h"
#include "dump_format.h"
#include "dump_input.h"
#include "dump_select.h"

// What the command does with the selected records.
enum dump_mode {
  DUMP_SHOW,   // writes them in a format
  DUMP_COUNT,  // prints how many there are
  DUMP_CHECK,  // nothing: only the soundness of each input
  DUMP_WRITE,  // writes them as one list file (--output)
};

// One --set FIELD=VALUE.
struct field_value {
  const info_field *field;  // the field set
  const char *value;        // its new text; fits the field
};

// Everything the command line asks for.
struct dump_options {
  dump_mode mode = DUMP_SHOW;
  dump_format format = DUMP_RECORD_LINES;   // for DUMP_SHOW
  std::vector<dump_input> inputs;      // never empty once parsed
  dump_selection selection;            // which records
  const info_field *columns[FIELD_COUNT] = {};   // -p, for CSV, TSV and JSON
  size_t column_count = 0;             // 0: every field
  const info_field *sort_keys[FIELD_COUNT] = {}; // -S, most significant first
  size_t sort_key_count = 0;           // 0: input order
  bool reverse = false;                // -r
  bool uniq = false;                   // -u
  bool salvage = false;                // --salvage
  bool byte_order_mark = false;        // --bom
  csv_encoding encoding = CSV_GUESS;   // --encoding, for the tables without a byte-order mark
  bool encoding_given = false;         // --encoding was given
  const char *output = nullptr;        // -o LIST, "-" for standard output
  std::vector<field_value> sets;       // --set, applied in order
};

// The exit status of wrong usage, and of a command whose input is its own
// output (as records gives for FILE as its own standard output).
const int USAGE_STATUS = 2;

// Parses the command line into options. Returns -1 when the command is to
// run; otherwise the exit status, once --help or --version has been
// printed (0) or a usage error told on standard error (2).
int parse_dump_options(int argc, char **argv, dump_options *options);

#endif
