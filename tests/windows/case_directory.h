// A directory of its own for each test case of the Windows unit tests,
// named after the case and emptied first, and made the current one.
// A death test's child runs the test from its start: the name is the same
// in both processes, so the parent finds what the child left.
#ifndef RECORDS_CASE_DIRECTORY_H
#define RECORDS_CASE_DIRECTORY_H

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

class CaseDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char &c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '-';
    directory = std::filesystem::temp_directory_path() / ("records-" + name);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(directory.parent_path(), ignored);
    std::filesystem::remove_all(directory, ignored);
  }
  // The names in the case's directory, each followed by a space.
  std::string names() const {
    std::string found;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(directory))
      found += entry.path().filename().string() + " ";
    return found;
  }
  std::filesystem::path directory;
};

#endif
