// What the POSIX files area needs that only Linux has; see
// platform_files_system.h.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include "platform_files_system.h"

int system_reserve_keeping_size(int handle, long long size) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  return errno == EOPNOTSUPP || errno == ENOSYS ? ENOTSUP : errno;
#else
  (void)handle;
  (void)size;
  return ENOTSUP;
#endif
}

int system_copy_extended_attributes(const char *path, int handle) {
  static char names[XATTR_LIST_MAX];  // the attribute names, each zero-terminated
  static char value[XATTR_SIZE_MAX];  // one attribute's value
  ssize_t length = listxattr(path, names, sizeof names);
  if (length < 0) return errno == ENOTSUP ? 0 : errno;
  for (const char *name = names; name < names + length; name += strlen(name) + 1) {
    // Like the set-user-ID bit, a file capability is never carried over.
    if (strcmp(name, "security.capability") == 0) continue;
    ssize_t size = getxattr(path, name, value, sizeof value);
    if (size < 0 && errno == ENODATA) continue;  // removed meanwhile
    if (size < 0) return errno;
    if (fsetxattr(handle, name, value, static_cast<size_t>(size), 0) != 0 && errno != ENOTSUP && errno != EPERM)
      return errno;
  }
  return 0;
}

bool system_descriptor_directory(char *directory, size_t size) {
  char resolved[PATH_MAX];
  if (realpath("/proc/self/fd", resolved) == nullptr || strlen(resolved) >= size) return false;
  memcpy(directory, resolved, strlen(resolved) + 1);
  return true;
}
