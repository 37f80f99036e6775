// A fixture for the tests that run records-dump as a program: a fresh
// directory to run it in, and the program run with arguments there.
#ifndef RECORDS_TEST_DUMP_FIXTURE_H
#define RECORDS_TEST_DUMP_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

class DumpProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override { remove_tree(directory); }
  // Runs records-dump in the directory with arguments and input.
  program_run dump(const std::vector<std::string> &arguments, const std::string &input = "") {
    return run_program(DUMP_BINARY, input, directory, {}, arguments);
  }
  // The path of name in the directory.
  std::string at(const std::string &name) const { return directory + "/" + name; }
  std::string directory;
};

#endif
