// The record list and the list file writer.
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

/* ===== List file ======================================================== */

// Records gathered per write: enough to keep system calls few, small
// enough for the stack.
const int RECORDS_PER_WRITE = 480;

// Writes the count and every record of header to handle, in list order.
// Returns 0 or the error of the first write that failed.
static int write_records(int handle) {
  unsigned char block[LIST_FILE_COUNT_SIZE + RECORDS_PER_WRITE * sizeof(info_t)];
  encode_count(header.length, block);
  size_t used = LIST_FILE_COUNT_SIZE;

  int error = 0;
  node_t *tmp = header.first;
  for (int16_t counter = 0; counter < header.length && error == 0; counter++) {
    if (used + sizeof(info_t) > sizeof block) {
      error = file_write(handle, block, used);
      used = 0;
    }
    memcpy(block + used, header.first->item, sizeof(info_t));
    used += sizeof(info_t);
    header.first = header.first->next;
  }
  header.first = tmp;
  if (error == 0) error = file_write(handle, block, used);
  return error;
}

// Writes the list straight into something that is not a plain file (a
// device or a pipe), which cannot be replaced by renaming.
static int write_in_place(const char *path) {
  int handle;
  int error = file_open_existing(path, &handle);
  if (error != 0) return error;
  error = write_records(handle);
  int close_error = file_close(handle);
  return error != 0 ? error : close_error;
}

// Builds in temporary the name template of a new file in the directory of
// path. Returns false when it would not fit.
static bool temporary_template(const char *path, char *temporary, size_t capacity) {
  static const char NAME[] = ".records-XXXXXX";
  const char *slash = strrchr(path, '/');
  size_t directory_length = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  if (directory_length + sizeof NAME > capacity) return false;
  memcpy(temporary, path, directory_length);
  memcpy(temporary + directory_length, NAME, sizeof NAME);
  return true;
}

// Writes the list to a new file beside path and renames it over path once
// it is complete on disk, so that path always holds a whole list file.
static int write_replacing(const char *path, const file_status_t &old) {
  char temporary[FILE_NAME_CAPACITY];
  if (!temporary_template(path, temporary, sizeof temporary)) return ENAMETOOLONG;
  int handle;
  int error = file_create_temporary(temporary, &handle);
  if (error != 0) return error;

  error = write_records(handle);
  if (error == 0) error = file_sync(handle);
  if (error == 0) error = file_set_mode(handle, old.exists ? old.mode : file_default_mode());
  int close_error = file_close(handle);
  if (error == 0) error = close_error;
  if (error == 0) error = file_rename(temporary, path);
  if (error != 0) {
    file_remove(temporary);
    return error;
  }
  // The new file is in place; this only makes its name durable.
  error = file_sync_directory(path);
  return error == 0 ? 0 : -error;
}

void describe_save_failure(int result, const char *filename, char *text, size_t size) {
  if (result > 0)
    snprintf(text, size, "cannot save to '%s': %s", filename, file_error_text(result));
  else
    snprintf(text, size, "saved to '%s', but it may not survive a crash: %s", filename, file_error_text(-result));
}

int write_list(const char *filename) {
  if (filename[0] == '\0') return ENOENT;
  char path[FILE_NAME_CAPACITY];
  int error = file_resolve(filename, path, sizeof path);
  if (error != 0) return error;
  file_status_t status;
  error = file_status(path, &status);
  if (error != 0) return error;
  if (status.exists && !status.regular) return write_in_place(path);
  return write_replacing(path, status);
}

/* ===== Reading list files (stand-in until main's reader lands) ========== */

long list_record_offset(long index) { return 2 + 133 * index; }

bool check_list_count(int16_t count, list_fault *fault) {
  if (count >= 0) return true;
  *fault = list_fault{LIST_NEGATIVE_COUNT, 0, count, 0, 0, 0, nullptr};
  return false;
}

bool check_list_size(long count, long size, list_fault *fault) {
  long expected = list_record_offset(count);
  if (size == expected) return true;
  if (size < 2) {
    *fault = list_fault{LIST_NO_COUNT, 0, 0, 0, 0, size, nullptr};
  } else if (size < expected) {
    long whole = (size - 2) / 133;
    *fault = list_fault{LIST_TRUNCATED, 0, count, whole + 1, size, size, nullptr};
  } else {
    *fault = list_fault{LIST_TRAILING, 0, count, count, expected, size, nullptr};
  }
  return false;
}

bool check_list_record(const info_t *record, long index, list_fault *fault) {
  const char *bytes = reinterpret_cast<const char *>(record);
  for (const info_field &field : INFO_FIELDS) {
    if (memchr(bytes + field.offset, '\0', field.size) != nullptr) continue;
    *fault = list_fault{LIST_UNTERMINATED, 0, 0, index + 1, list_record_offset(index) + static_cast<long>(field.offset), 0, field.label};
    return false;
  }
  return true;
}

static const char *plural(long n, const char *one, const char *many) { return n == 1 ? one : many; }

void describe_list_fault(const list_fault *fault, char *text, size_t size) {
  switch (fault->kind) {
    case LIST_SOUND: snprintf(text, size, "sound"); break;
    case LIST_UNREADABLE: snprintf(text, size, "cannot read: %s", strerror(fault->error)); break;
    case LIST_NO_COUNT: snprintf(text, size, "shorter than 2 bytes: no record count"); break;
    case LIST_NEGATIVE_COUNT: snprintf(text, size, "negative record count %ld at byte offset 0", fault->count); break;
    case LIST_TRUNCATED:
      snprintf(text, size, "truncated: the count says %ld %s, but only %ld whole %s there; record %ld is cut at byte offset %ld",
               fault->count, plural(fault->count, "record", "records"), fault->record - 1,
               plural(fault->record - 1, "record is", "records are"), fault->record, fault->offset);
      break;
    case LIST_TRAILING:
      if (fault->size < 0)
        snprintf(text, size, "more bytes after record %ld, at byte offset %ld", fault->count, fault->offset);
      else
        snprintf(text, size, "%ld trailing %s after record %ld, at byte offset %ld", fault->size - fault->offset,
                 plural(fault->size - fault->offset, "byte", "bytes"), fault->count, fault->offset);
      break;
    case LIST_UNTERMINATED:
      snprintf(text, size, "record %ld: the %s field has no zero terminator (byte offset %ld)", fault->record, fault->field, fault->offset);
      break;
  }
}
