// records-dump's inputs: list files, read in large blocks and checked record
// by record in place, and --from-csv tables, through one interface.
#ifndef RECORDS_DUMP_INPUT_H
#define RECORDS_DUMP_INPUT_H

#include <cstdio>
#include <string>

#include "csv_read.h"
#include "dlist.h"
#include "dump_options.h"

// How far an input can be trusted.
enum input_state {
  INPUT_SOUND,    // every byte read so far is right
  INPUT_UNSOUND,  // a list file with a fault: its records before the fault read soundly
  INPUT_REFUSED,  // cannot be opened or read, or a CSV row or header is refused
};

// Whole records that one read of a list file takes at most: about 128 KiB,
// so that a read moves as much as cat's do.
const size_t INPUT_BLOCK_RECORDS = 985;

// One input being read, one record at a time, in bounded memory.
struct input_source {
  const char *name;     // as given; "-" is standard input
  std::string shown;    // name as messages show it; the CSV reader keeps it
  bool csv;             // a CSV table rather than a list file
  FILE *file;           // open while reading; a list file is read through its descriptor, never through the stream
  csv_reader *reader;   // for a CSV table once its header row is read
  info_t csv_record;    // the record a CSV row last made
  unsigned char *block; // a list file's bytes read and not yet handed out start here
  size_t held;          // bytes at block
  long read_to;         // byte offset in a list file up to which it has been read
  input_state state;    // what has been found so far
  list_fault fault;     // a list file's fault, when state is INPUT_UNSOUND
  bool fault_pending;   // fault has not been told yet
  bool size_wrong;      // a plain list file's size does not match its count
  long count;           // a list file's stored record count
  long size;            // a list file's size, or -1 for a stream
  long taken;           // records handed out so far
  long stopped_at;      // byte offset where a list file's reading stopped
  unsigned long serial; // of the block last read, unique over all inputs
};

// Opens input into source and, for a list file, reads and checks its count
// (and its size, when that can be known). Returns false, with a message,
// when the file cannot be opened.
bool open_input(const dump_input &input, input_source *source);

// The next record, or null at the end or at the first fault
// (source->state then tells which). The record stays where it is until the
// next call, and may be changed there; when it comes from a list file,
// DUMP_ROOM_BEHIND bytes behind it can be read.
info_t *next_record(input_source *source);

// The block of a list file that holds the record next_record handed out
// last, with the bytes read behind it.
inline held_block block_held(const input_source *source) {
  return held_block{source->block + source->held, source->serial};
}

// Tells the fault found and not yet told, if any, on standard error.
void tell_fault(input_source *source);

// Closes what source opened (standard input stays open).
void close_input(input_source *source);

#endif
