// The POSIX side's standard streams closed at the start.
//
// A descriptor among 0, 1 and 2 that the program was started without is
// the lowest free one, and so the next file opened would take it: a
// journal opened as descriptor 2 would get every message written into it.
// Each such descriptor is opened on the null device before anything else,
// and the streams are still closed to the program: their reads and writes
// fail as a closed descriptor's do (EBADF), and no file is taken for one
// of them because the null device sits there.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform_streams.h"

#include "platform.h"

static bool closed_at_start[3];

void platform_open_closed_streams() {
  for (int descriptor = 0; descriptor < 3; descriptor++) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start[descriptor] = true;
    int opened;
    do opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    while (opened < 0 && errno == EINTR);
    // The lowest free descriptor is this one; should another be given,
    // it is moved here.
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

bool stream_closed_at_start(int descriptor) {
  return descriptor >= 0 && descriptor < 3 && closed_at_start[descriptor];
}
