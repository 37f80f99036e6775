// Reading list files: the one block reader that both programs use, the
// checks of counts and records, and the texts of their faults. Faults are
// found from the bytes read, never from the size the system reports, so a
// pipe, a device, a file of /proc and standard input that starts part way
// into a file are all read by one rule.
#ifndef RECORDS_LIST_READ_H
#define RECORDS_LIST_READ_H

#include <cstddef>
#include <cstdint>

#include "list_layout.h"
#include "message.h"

/* ===== Faults =========================================================== */

// What can be wrong with a list file.
enum list_fault_kind {
  LIST_SOUND,           // nothing
  LIST_UNREADABLE,      // the system could not read it
  LIST_NO_COUNT,        // shorter than the count
  LIST_NEGATIVE_COUNT,  // the count is below 0
  LIST_TRUNCATED,       // fewer bytes than the count needs
  LIST_TRAILING,        // bytes behind the last record
  LIST_UNTERMINATED,    // a field without its zero terminator
  LIST_MISALIGNED,      // in salvage: records start again past where they should
};

// A fault found in a list file, with what its message needs.
struct list_fault {
  list_fault_kind kind;
  int error;          // LIST_UNREADABLE: the system's error number
  long count;         // the record count that the file holds
  long record;        // the record at fault, from 1
  long offset;        // byte offset of the fault
  long size;          // the file's size; -1 for a stream of unknown size
  const char *field;  // LIST_UNTERMINATED: the field's name
};

// Checks a stored count. Returns false, with fault set, when it is negative.
bool check_list_count(int16_t count, list_fault *fault);

// Checks the size of a list file holding count records. Returns false, with
// fault set (truncated or trailing bytes), unless it is 2 + 133 x count.
bool check_list_size(long count, long size, list_fault *fault);

// Checks record number index (from 0). Returns false, with fault set, when
// one of its fields has no zero terminator.
bool check_list_record(const info_t *record, long index, list_fault *fault);

// True when each field of record has its terminator and only zero bytes
// after it, as in every record that either program writes (a record is
// cleared before it is filled). Sound records that fail it were written
// by other programs, or are not where records should be.
bool list_record_tails_clear(const info_t *record);

// Adds to text the message for fault, as both programs give it after the
// file's name.
void describe_list_fault(const list_fault *fault, message_text *text);

/* ===== The block reader ================================================= */

// Bytes that salvage holds from the record it looks at on, where the file
// has them: the record, the places within a record after it where records
// may start again, and the record that confirms each, past a zero-filled
// one. It looks at these and no more, however many more the buffer holds,
// so that how the bytes arrive (in one read, or in a pipe's pieces)
// changes nothing that it takes.
const size_t LIST_SALVAGE_HOLD = 4 * sizeof(info_t);

// A record that salvage holds back until the end of the file settles
// whether a zero-filled one is an empty record or zeros put in, and where
// a tie lies.
struct list_held_record {
  info_t record;
  long offset;   // where it lies in the file
  bool zero;     // it is all zero
  bool suspect;  // zero, and next to a break
  bool passed;   // settled as zeros passed over
  bool break_follows;  // zero, and a break starts where it ends
  long break_before;   // bytes passed over just before it, where the alignment broke there
  long tie;            // where the file turns out shorter than its count, the bytes of it that lie before the record
                       // it holds the start of; 0 for none
};

// A list file being read in blocks of whole records, checked one at a time
// where they lie. Plainly it takes the records that the count says and
// stops at the first fault: a cut record, an unsound one, one byte past the
// last (a stream is never read further, as it may be endless). In salvage
// it takes every sound whole record after the count, whatever the count
// says, passes over the unsound ones, and reads to the end. Where bytes
// were lost or put in between records, the records that follow are not
// where the count's layout puts them: a block there whose tails are not
// clear, followed within a record by a place where records with clear
// tails start, shows it, and salvage passes over the bytes to that place.
// Of the places where records could start again, one confirmed by the
// record after it (or by the file's end just behind it) comes first, then
// one whose record has a name: records with few fields filled look whole
// at other shifts, with a name in the date or occupation; of places alike,
// one from which records run on as far as salvage looks. A sound record
// that the record after it does not confirm is looked at in the same way,
// as a stray byte before it leaves it whole but shifted. A run of zero
// bytes the size of a record is an empty record only where the count
// leaves room for it beside the records that are not empty; else it is
// passed over as a break, so that zeros put in make up no record. That is
// known only at the end: from the first such record on, salvage holds the
// records back (in memory, as many as a list holds) until then. So is a
// record whose later fields read as the start of a record confirmed past
// zeros: zeros may have been put in behind it, or, where the file turns
// out shorter than its count, it is what a record that lost bytes left,
// with the start of the next one; the end settles which.
struct list_reader {
  int handle;              // the file read
  bool owned;              // opened by list_open, so closed by list_close
  bool salvage;            // take every sound whole record, whatever the count says
  unsigned char *buffer;   // the caller's room for the blocks read
  size_t capacity;         // its size, at least one record; in salvage at least LIST_SALVAGE_HOLD bytes
  unsigned char *next;     // the bytes read and not yet handed out start here
  size_t held;             // bytes at next
  unsigned long serial;    // of the block last read, unique over all readers
  long left;               // bytes the system reported from the first read on, -1 when not a plain file (messages only)
  long read_to;            // bytes read so far
  long count;              // the stored count, -1 until it is read
  long taken;              // records handed out so far
  long skipped;            // in salvage: unsound records passed over
  long cut;                // in salvage: bytes behind the last whole record, fewer than a record
  long breaks;             // in salvage: places where the records' alignment broke
  long broke_at;           // in salvage: byte offset of the first of them
  long passed;             // in salvage: bytes passed over there, in all
  long unsound_from;       // in salvage: offset of the unsound records passed over last, in a row
  long unsound_run;        // in salvage: how many of them
  bool fault_in_run;       // in salvage: the fault told is the first of them
  bool after_break;        // in salvage: the alignment broke just before the next record
  long break_bytes;        // in salvage: and how many bytes were passed over there
  list_held_record *held_back_records;  // in salvage: from the first zero-filled record or tie on, till the end (heap)
  long held_back;          // in salvage: how many
  long held_back_room;     // in salvage: how many fit
  long handing_out;        // in salvage: the next of them to hand out once settled; -1 before
  bool from_block;         // the record handed out last lies in the buffer, not among those held back
  long taken_at;           // in salvage: byte offset of the record handed out last
  bool drained;            // the end of the file has been read
  bool ended;              // reading is over: at the end, at a fault, or at a read error
  long stopped_at;         // once ended: the byte offset where reading stopped
  list_fault fault;        // the first fault found; LIST_SOUND while none
  list_fault unsound;      // the fault of the record last found unsound
  void (*watch)(void *context, const unsigned char *bytes, size_t count);  // gets every byte read; may be null
  void *watch_context;
};

// Starts reading the list file behind handle, which has been read from
// nowhere or from the start (standard input may start part way into a
// file) into blocks of buffer (capacity bytes), and reads its count.
// owned makes list_close close handle.
void list_start(list_reader *reader, int handle, bool owned, unsigned char *buffer, size_t capacity, bool salvage);

// As list_start, handing every byte read from handle, in order, to watch
// with context as it comes, so that what was read can be told from what
// the file holds later.
void list_start_watched(list_reader *reader, int handle, bool owned, unsigned char *buffer, size_t capacity,
                        bool salvage, void (*watch)(void *context, const unsigned char *bytes, size_t count),
                        void *context);

// Opens path, without waiting for a named pipe's writer, and starts
// reading it as list_start does. Returns 0, or the error number when it
// cannot be opened (FILE_NO_WRITER: a named pipe that no process writes
// to; reader then holds nothing to close).
int list_open(list_reader *reader, const char *path, unsigned char *buffer, size_t capacity, bool salvage);

// Holds a whole record at reader->next, reading more, or ends the
// reading. For list_next_record only.
bool list_hold_record(list_reader *reader);

// Takes the unsound record just passed: it ends the reading. For
// list_next_record only.
void list_pass_unsound(list_reader *reader);

// list_next_record in salvage. For list_next_record only.
info_t *list_next_salvaged(list_reader *reader);

// The next sound record, or null once reading has ended (reader->fault
// then tells why, LIST_SOUND at a sound end). It stays where it lies in
// the buffer, and may be changed there, until the next call; the bytes of
// the buffer behind it up to reader->next + reader->held were read too
// when reader->from_block (else salvage hands it out from the records it
// held back); in salvage reader->taken_at tells where it lies in the file.
inline info_t *list_next_record(list_reader *reader) {
  if (reader->salvage) return list_next_salvaged(reader);
  if (reader->held < sizeof(info_t) && !list_hold_record(reader)) return nullptr;
  info_t *record = reinterpret_cast<info_t *>(reader->next);
  const bool sound = check_list_record(record, reader->taken, &reader->unsound);
  reader->next += sizeof(info_t);
  reader->held -= sizeof(info_t);
  if (sound) {
    reader->taken++;
    return record;
  }
  list_pass_unsound(reader);
  return nullptr;
}

// Closes the file when list_open opened it. Returns 0 or the system's
// error number.
int list_close(list_reader *reader);

/* ===== Whole lists ====================================================== */

// Reads the whole list file filename, checking all of it, and appends its
// records to list, which is empty, in file order. Returns true; or false,
// with fault set and list still empty, when the file cannot be read or is
// not a sound list file (a missing file is LIST_UNREADABLE with ENOENT;
// exhausted memory is LIST_UNREADABLE with ENOMEM). The name says what it
// does to a file; the program's r command is read_dat.
bool read_list(const char *filename, head_t_ptr list, list_fault *fault);

#endif
