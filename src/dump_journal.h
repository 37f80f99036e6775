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
struct journal_input {
  info_t *records;      // every whole record before the first bad block (heap)
  long count;           // how many
  long room;            // how many fit
  long next;            // the next to hand out
  journal_reading reading;  // what its reader found, its header among it
  long taken_by;        // blocks telling that a run took it over
  journal_block last_taken;  // the last of them
  long saved;           // records that the last save begun holds; -1 when none was begun
  unsigned version;     // not 0: a journal of that other version, not read
  bool damaged;         // its header, or a block before its end, is bad: it is not read whole
  bool past_more;       // more bytes past those read than can be counted
  long cut;             // bytes at the end too few for a block (a write cut short)
  int error;            // a read error, or ENOMEM: nothing is handed out
};

// Reads on to its end the journal whose reading list has begun, after
// list_hold_record, its first bytes in start; every byte goes to start's
// watch. Fills *journal; false when it could not be read (journal->error).
bool read_journal(list_reader *list, const input_start *start, journal_input *journal);

// Tells on standard error that name was read as a journal, whose run,
// and what it did not hold whole.
void tell_journal(const char *name, const journal_input *journal);

// Gives back what read_journal took.
void free_journal(journal_input *journal);

#endif
