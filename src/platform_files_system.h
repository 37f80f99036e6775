// What the POSIX files area asks of the one system it is built for, where
// POSIX leaves it to each: platform_files_linux.cpp is Linux's. A build
// for another system adds its own platform_files_SYSTEM.cpp (the name as
// CMake's CMAKE_SYSTEM_NAME, lower case) and leaves platform_files.cpp be.
#ifndef RECORDS_PLATFORM_FILES_SYSTEM_H
#define RECORDS_PLATFORM_FILES_SYSTEM_H

#include <cstddef>

// Reserves the first size bytes of the file behind handle on the disk
// without changing its size, so that a reader or a kill sees no zero bytes
// behind its end. Returns 0, the system's error number, or ENOTSUP where
// the system or the file system cannot reserve so (posix_fallocate is then
// used, which extends the file).
int system_reserve_keeping_size(int handle, long long size);

// Copies the extended attributes of the file path to the file behind
// handle, a file capability excepted. Returns 0 (also where the system or
// the file system has none, or may not set one), or the system's error
// number.
int system_copy_extended_attributes(const char *path, int handle);

// Puts into directory (size bytes) the directory whose entries, named by
// number, are this process's open descriptors, resolved to its real name.
// Returns false where there is none.
bool system_descriptor_directory(char *directory, size_t size);

#endif
