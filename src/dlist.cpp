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

// Permission bits that are never carried over to a saved list: a list
// file is no program to run with its owner's rights.
const unsigned SET_ID_BITS = 06000;

// Writes the list into the existing file at path instead of replacing it:
// a device or a pipe, which cannot be replaced by renaming, or a plain file
// whose names, owner or directory a new file could not keep. A plain file
// is cut, written and synced; a crash or a failed write on the way leaves
// it incomplete.
static int write_in_place(const char *path, const file_status_t &old) {
  int handle;
  int error = file_open_existing(path, &handle);
  if (error == ENXIO && old.fifo) return SAVE_NO_READER;
  if (error != 0) return error;
  if (old.regular && (old.mode & SET_ID_BITS) != 0) error = file_set_mode(handle, old.mode & ~SET_ID_BITS);
  if (error == 0) error = write_records(handle);
  if (error == 0 && old.regular) error = file_sync(handle);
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
// it is complete on disk, so that path always holds a whole list file. The
// new file gets the old one's owner, group, extended attributes and
// permission bits; where the system will not give it that owner, the list
// is written into the old file instead.
static int write_replacing(const char *path, const file_status_t &old) {
  char temporary[FILE_NAME_CAPACITY];
  if (!temporary_template(path, temporary, sizeof temporary)) return ENAMETOOLONG;
  int handle;
  int error = file_create_temporary(temporary, &handle);
  if (error != 0) return error;

  if (old.exists) error = file_set_owner(handle, old.owner, old.group);
  // EINVAL: an owner that this user namespace has no id for.
  const bool owner_refused = error == EPERM || error == EINVAL;
  if (error == 0 && old.exists) error = file_copy_attributes(path, handle);
  if (error == 0) error = write_records(handle);
  // The bits before the sync, so that they are on disk with the content.
  if (error == 0) error = file_set_mode(handle, old.exists ? old.mode & ~SET_ID_BITS : file_default_mode());
  if (error == 0) error = file_sync(handle);
  int close_error = file_close(handle);
  if (error == 0) error = close_error;
  if (error == 0) error = file_rename(temporary, path);
  if (error != 0) {
    file_remove(temporary);
    return owner_refused ? write_in_place(path, old) : error;
  }
  // The new file is in place; this only makes its name durable.
  error = file_sync_directory(path);
  return error == 0 ? 0 : -error;
}

// The reason in words for a result of write_list, negated or not.
static const char *save_failure_reason(int result) {
  if (result < 0) result = -result;
  if (result == SAVE_READ_ONLY) return "the file is read-only";
  if (result == SAVE_NO_READER) return "no process is reading it";
  return file_error_text(result);
}

void describe_save_failure(int result, const char *filename, char *text, size_t size) {
  if (result > 0)
    snprintf(text, size, "cannot save to '%s': %s", filename, save_failure_reason(result));
  else
    snprintf(text, size, "saved to '%s', but it may not survive a crash: %s", filename, save_failure_reason(result));
}

int write_list(const char *filename) {
  if (filename[0] == '\0') return ENOENT;
  char path[FILE_NAME_CAPACITY];
  int error = file_resolve(filename, path, sizeof path);
  if (error != 0) return error;
  file_status_t status;
  error = file_status(path, &status);
  if (error != 0) return error;
  if (!status.exists) return write_replacing(path, status);
  // Refused as opening it for writing would be, though a rename could.
  if (status.read_only) return SAVE_READ_ONLY;
  // A rename would split the names of a file with several, and a new file
  // cannot appear in a directory that takes none.
  if (!status.regular || status.links > 1 || status.directory_locked) return write_in_place(path, status);
  return write_replacing(path, status);
}
