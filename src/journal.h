// The journal: every record typed at a terminal and not yet saved, written
// and synced to disk before the program waits for the next key, so that
// whatever ends the program (a kill that cannot be caught, a crash, a
// power cut) the next start can offer them back.
//
// A journal is a header and then one block per record:
//   header: "records journal\x01" (16 bytes), flags (1 byte: 1 a FILE was
//           opened, 2 it existed), the host name's length (1 byte), 2 zero
//           bytes, the process id (4 bytes), the start time (8), FILE's
//           device, inode, size, modification and change times (8 each),
//           the host name, and a CRC-32 of all of it (4);
//   record: the record's 133 bytes as the list file holds them, and a
//           CRC-32 of them that starts from the header's (4).
// The last byte of the magic is the format's version (1 to 31). Numbers
// are little-endian. A block whose check fails, or that is cut short,
// ends the journal: whole blocks before it are kept.
#ifndef RECORDS_JOURNAL_H
#define RECORDS_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "list_layout.h"
#include "platform.h"

// Room for a host name, terminator included.
const size_t JOURNAL_HOST_CAPACITY = 256;

// The run that a journal belongs to.
struct journal_header {
  bool file_given;                  // the run opened a FILE (else it ran without one)
  file_identity_t identity;         // FILE as that run read it (exists false: nothing was there)
  unsigned long process;            // its process id
  long long started;                // when it started, in seconds since 1970
  char host[JOURNAL_HOST_CAPACITY]; // the machine it ran on
};

// Bytes of a header at most, and of one record block.
const size_t JOURNAL_MAGIC_SIZE = 16;
const size_t JOURNAL_HEADER_FIXED = JOURNAL_MAGIC_SIZE + 4 + 4 + 8 + 5 * 8;
const size_t JOURNAL_HEADER_MAX = JOURNAL_HEADER_FIXED + 255 + 4;
const size_t JOURNAL_RECORD_SIZE = sizeof(info_t) + 4;

// What reading a journal found.
enum journal_state {
  JOURNAL_WHOLE,    // the header and every block after it are whole
  JOURNAL_TORN,     // the last block was cut short or does not check: it is dropped
  JOURNAL_DAMAGED,  // the header does not check, or a block before the last does not
  JOURNAL_FOREIGN,  // not a journal at all (another program's file)
  JOURNAL_OTHER_VERSION,  // a journal of records in another version of its format
};

// The version of the format that the journal in bytes names (the last
// byte of its magic), or 0 when it is too short to name one.
unsigned journal_version(const unsigned char *bytes, size_t size);

// Puts run into bytes (JOURNAL_HEADER_MAX of room). Returns the length;
// *check is the check that the records' blocks start from.
size_t journal_encode_header(const journal_header *run, unsigned char *bytes, uint32_t *check);

// Puts record into block, its check started from the header's.
void journal_encode_record(const info_t *record, uint32_t header_check, unsigned char block[JOURNAL_RECORD_SIZE]);

// Reads the journal in bytes: fills *run and calls take with each whole
// record that checks and whose fields are sound, in order. Records after a
// damaged block are not taken. Returns what was found; *run is only
// filled for JOURNAL_WHOLE, JOURNAL_TORN and a damaged block after it.
journal_state journal_parse(const unsigned char *bytes, size_t size, journal_header *run,
                            void (*take)(const info_t *record, void *context), void *context);

// Most bytes a journal of a full list can hold.
const size_t JOURNAL_SIZE_MAX = JOURNAL_HEADER_MAX + static_cast<size_t>(LIST_CAPACITY) * JOURNAL_RECORD_SIZE;

/* ===== The journal of this run ========================================== */

// How the writing of this run's journal stands.
struct journal_writer {
  int handle;                          // open journal, or -1
  uint32_t check;                      // its header's check
  journal_header header;               // what its header says
  char name[FILE_NAME_CAPACITY];       // its name, while open
  bool failed;                         // it could not be written: records are no longer kept in it
};

// Starts writer with no journal yet, for the run described by run.
void journal_start(journal_writer *writer, const journal_header *run);

// Adds record to the journal, making it first at the first name of
// names[0..count) that is free (exclusively, mode 0600, never through a
// link), and with syncing set syncs it to disk. Returns 0, or the error of
// the step that failed; the name tried last is then in writer->name.
int journal_add(journal_writer *writer, const info_t *record, const char *const *names, int count, bool syncing);

// Syncs to disk what was added without syncing, the journal's name with it.
int journal_sync(journal_writer *writer);

// Closes the journal and, with remove set, removes it: the records in it
// are saved. Returns 0 or the error of the close.
int journal_finish(journal_writer *writer, bool remove);

#endif
