// The heap on Windows: the C library's malloc and free for every block.
// The POSIX side's pools of small blocks, which save memory on lists of
// millions of records, are left out here.
#include <cstdlib>

#include "platform.h"

void *platform_alloc(size_t size) { return malloc(size); }

void platform_release(void *block) { free(block); }
