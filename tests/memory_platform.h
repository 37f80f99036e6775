// The whole platform in memory: scripted input, captured output, a heap
// whose blocks can all be given back at once, and files in a map. The
// fuzzer and its corpus test run the dialogue on it, so that no input can
// ever touch a real file.
#ifndef RECORDS_MEMORY_PLATFORM_H
#define RECORDS_MEMORY_PLATFORM_H

#include <cstddef>
#include <map>
#include <string>

// Starts afresh: input becomes the whole of standard input, delivered at
// most chunk bytes per read; output, errors, files and the heap are
// emptied. With
// failing_output, every write to standard output fails as on a full disk.
void memory_platform_reset(const std::string &input, size_t chunk, bool failing_output = false);

// From now until the next reset, a read of a file delivers at most chunk
// bytes, as a pipe may.
void memory_file_chunk(size_t chunk);

// Makes the file path hold content, as if it had been written.
void memory_write_file(const std::string &path, const std::string &content);

// What the program wrote to standard output so far.
const std::string &memory_output();

// What the program wrote to standard error so far.
const std::string &memory_errors();

// The files that exist, by name.
const std::map<std::string, std::string> &memory_files();

#endif
