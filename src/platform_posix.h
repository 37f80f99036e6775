// What the POSIX side of the platform layer shares between its areas.
#ifndef RECORDS_PLATFORM_POSIX_H
#define RECORDS_PLATFORM_POSIX_H

#include <cerrno>
#include <cstddef>
#include <unistd.h>

#include "platform_streams.h"

// Writes all of count bytes to descriptor, going on after interruptions
// and partial writes. Returns 0, or the system's error number (EIO for a
// write that takes nothing).
inline int write_all(int descriptor, const void *bytes, size_t count) {
  if (stream_closed_at_start(descriptor)) return EBADF;
  const char *next = static_cast<const char *>(bytes);
  while (count > 0) {
    const ssize_t written = write(descriptor, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    next += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

#endif
