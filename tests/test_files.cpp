// Small file helpers for the tests.
#include "test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Gives tests scratch directories and whole-file reads and writes in binary mode, so that bytes
// compare exactly on each platform. Failures show differently: making or listing a directory
// throws, while removing, reading and asking for a mode do not.
std::string make_temporary_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "records-test-XXXXXX").string();
#ifdef _WIN32
  // No mkdtemp: the first name that _mktemp gives and no one has taken.
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string name = pattern;
    if (_mktemp_s(name.data(), name.size() + 1) != 0) break;
    // False means the name was taken since _mktemp_s chose it, so the loop tries another; other
    // errors throw.
    if (std::filesystem::create_directory(name)) return name;
  }
  throw std::runtime_error("no temporary directory");
#else
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

void remove_tree(const std::string &path) {
  // With an error code given, a path already gone or still in use does not throw during cleanup.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  // A last line without a line end counts too: "a\nb" and "a\nb\n" both give two lines. A '\r'
  // stays in its line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> list_directory(const std::string &path) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned file_mode(const std::string &path) {
  struct stat status;
  // 0 also stands for a file whose permission bits are all clear.
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}
