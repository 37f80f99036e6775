// Files on a POSIX system.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

// Longest chain of symbolic links followed, as the system itself does.
const int LINK_HOPS = 40;

// Length of the directory part of path, its last slash included.
static size_t directory_length(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

int file_resolve(const char *name, char *resolved, size_t capacity) {
  size_t length = strlen(name);
  if (length >= capacity) return ENAMETOOLONG;
  memcpy(resolved, name, length + 1);
  for (int hops = 0;; hops++) {
    struct stat status;
    if (lstat(resolved, &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (hops == LINK_HOPS) return ELOOP;
    char target[FILE_NAME_CAPACITY];
    ssize_t count = readlink(resolved, target, sizeof target);
    if (count < 0) return errno;
    if (static_cast<size_t>(count) >= sizeof target) return ENAMETOOLONG;
    target[count] = '\0';
    // A relative link is relative to the directory that holds it.
    size_t keep = target[0] == '/' ? 0 : directory_length(resolved);
    if (keep + static_cast<size_t>(count) >= capacity) return ENAMETOOLONG;
    memcpy(resolved + keep, target, static_cast<size_t>(count) + 1);
  }
}

int file_status(const char *path, file_status_t *status) {
  struct stat found;
  *status = {};
  if (stat(path, &found) != 0) return errno == ENOENT ? 0 : errno;
  status->exists = true;
  status->regular = S_ISREG(found.st_mode);
  status->mode = found.st_mode & 07777;
  return 0;
}

int file_create_temporary(char *name_template, int *handle) {
  *handle = mkostemp(name_template, O_CLOEXEC);
  return *handle < 0 ? errno : 0;
}

int file_open_read(const char *path, int *handle) {
  *handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return *handle < 0 ? errno : 0;
}

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  ssize_t count;
  do count = read(handle, buffer, capacity);
  while (count < 0 && errno == EINTR);
  *got = count > 0 ? static_cast<size_t>(count) : 0;
  return count < 0 ? errno : 0;
}

int file_size(int handle, long *size) {
  struct stat status;
  if (fstat(handle, &status) != 0) return errno;
  *size = S_ISREG(status.st_mode) ? static_cast<long>(status.st_size) : -1;
  return 0;
}

int file_open_existing(const char *path, int *handle) {
  *handle = open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  return *handle < 0 ? errno : 0;
}

int file_write(int handle, const void *bytes, size_t count) {
  const char *next = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t written = write(handle, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    next += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

int file_sync(int handle) { return fsync(handle) != 0 ? errno : 0; }

int file_set_mode(int handle, unsigned mode) { return fchmod(handle, static_cast<mode_t>(mode)) != 0 ? errno : 0; }

int file_close(int handle) { return close(handle) != 0 ? errno : 0; }

int file_rename(const char *from, const char *to) { return rename(from, to) != 0 ? errno : 0; }

int file_remove(const char *path) { return unlink(path) != 0 ? errno : 0; }

int file_sync_directory(const char *path) {
  char directory[FILE_NAME_CAPACITY] = ".";
  size_t length = directory_length(path);
  if (length >= sizeof directory) return ENAMETOOLONG;
  if (length > 0) {
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return errno;
  int error = fsync(handle) != 0 ? errno : 0;
  int close_error = close(handle) != 0 ? errno : 0;
  return error != 0 ? error : close_error;
}

unsigned file_default_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

const char *file_error_text(int error) { return strerror(error); }
