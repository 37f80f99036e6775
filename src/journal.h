// The journal: every record typed at a terminal and not yet saved, written
// and synced to disk before the program waits for the next key, so that
// whatever ends the program (a kill that cannot be caught, a crash, a
// power cut) the next start can offer them back.
//
// A journal is a header and then blocks of one size:
//   header: "records journal\x02" (16 bytes), flags (1 byte: 1 a FILE was
//           opened, 2 it existed, 4 its bytes' digest is known), the host
//           name's length (1 byte), the list's name's length (2), the
//           process id (4), the start time (8), FILE's device, inode,
//           size, modification and change times (8 each), the size and
//           SHA-256 of FILE's bytes as that run read them (8 and 32), the
//           host name, the list's name (resolved, absolute) and a CRC-32 of
//           all of it (4);
//   block:  its kind (1 byte), 133 bytes and a CRC-32 of those 134 that
//           goes on from the check of the block before (the header's for
//           the first), so that a block out of its place does not check.
// Kinds: 'r' a record, its 133 bytes as the list file holds them; 's' a
// save of the list is about to be made: the digest of the bytes it writes
// (known, exists, size, SHA-256: 42 bytes), then the first and the end of
// the records before it that it does not hold (4 each; it holds all the
// others); 't' a run took the journal over: the digest of FILE as that
// run read it, its process id (4) and start time (8). The bytes a kind
// leaves unused are zero.
// The last byte of the magic is the format's version (1 to 31). Numbers
// are little-endian. A block cut short at the end is one whose write a
// kill stopped: it is dropped. A whole block whose check fails ends what
// can be read: the whole blocks before it are given, and the ones from it
// on are counted.
#ifndef RECORDS_JOURNAL_H
#define RECORDS_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "list_layout.h"
#include "platform.h"
#include "sha256.h"

// Room for a host name, terminator included.
const size_t JOURNAL_HOST_CAPACITY = 256;

// The run that a journal belongs to.
struct journal_header {
  bool file_given;                  // the run opened a FILE (else it ran without one)
  file_identity_t identity;         // FILE as that run read it (exists false: nothing was there)
  file_digest digest;               // FILE's bytes as that run read them, when known
  unsigned long process;            // its process id
  long long started;                // when it started, in seconds since 1970
  char host[JOURNAL_HOST_CAPACITY]; // the machine it ran on
  char list[FILE_NAME_CAPACITY];    // FILE resolved and absolute, or "" (none, or not known)
};

// Bytes of a header at most, and of one block.
const size_t JOURNAL_MAGIC_SIZE = 16;
const size_t JOURNAL_HEADER_FIXED = JOURNAL_MAGIC_SIZE + 4 + 4 + 8 + 5 * 8 + 8 + SHA256_SIZE;
const size_t JOURNAL_HEADER_MAX = JOURNAL_HEADER_FIXED + 255 + (FILE_NAME_CAPACITY - 1) + 4;
const size_t JOURNAL_BLOCK_SIZE = 1 + sizeof(info_t) + 4;

// What a block is.
enum journal_block_kind {
  JOURNAL_RECORD = 'r',       // a record typed, or taken back into a run
  JOURNAL_SAVE = 's',         // a save about to be made
  JOURNAL_TAKEN_OVER = 't',   // another run took the journal over
};

// One whole block, as read.
struct journal_block {
  journal_block_kind kind;
  info_t record;              // JOURNAL_RECORD
  file_digest digest;         // JOURNAL_SAVE: of the bytes it writes; JOURNAL_TAKEN_OVER: of FILE as read
  long left_from, left_to;    // JOURNAL_SAVE: the records before it that it does not hold; it holds the rest
  unsigned long process;      // JOURNAL_TAKEN_OVER: the run that took it
  long long started;
};

// What reading a journal found.
enum journal_state {
  JOURNAL_WHOLE,    // the header and every block after it are whole
  JOURNAL_TORN,     // the last block was cut short: it is dropped
  JOURNAL_BAD_BLOCK,  // a whole block does not check: those before it are given
  JOURNAL_DAMAGED,  // the header does not check
  JOURNAL_FOREIGN,  // not a journal at all (another program's file)
  JOURNAL_OTHER_VERSION,  // a journal of records in another version of its format
};

// What reading a journal gave besides its blocks.
struct journal_reading {
  journal_state state;
  journal_header header;  // filled for WHOLE, TORN and BAD_BLOCK
  long blocks;            // whole blocks given
  long records;           // of them, records
  long blocks_past;       // from the bad one on (a cut one at the end counted too)
  size_t whole_size;      // bytes of the header and the blocks given
  uint32_t check;         // the check the next block goes on from
};

// The version of the format that the journal in bytes names (the last
// byte of its magic), or 0 when it is too short to name one.
unsigned journal_version(const unsigned char *bytes, size_t size);

// True when bytes are the start of a journal of this version that was cut
// before its header was whole: its run ended before it wrote a record.
bool journal_header_unfinished(const unsigned char *bytes, size_t size);

// Puts run into bytes (JOURNAL_HEADER_MAX of room). Returns the length;
// *check is the check that the first block goes on from.
size_t journal_encode_header(const journal_header *run, unsigned char *bytes, uint32_t *check);

// Puts block into bytes, its check going on from *check, which becomes
// its own.
void journal_encode_block(const journal_block *block, uint32_t *check, unsigned char bytes[JOURNAL_BLOCK_SIZE]);

// Puts record into bytes as a block, as journal_encode_block does.
void journal_encode_record(const info_t *record, uint32_t *check, unsigned char bytes[JOURNAL_BLOCK_SIZE]);

// Reads the journal in bytes into *reading and calls visit with each
// whole block that checks (a record's fields sound too), in order; none
// after a bad one. Returns reading->state.
journal_state journal_read(const unsigned char *bytes, size_t size, journal_reading *reading,
                           void (*visit)(const journal_block *block, void *context), void *context);

// Reads the journal in bytes as journal_read does, calling take with each
// record only; *run is filled as reading->header is.
journal_state journal_parse(const unsigned char *bytes, size_t size, journal_header *run,
                            void (*take)(const info_t *record, void *context), void *context);

// Bytes of a journal that are read at most: a full list's records and as
// many other blocks. Blocks beyond are counted, not read.
const size_t JOURNAL_SIZE_MAX = JOURNAL_HEADER_MAX + 2 * static_cast<size_t>(LIST_CAPACITY) * JOURNAL_BLOCK_SIZE;

/* ===== A journal of this run ========================================== */

// How the writing of one journal of this run stands: one it made, or an
// ended run's that it took over.
struct journal_writer {
  int handle;                          // open journal, or -1
  uint32_t check;                      // the check that the next block goes on from
  long long size;                      // bytes in it that are whole: a failed write is cut back to it
  long records;                        // records in it
  long left_from, left_to;             // of them, those not in this run's list (an ended run's not taken back)
  bool writable;                       // blocks can be added (else it is only held, locked)
  journal_header header;               // what its header says
  char name[FILE_NAME_CAPACITY];       // its name, while open
  bool failed;                         // it could not be written: records are no longer kept in it
};

// Starts writer with no journal yet, for the run described by run.
void journal_start(journal_writer *writer, const journal_header *run);

// Adds record to the journal, making it first at the first name of
// names[0..count) that is free (exclusively, mode 0600, never through a
// link, locked while the run lasts), and with syncing set syncs it to
// disk. Returns 0, or the error of the step that failed; the name tried
// last is then in writer->name.
int journal_add(journal_writer *writer, const info_t *record, const char *const *names, int count, bool syncing);

// Makes the ended run's journal behind handle (open for reading and
// writing, or with writable clear for reading only, and locked) this
// run's: reading is what it holds. Returns 0; the run must then say,
// with journal_taken, which of its records it took.
void journal_take_over(journal_writer *writer, const char *name, int handle, bool writable,
                       const journal_reading *reading);

// Tells a journal taken over, synced, that this run took it with FILE as
// digest says, and that its records from left_from to left_to are not in
// the list; records typed go behind. Returns 0 or the error of the write
// (the journal is held all the same).
int journal_taken(journal_writer *writer, long left_from, long left_to, const file_digest &digest);

// Replaces the journal, by a new file of its header renamed over it, by
// one that holds only its records not in this run's list (left_from to
// left_to), in order: a save holds the others. Returns 0 or the error;
// the old one stays then, as it was.
int journal_keep_left(journal_writer *writer);

// Tells the journal, synced, that a save of bytes with digest is about to
// be made that holds every record of it in this run's list. Returns 0 or
// the error.
int journal_mark_save(journal_writer *writer, const file_digest &digest);

// Syncs to disk what was added without syncing, the journal's name with it.
int journal_sync(journal_writer *writer);

// Closes the journal and, with remove set, removes it: the records in it
// are saved. Returns 0 or the error of the close.
int journal_finish(journal_writer *writer, bool remove);

#endif
