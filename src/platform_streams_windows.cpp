// The Windows side's standard streams closed at the start: nothing to do.
//
// A new file never takes the place of a standard handle that is not valid:
// the standard handles are the process's own slots (GetStdHandle), which
// opening a file does not fill, and the C library keeps its descriptors 0,
// 1 and 2 marked open even when their handles are not valid, so that a
// file opened later gets a number above them. Writes to such a handle fail
// as they did.
#include "platform.h"

void platform_open_closed_streams() {}
