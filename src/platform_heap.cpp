// The heap on a POSIX system.
#include <cstdlib>

#include "platform.h"

void *platform_alloc(size_t size) { return malloc(size); }

void platform_release(void *block) { free(block); }
