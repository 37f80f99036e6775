// The record list: one person's record, a singly linked list of records with
// a counting head, the program's one list, and the writer of the list file.
#ifndef RECORDS_DLIST_H
#define RECORDS_DLIST_H

#include <cstddef>
#include <cstdint>

/* ===== Types ============================================================ */

// One person's record. Its bytes are also a record block of the list file,
// so the field order and sizes must not change.
struct info {
  char name[40];        // zero-terminated, at most 39 bytes of text
  char age[3];          // zero-terminated, at most 2 bytes of text
  char occupation[50];  // zero-terminated, at most 49 bytes of text
  char date[40];        // zero-terminated, at most 39 bytes of text
};
typedef struct info info_t;

static_assert(sizeof(info_t) == 133, "a record block is 133 bytes");
static_assert(offsetof(info_t, name) == 0, "name at 0");
static_assert(offsetof(info_t, age) == 40, "age at 40");
static_assert(offsetof(info_t, occupation) == 43, "occupation at 43");
static_assert(offsetof(info_t, date) == 93, "date at 93");

// One link of a list.
struct node {
  info_t *item;       // the record; owned by the list, not copied
  struct node *next;  // the following node, null behind the last
};
typedef struct node node_t;

// The head of a list.
struct head {
  int16_t length;  // number of nodes
  node_t *first;   // first node, null when empty
  node_t *last;    // last node, null when empty
  char *header;    // unused by the program; null from create
};
typedef struct head head_t;
typedef head_t *head_t_ptr;

// Most records a list holds: the list file counts them in 16 bits.
const int16_t LIST_CAPACITY = INT16_MAX;

/* ===== List file layout ================================================= */

// A list file is the record count, 16-bit little-endian, followed by each
// record's bytes in list order; nothing else.
const size_t LIST_FILE_COUNT_SIZE = 2;

// The count as it is stored.
inline void encode_count(int16_t count, unsigned char bytes[LIST_FILE_COUNT_SIZE]) {
  const uint16_t value = static_cast<uint16_t>(count);
  bytes[0] = static_cast<unsigned char>(value & 0xff);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

// The count that stored bytes hold.
inline int16_t decode_count(const unsigned char bytes[LIST_FILE_COUNT_SIZE]) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

// One field of a record, for code that takes records apart.
struct info_field {
  const char *label;  // the field's name, lower case
  size_t offset;      // where it starts in the record
  size_t size;        // its size, terminator included
};

// The fields in the order a record holds them.
inline constexpr info_field INFO_FIELDS[] = {
    {"name", offsetof(info_t, name), sizeof(info_t::name)},
    {"age", offsetof(info_t, age), sizeof(info_t::age)},
    {"occupation", offsetof(info_t, occupation), sizeof(info_t::occupation)},
    {"date", offsetof(info_t, date), sizeof(info_t::date)},
};

/* ===== The program's list =============================================== */

extern head_t header;

/* ===== Operations ======================================================= */

// A new empty head, or null when no memory can be obtained.
head_t_ptr create();

// A new node holding val and followed by ptr, or null when no memory can be
// obtained.
node_t *inst_node(info_t *val, node_t *ptr);

// Links data in front of list. Returns 1, or 0 (list unchanged) when no node
// could be made or the list is full.
int16_t insert(info_t *data, head_t_ptr list);

// Links data behind the last node of list. Returns 1, or 0 (list unchanged)
// when no node could be made or the list is full.
int16_t append(info_t *data, head_t_ptr list);

// Gives back every node and record of list and empties it. The program
// never calls it (its list lives as long as it runs); records-dump, which
// builds lists of its own, and the tests do.
void release(head_t_ptr list);

// Results of write_list beyond the system's error numbers, all above them:
// saves refused before anything was written.
enum save_refusal {
  SAVE_READ_ONLY = 0x10000,  // the file exists and this process may not write it
  SAVE_NO_READER,            // the file is a named pipe that no process reads
};

// Writes the program's list to the file filename, replacing it only once
// the new content is complete on disk. A file that a new one cannot stand
// in for (one with several names, one whose owner a new file cannot have,
// one in a directory that takes no new names, a device or a pipe) is
// written in place instead. Returns 0; a positive number, the system's
// error number or a save_refusal, when nothing was saved (the old file is
// then as it was, unless it was being written in place); or the error
// number negated when the new file is in place but its directory could not
// be synced. The list in memory is never changed.
int write_list(const char *filename);

// Puts into text (size bytes; 128 more than the name's length hold all of
// it) the message for result, a result of write_list other than 0, about
// the file filename.
void describe_save_failure(int result, const char *filename, char *text, size_t size);

#endif
