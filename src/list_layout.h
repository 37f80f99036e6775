// The record, the list's node and head, and the list file's layout: what
// the list (dlist.h), the list file's reader (list_read.h) and its writer
// (list_save.h) share, so that none of them needs another for its types.
#ifndef RECORDS_LIST_LAYOUT_H
#define RECORDS_LIST_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Records moved by one write of a list file: enough to keep system calls
// few, small enough for the stack. (The reader's block is its own,
// READ_LIST_RECORDS in list_read.cpp.)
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

/* ===== The fields ====================================================== */

// One field of a record: where it lies and how each part of both programs
// names it. The table below is the one place that knows there are four.
struct info_field {
  const char *label;          // its name, lower case: its CSV and TSV column, its JSON key, what options take
  size_t offset;              // where it starts in the record
  size_t size;                // its size, terminator included
  const char *question;       // what record entry prints to ask for it
  const char *line_label;     // what a record's line puts in front of it
};

// Fields of a record.
const size_t FIELD_COUNT = 4;

// The fields in the order a record holds them.
inline constexpr info_field INFO_FIELDS[FIELD_COUNT] = {
    {"name", offsetof(info_t, name), sizeof(info_t::name), "\nEnter name:  ", "\nName:  "},
    {"age", offsetof(info_t, age), sizeof(info_t::age), "\nEnter age:  ", "\nAge:  "},
    {"occupation", offsetof(info_t, occupation), sizeof(info_t::occupation), "\nEnter Occupation:  ",
     "\nOccupation:  "},
    {"date", offsetof(info_t, date), sizeof(info_t::date), "\nEnter Date:  ", "\nDate:  "},
};

// The fields in the order they are asked for, which is also the order of
// CSV, TSV and JSON columns and of every list of them in a text.
inline constexpr const info_field *ASKED_FIELDS[FIELD_COUNT] = {&INFO_FIELDS[0], &INFO_FIELDS[1], &INFO_FIELDS[3],
                                                                &INFO_FIELDS[2]};

// The fields in the order a record's lines show them.
inline constexpr const info_field *LISTED_FIELDS[FIELD_COUNT] = {&INFO_FIELDS[3], &INFO_FIELDS[0], &INFO_FIELDS[1],
                                                                 &INFO_FIELDS[2]};

// The field called name (as a label), or null when there is none.
inline const info_field *find_field(const char *name) {
  for (const info_field &field : INFO_FIELDS)
    if (strcmp(field.label, name) == 0) return &field;
  return nullptr;
}

// The fields' labels as texts list them, in the asked order: for string
// literals (help texts, messages), checked against the table below.
#define FIELD_LABELS "name, age, date, occupation"
#define FIELD_LABELS_WITH_AND "name, age, date and occupation"

// True when text is the asked fields' labels joined by separator, the
// last by last_separator.
constexpr bool lists_field_labels(const char *text, const char *separator, const char *last_separator) {
  for (size_t i = 0; i < FIELD_COUNT; i++) {
    if (i > 0)
      for (const char *s = i + 1 == FIELD_COUNT ? last_separator : separator; *s != '\0'; s++)
        if (*text++ != *s) return false;
    for (const char *c = ASKED_FIELDS[i]->label; *c != '\0'; c++)
      if (*text++ != *c) return false;
  }
  return *text == '\0';
}
static_assert(lists_field_labels(FIELD_LABELS, ", ", ", "), "FIELD_LABELS lists the fields");
static_assert(lists_field_labels(FIELD_LABELS_WITH_AND, ", ", " and "), "FIELD_LABELS_WITH_AND lists the fields");

#endif
