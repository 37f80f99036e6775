// records-dump's reading of a journal given where a list file is (by
// whatever name: it is known by its first bytes): its records go on as a
// list's would, and what it says of its run is told.
#ifndef RECORDS_DUMP_JOURNAL_H
#define RECORDS_DUMP_JOURNAL_H

#include <cstddef>

#include "journal.h"
#include "list_read.h"

// The first bytes of a list input, kept as the list's reader reads them,
// so that a journal is known before any record is handed out.
struct input_start {
  unsigned char bytes[JOURNAL_MAGIC_SIZE];
  size_t size;
  void (*watch)(void *context, const unsigned char *bytes, size_t count);  // gets every byte too; may be null
  void *context;
};

// Keeps the first bytes in the input_start at context, and hands every
// byte on to its watch.
void keep_start(void *context, const unsigned char *bytes, size_t count);

// True while the bytes kept so far are the start of a journal's magic.
bool starts_as_journal(const input_start *start);

// True when the bytes kept are a journal's magic, of any version.
bool is_journal(const input_start *start);

// A journal read whole.
struct journal_read {
  info_t *records;      // every whole record before the first bad block (heap)
  long count;           // how many
  long room;            // how many fit
  long next;            // the next to hand out
  journal_header run;   // what the header says of its run, once read
  bool header_read;     // the header is whole
  unsigned version;     // not 0: a journal of that other version, not read
  bool damaged;         // a bad block (or header) ends it before its end
  long bad_at;          // when damaged: the byte offset of the first bad block
  long past;            // when damaged: blocks past the first bad one, not read
  bool past_more;       // when damaged: more bytes past them than were read
  long cut;             // bytes at the end too few for a block (a write cut short)
  int error;            // a read error, or ENOMEM: nothing is handed out
};

// Reads on to its end the journal whose reading list has begun, after
// list_hold_record, its first bytes in start; every byte goes to start's
// watch. Fills *journal; false when it could not be read (journal->error).
bool read_journal(list_reader *list, const input_start *start, journal_read *journal);

// Tells on standard error that name was read as a journal, whose run,
// and what it did not hold whole.
void tell_journal(const char *name, const journal_read *journal);

// Gives back what read_journal took.
void free_journal(journal_read *journal);

#endif
