// records-dump's inputs: list files, read in large blocks and checked record
// by record in place, and --from-csv and --from-tsv tables, through one
// interface.
#ifndef RECORDS_DUMP_INPUT_H
#define RECORDS_DUMP_INPUT_H

#include "csv_read.h"
#include "list_layout.h"
#include "dump_journal.h"
#include "dump_select.h"
#include "list_read.h"

// What an input holds.
enum input_kind {
  INPUT_LIST,  // a list file
  INPUT_CSV,   // a --from-csv table
  INPUT_TSV,   // a --from-tsv table
  INPUT_JOURNAL,  // a list file's place that holds a journal, known by its first bytes
};

// One input, in the order of the command line.
struct dump_input {
  const char *name;  // the file name; "-" is standard input
  input_kind kind;   // what it holds
};

// How far an input can be trusted.
enum input_state {
  INPUT_SOUND,    // every byte read so far is right
  INPUT_UNSOUND,  // a list file with a fault: its records before the fault (all its sound ones, in salvage) read soundly
  INPUT_REFUSED,  // cannot be opened or read, or a table's row or header is refused
};

// Whole records that one read of a list file takes at most: about 128 KiB,
// so that a read moves as much as cat's do.
const size_t INPUT_BLOCK_RECORDS = 985;

// One input being read, one record at a time, in bounded memory.
struct input_source {
  const char *name;     // as given; "-" is standard input
  input_kind kind;      // a list file, or a CSV or TSV table
  int handle;           // a table's, while it is read
  bool owned;           // handle was opened here (it is not standard input)
  csv_reader *reader;   // for a table once its header row is read
  info_t table_record;  // the record a table's row last made
  list_reader list;     // for a list file
  input_state state;    // what has been found so far
  bool fault_pending;   // a list file's fault has not been told yet
  long taken;           // a table's records handed out so far (a list file's are list.taken)
  input_start start;    // a list file's first bytes, by which a journal is known
  journal_input journal; // for a journal
};

// Opens input into source and, for a list file, reads its count; with
// salvage, a list file's sound records are taken whatever its count says;
// a table without a byte-order mark is read in encoding.
// Returns false, with a message, when the file cannot be opened.
// watch, when given, gets every byte read from a list file, with context.
bool open_input(const dump_input &input, bool salvage, csv_encoding encoding, input_source *source,
                void (*watch)(void *context, const unsigned char *bytes, size_t count) = nullptr,
                void *context = nullptr);

// Notes how a list file's reading ended. For next_record only.
void settle_list(input_source *source);

// next_record for a journal.
info_t *next_journal_record(input_source *source);

// The next record, or null at the end or at the first fault
// (source->state then tells which). The record stays where it is until the
// next call, and may be changed there; when it comes from a list file,
// DUMP_ROOM_BEHIND bytes behind it can be read.
inline info_t *next_record(input_source *source) {
  if (source->state != INPUT_SOUND) return nullptr;
  if (source->kind == INPUT_JOURNAL) return next_journal_record(source);
  if (source->kind == INPUT_LIST) {
    info_t *record = list_next_record(&source->list);
    if (record == nullptr) settle_list(source);
    return record;
  }
  int result = csv_next(source->reader, &source->table_record);
  if (result < 0) source->state = INPUT_REFUSED;
  if (result <= 0) return nullptr;
  source->taken++;
  return &source->table_record;
}

// The block of a list file that holds the record next_record handed out
// last, with the bytes read behind it.
inline held_block block_held(const input_source *source) {
  return held_block{source->list.next + source->list.held, source->list.serial};
}

// Tells the fault found and not yet told, if any, on standard error.
void tell_fault(input_source *source);

// Tells on standard error what salvage took from an unsound list file:
// how many records, what the count said, how many unsound ones were
// passed over, where the records' alignment broke and how many bytes were
// passed over there, and where and why reading stopped.
void tell_salvage(const input_source *source);

// Closes what source opened (standard input stays open). Returns false,
// with a message, when that fails.
bool close_input(input_source *source);

#endif
