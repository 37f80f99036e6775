// The record list: one person's record, a singly linked list of records with
// a counting head, the program's one list and its save (whose rules are in
// list_save.h); list files are read by list_read.h.
#ifndef RECORDS_DLIST_H
#define RECORDS_DLIST_H

#include <cstddef>
#include <cstdint>

#include "list_save.h"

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

/* ===== Saving the program's list ======================================== */

// Saves header to the file filename, by the rules of save_list: the entry
// point of the menu's save and of records-dump's --output.
save_result write_list(const char *filename, list_origin *origins = nullptr, size_t origin_count = 0,
                       save_recovery *recovery = nullptr, void (*on_saved)() = nullptr);

#endif
