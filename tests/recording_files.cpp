// A files layer in memory that records every step a save takes.
#include "recording_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform.h"

recording_files recorded;

namespace {

std::map<int, std::string> open_files;  // the path behind each handle
std::map<int, size_t> read_offsets;     // for a handle open for reading: bytes read so far
int next_handle;                        // the next handle to give out
unsigned temporary_names;               // temporary names made so far

// Records a step. Returns the error when it is the step to fail, else 0.
int step(const char *name, const std::string &path, const std::string &detail = "") {
  recorded.steps.push_back(std::string(name) + " " + path + (detail.empty() ? "" : " " + detail));
  if (recorded.failing_step != name) return 0;
  recorded.failing_step.clear();
  recorded.steps.back() += " failed";
  return recorded.failing_error;
}

// The file behind handle, or null.
recorded_file *file_of(int handle) {
  auto open = open_files.find(handle);
  return open == open_files.end() ? nullptr : &recorded.files[open->second];
}

}  // namespace

void recording_files_reset() {
  recorded = recording_files{};
  open_files.clear();
  read_offsets.clear();
  next_handle = 3;
  temporary_names = 0;
}

int file_resolve(const char *name, char *resolved, size_t capacity) {
  if (strlen(name) >= capacity) return ENAMETOOLONG;
  strcpy(resolved, name);
  return 0;
}

int file_status(const char *path, file_status_t *status) {
  *status = {};
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return 0;
  const recorded_file &file = found->second;
  *status = {true,       !file.fifo, file.fifo,  file.read_only, recorded.directory_locked,
             file.mode, file.owner, file.group, file.links};
  return 0;
}

int file_create_temporary(char *name_template, int *handle) {
  size_t length = strlen(name_template);
  if (length < 6 || strcmp(name_template + length - 6, "XXXXXX") != 0) return EINVAL;
  snprintf(name_template + length - 6, 7, "%06u", temporary_names++ % 1000000u);
  if (int error = step("create", name_template)) return error;
  if (recorded.directory_locked) return EACCES;
  recorded_file made;
  made.mode = 0600;
  made.owner = made.group = RECORDING_SAVER_ID;
  recorded.files[name_template] = made;
  *handle = next_handle++;
  open_files[*handle] = name_template;
  return 0;
}

int file_create_exclusive(const char *path, unsigned mode, int *handle) {
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", mode);
  if (int error = step("create-exclusive", path, octal)) return error;
  if (recorded.files.count(path) != 0) return EEXIST;
  if (recorded.directory_locked) return EACCES;
  recorded_file made;
  made.mode = mode;
  made.owner = made.group = RECORDING_SAVER_ID;
  recorded.files[path] = made;
  *handle = next_handle++;
  open_files[*handle] = path;
  return 0;
}

// Reads are no steps of a save and are not recorded.
// A file's identity in memory: its name stands for its inode.
static void identity_of(const std::string &path, file_identity_t *identity) {
  *identity = {};
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return;
  identity->exists = true;
  identity->inode = std::hash<std::string>{}(path);
  identity->size = static_cast<long long>(found->second.content.size());
}

int file_identify(const char *path, file_identity_t *identity) {
  identity_of(path, identity);
  return 0;
}

int file_identify_handle(int handle, file_identity_t *identity) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  identity_of(open->second, identity);
  return 0;
}

int file_open_read(const char *path, int *handle) {
  if (recorded.files.count(path) == 0) return ENOENT;
  *handle = next_handle++;
  open_files[*handle] = path;
  read_offsets[*handle] = 0;
  return 0;
}

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  recorded_file *file = file_of(handle);
  if (file == nullptr || read_offsets.count(handle) == 0) return EBADF;
  size_t &offset = read_offsets[handle];
  *got = std::min(capacity, file->content.size() - std::min(offset, file->content.size()));
  memcpy(buffer, file->content.data() + offset, *got);
  offset += *got;
  return 0;
}

int file_size(int handle, long *size) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  *size = file->fifo ? -1 : static_cast<long>(file->content.size());
  return 0;
}

int file_open_existing(const char *path, int *handle) {
  if (int error = step("open", path)) return error;
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return ENOENT;
  if (found->second.fifo && !found->second.reader) return ENXIO;
  found->second.content.clear();
  *handle = next_handle++;
  open_files[*handle] = path;
  return 0;
}

int file_set_owner(int handle, unsigned owner, unsigned group) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("owner", open_files[handle], std::to_string(owner) + ":" + std::to_string(group)))
    return error;
  if (recorded.owner_refused && (owner != file->owner || group != file->group)) {
    recorded.steps.back() += " refused";
    return EPERM;
  }
  file->owner = owner;
  file->group = group;
  return 0;
}

int file_copy_attributes(const char *path, int handle) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("attributes", open_files[handle], std::string("from ") + path)) return error;
  file->attributes = recorded.files[path].attributes;
  return 0;
}

int file_write(int handle, const void *bytes, size_t count) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("write", open_files[handle], std::to_string(count))) return error;
  file->content.append(static_cast<const char *>(bytes), count);
  return 0;
}

int file_sync(int handle) {
  if (file_of(handle) == nullptr) return EBADF;
  return step("sync", open_files[handle]);
}

int file_set_mode(int handle, unsigned mode) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", mode);
  if (int error = step("mode", open_files[handle], octal)) return error;
  file->mode = mode;
  return 0;
}

int file_close(int handle) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  if (read_offsets.erase(handle) != 0) {
    open_files.erase(open);
    return 0;
  }
  int error = step("close", open->second);
  open_files.erase(open);
  return error;
}

int file_rename(const char *from, const char *to) {
  if (int error = step("rename", from, to)) return error;
  auto found = recorded.files.find(from);
  if (found == recorded.files.end()) return ENOENT;
  recorded_file moved = found->second;
  recorded.files.erase(found);
  recorded.files[to] = moved;
  return 0;
}

int file_remove(const char *path) {
  if (int error = step("remove", path)) return error;
  return recorded.files.erase(path) != 0 ? 0 : ENOENT;
}

int file_sync_directory(const char *path) { return step("sync-directory", path); }

void file_remove_unfinished() {}

unsigned file_default_mode() { return 0644; }

const char *file_error_text(int error) { return strerror(error); }
