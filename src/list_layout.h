// The record, the list's node and head, and the list file's layout: what
// the list (dlist.h), the list file's reader (list_read.h) and its writer
// (list_save.h) share, so that none of them needs another for its types.
#ifndef RECORDS_LIST_LAYOUT_H
#define RECORDS_LIST_LAYOUT_H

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

// Records moved by one read or write of a list file: enough to keep
// system calls few, small enough for the stack.
const int RECORDS_PER_WRITE = 480;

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

// Byte offset of record number index (from 0) in a list file.
inline long list_record_offset(long index) {
  return static_cast<long>(LIST_FILE_COUNT_SIZE) + static_cast<long>(sizeof(info_t)) * index;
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

#endif
