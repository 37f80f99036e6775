// The record list, its save's entry point, and the list file reader.
#include "dlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

/* ===== The program's list =============================================== */

head_t header;

/* ===== Operations ======================================================= */

head_t_ptr create() {
  head_t_ptr nhead = static_cast<head_t_ptr>(platform_alloc(sizeof(head_t)));
  if (nhead == nullptr) return nullptr;
  nhead->length = 0;
  nhead->last = nullptr;
  nhead->first = nullptr;
  nhead->header = nullptr;  // a copy of the head never carries garbage
  return nhead;
}

node_t *inst_node(info_t *val, node_t *ptr) {
  node_t *nnode = static_cast<node_t *>(platform_alloc(sizeof(node_t)));
  if (nnode == nullptr) return nullptr;
  nnode->item = val;
  nnode->next = ptr;
  return nnode;
}

int16_t insert(info_t *data, head_t_ptr list) {
  if (list->length >= LIST_CAPACITY) return 0;
  node_t *nnode = inst_node(data, list->first);
  if (nnode == nullptr) return 0;
  list->first = nnode;
  if (list->length == 0) list->last = nnode;
  list->length++;
  return 1;
}

int16_t append(info_t *data, head_t_ptr list) {
  if (list->length >= LIST_CAPACITY) return 0;
  node_t *nnode = inst_node(data, nullptr);
  if (nnode == nullptr) return 0;
  if (list->length != 0)
    list->last->next = nnode;
  else
    list->first = nnode;
  list->last = nnode;
  list->length++;
  return 1;
}

void release(head_t_ptr list) {
  node_t *node = list->first;
  for (int16_t counter = 0; counter < list->length; counter++) {
    node_t *next = node->next;
    platform_release(node->item);
    platform_release(node);
    node = next;
  }
  *list = head_t{};
}

/* ===== Saving the program's list ======================================== */

save_result write_list(const char *filename, list_origin *origins, size_t origin_count, save_recovery *recovery) {
  return save_list(&header, filename, origins, origin_count, recovery);
}

/* ===== Reading list files ============================================== */

long list_record_offset(long index) {
  return static_cast<long>(LIST_FILE_COUNT_SIZE) + static_cast<long>(sizeof(info_t)) * index;
}

bool check_list_count(int16_t count, list_fault *fault) {
  if (count >= 0) return true;
  *fault = list_fault{LIST_NEGATIVE_COUNT, 0, count, 0, 0, -1, nullptr};
  return false;
}

bool check_list_size(long count, long size, list_fault *fault) {
  const long expected = list_record_offset(count);
  if (size == expected) return true;
  if (size < expected) {
    const long whole = (size - list_record_offset(0)) / static_cast<long>(sizeof(info_t));
    *fault = list_fault{LIST_TRUNCATED, 0, count, whole + 1, size, size, nullptr};
  } else {
    *fault = list_fault{LIST_TRAILING, 0, count, count, expected, size, nullptr};
  }
  return false;
}

// True when the last byte of every field of record is zero, as in every
// record that the program saves (it clears a record before filling it):
// then four loads show that every field is terminated.
static bool all_tails_cleared(const info_t *record) {
  const char *bytes = reinterpret_cast<const char *>(record);
  bool cleared = true;
#pragma GCC unroll 4
  for (const info_field &field : INFO_FIELDS) cleared &= bytes[field.offset + field.size - 1] == '\0';
  return cleared;
}

// Records that the program saved settle at the first test; others, and the
// fault when there is one, are looked at field by field.
bool check_list_record(const info_t *record, long index, list_fault *fault) {
  if (all_tails_cleared(record)) return true;
  const char *bytes = reinterpret_cast<const char *>(record);
  for (const info_field &field : INFO_FIELDS) {
    if (memchr(bytes + field.offset, '\0', field.size) != nullptr) continue;
    *fault = list_fault{LIST_UNTERMINATED, 0, -1, index + 1, list_record_offset(index) + static_cast<long>(field.offset),
                        -1, field.label};
    return false;
  }
  return true;
}

// "1 record", "2 records".
static const char *plural(long n, const char *one, const char *many) { return n == 1 ? one : many; }

void describe_list_fault(const list_fault *fault, char *text, size_t size) {
  switch (fault->kind) {
    case LIST_SOUND:
      snprintf(text, size, "sound");
      break;
    case LIST_UNREADABLE:
      snprintf(text, size, "cannot read: %s", file_error_text(fault->error));
      break;
    case LIST_NO_COUNT:
      snprintf(text, size, "shorter than 2 bytes: no record count");
      break;
    case LIST_NEGATIVE_COUNT:
      snprintf(text, size, "negative record count %ld at byte offset 0", fault->count);
      break;
    case LIST_TRUNCATED: {
      const long whole = fault->record - 1;
      char there[64];
      if (whole == 0)
        snprintf(there, sizeof there, "no whole record is there");
      else
        snprintf(there, sizeof there, "only %ld whole %s there", whole, plural(whole, "record is", "records are"));
      if (fault->offset == list_record_offset(whole))
        snprintf(text, size, "truncated: the count says %ld %s, but %s; the file ends at byte offset %ld, before record %ld",
                 fault->count, plural(fault->count, "record", "records"), there, fault->offset, fault->record);
      else
        snprintf(text, size, "truncated: the count says %ld %s, but %s; record %ld is cut at byte offset %ld",
                 fault->count, plural(fault->count, "record", "records"), there, fault->record, fault->offset);
      break;
    }
    case LIST_TRAILING: {
      char after[64];
      if (fault->count == 0)
        snprintf(after, sizeof after, "the record count");
      else
        snprintf(after, sizeof after, "record %ld", fault->count);
      if (fault->size < 0) {
        snprintf(text, size, "more bytes after %s, at byte offset %ld", after, fault->offset);
      } else {
        const long trailing = fault->size - fault->offset;
        snprintf(text, size, "%ld trailing %s after %s, at byte offset %ld", trailing, plural(trailing, "byte", "bytes"),
                 after, fault->offset);
      }
      break;
    }
    case LIST_UNTERMINATED:
      snprintf(text, size, "record %ld: the %s field has no zero terminator (byte offset %ld)", fault->record,
               fault->field, fault->offset);
      break;
  }
}

// Reads from handle until buffer holds size bytes or the file ends.
// Returns 0 or the system's error number; *got tells how many came.
static int read_fully(int handle, unsigned char *buffer, size_t size, size_t *got) {
  *got = 0;
  while (*got < size) {
    size_t count;
    int error = file_read(handle, buffer + *got, size - *got, &count);
    if (error != 0) return error;
    if (count == 0) break;
    *got += count;
  }
  return 0;
}

// Reads the records of the open list file handle, whose size is size (-1
// when unknown), into list. Returns false with fault set on any fault; the
// records read so far are then still in list.
static bool read_records(int handle, long size, head_t_ptr list, list_fault *fault) {
  unsigned char count_bytes[LIST_FILE_COUNT_SIZE];
  size_t got;
  int error = read_fully(handle, count_bytes, sizeof count_bytes, &got);
  if (error == 0 && got < sizeof count_bytes) {
    *fault = list_fault{LIST_NO_COUNT, 0, -1, 0, 0, size, nullptr};
    return false;
  }
  const int16_t count = error == 0 ? decode_count(count_bytes) : 0;
  if (error == 0 && !check_list_count(count, fault)) return false;
  if (error == 0 && size >= 0 && !check_list_size(count, size, fault)) return false;

  // Whole blocks of records at a time: few system calls, no copy of the list.
  unsigned char block[RECORDS_PER_WRITE * sizeof(info_t)];
  for (long index = 0; error == 0 && index < count;) {
    const long wanted = count - index < RECORDS_PER_WRITE ? count - index : RECORDS_PER_WRITE;
    error = read_fully(handle, block, static_cast<size_t>(wanted) * sizeof(info_t), &got);
    if (error != 0) break;
    const long whole = static_cast<long>(got / sizeof(info_t));
    for (long i = 0; i < whole; i++, index++) {
      const info_t *record = reinterpret_cast<const info_t *>(block + static_cast<size_t>(i) * sizeof(info_t));
      if (!check_list_record(record, index, fault)) return false;
      info_t *copy = static_cast<info_t *>(platform_alloc(sizeof(info_t)));
      if (copy == nullptr || append(copy, list) == 0) {
        platform_release(copy);
        error = ENOMEM;
        break;
      }
      memcpy(copy, record, sizeof(info_t));
    }
    if (error == 0 && whole < wanted) {  // the file changed under us, or a stream
      check_list_size(count, list_record_offset(index) + static_cast<long>(got % sizeof(info_t)), fault);
      return false;
    }
  }
  if (error == 0 && size < 0) {  // a stream: nothing may follow the last record
    unsigned char extra;
    error = read_fully(handle, &extra, 1, &got);
    if (error == 0 && got > 0) {
      *fault = list_fault{LIST_TRAILING, 0, count, count, list_record_offset(count), -1, nullptr};
      return false;
    }
  }
  if (error != 0) {
    *fault = list_fault{LIST_UNREADABLE, error, -1, 0, 0, size, nullptr};
    return false;
  }
  return true;
}

bool read_list(const char *filename, head_t_ptr list, list_fault *fault) {
  *fault = list_fault{LIST_SOUND, 0, -1, 0, 0, -1, nullptr};
  int handle;
  int error = file_open_read(filename, &handle);
  long size = -1;
  if (error == 0) {
    error = file_size(handle, &size);
    if (error != 0) file_close(handle);
  }
  if (error != 0) {
    *fault = list_fault{LIST_UNREADABLE, error, -1, 0, 0, -1, nullptr};
    return false;
  }
  bool sound = read_records(handle, size, list, fault);
  int close_error = file_close(handle);
  if (sound && close_error != 0) {
    *fault = list_fault{LIST_UNREADABLE, close_error, -1, 0, 0, size, nullptr};
    sound = false;
  }
  if (!sound) release(list);
  return sound;
}

