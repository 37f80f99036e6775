// Small file helpers for the tests.
#ifndef RECORDS_TEST_FILES_H
#define RECORDS_TEST_FILES_H

#include <string>
#include <vector>

// A new empty directory under the system's temporary directory.
std::string make_temporary_directory();

// Removes path and everything below it.
void remove_tree(const std::string &path);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Replaces the content of a file.
void write_file(const std::string &path, const std::string &content);

// The lines of a file, without their line ends.
std::vector<std::string> lines_of(const std::string &path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::string &path);

// The permission bits of a file.
unsigned file_mode(const std::string &path);

#endif
