// The program under faults: every allocation and every step of a save made
// to fail in turn, and kills in the middle of a save. Each run must end as
// the program promises, and the figures are printed for the CI log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// The lines of a file.
std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override {
    remove_tree(directory);
    remove_tree(log_directory);
  }
  std::string at(const std::string &name) const { return directory + "/" + name; }
  std::string directory;
  // Beside the directory, which some tests make anew for every run.
  const std::string log_directory = make_temporary_directory();
  const std::string log = log_directory + "/log";
};

TEST_F(FaultTest, EveryAllocationCanFail) {
  const std::vector<person> entered = people(3);
  const std::string input = entry(entered[0]) + entry(entered[1]) + entry(entered[2]) + "rslist.dat\nq";
  const std::string clean_out = MENU + repeat(PROMPTS + MENU, 3) + listed(entered[0]) + listed(entered[1]) +
                                listed(entered[2]) + MENU + FILE_PROMPT + MENU;

  program_run clean = run_program(FAILING_HEAP_BINARY, input, directory, {"RECORDS_ALLOCATION_LOG=" + log});
  ASSERT_EQ(clean.out, clean_out);
  const long points = std::stol(read_file(log));
  ASSERT_EQ(points, 7) << "the head, then a record and a node per entry";

  for (long k = 1; k <= points; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    remove_tree(directory);
    directory = make_temporary_directory();
    program_run run = run_program(FAILING_HEAP_BINARY, input, directory, {"RECORDS_FAIL_ALLOCATION=" + std::to_string(k)});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    if (k == 1) {  // the head at start: the list starts empty all the same
      EXPECT_EQ(run.out, clean_out);
      EXPECT_EQ(read_file(at("list.dat")), list_file(entered));
      continue;
    }
    // Entry j (from 0) fails for its record (k even) or its node (k odd).
    const int j = static_cast<int>((k - 2) / 2);
    const bool node = k % 2 == 1;
    EXPECT_EQ(run.out, MENU + repeat(PROMPTS + MENU, j) + (node ? PROMPTS : "") + OUT_OF_MEMORY);
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{}) << "the program ended before the save";
  }
  std::cout << "heap faults: " << points << " points, all survived\n";
}

TEST_F(FaultTest, EveryStepOfASaveCanFail) {
  // Over 480 records, so that a save takes several writes.
  const std::vector<person> entered = people(1000);
  const std::string old_list = list_file(people(5));
  std::string records;
  for (const person &p : entered) records += entry(p);
  const std::string input = records + "sold.dat\nsnew.dat\nq";

  write_file(at("old.dat"), old_list);
  program_run clean = run_program(FAILING_FILES_BINARY, records + "sold.dat\nq", directory,
                                  {"RECORDS_FILE_STEP_LOG=" + log});
  ASSERT_EQ(clean.err, "");
  const std::vector<std::string> steps = lines_of(log);
  ASSERT_GE(steps.size(), 10u);

  for (size_t k = 1; k <= steps.size(); k++) {
    const std::string &step = steps[k - 1];
    SCOPED_TRACE("step " + std::to_string(k) + ": " + step);
    remove_tree(directory);
    directory = make_temporary_directory();
    write_file(at("old.dat"), old_list);
    program_run run = run_program(FAILING_FILES_BINARY, input, directory,
                                  {"RECORDS_FAIL_FILE_STEP=" + std::to_string(k), "RECORDS_FILE_STEP_LOG=" + log});
    ASSERT_EQ(lines_of(log)[k - 1], step + " failed");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"new.dat", "old.dat"})) << "no temporary file left";
    EXPECT_TRUE(read_file(at("new.dat")) == list_file(entered)) << "a later save works";
    if (step == "sync-directory") {
      // Only the name's durability is in doubt: the new file is in place.
      EXPECT_EQ(run.err, "records: saved to 'old.dat', but it may not survive a crash: Input/output error\n");
      EXPECT_TRUE(read_file(at("old.dat")) == list_file(entered));
    } else {
      const char *reason = step == "write" ? "No space left on device" : step == "mode" ? "Operation not permitted"
                                                                                         : "Input/output error";
      EXPECT_EQ(run.err, std::string("records: cannot save to 'old.dat': ") + reason + "\n");
      EXPECT_TRUE(read_file(at("old.dat")) == old_list) << "the old file is as it was";
    }
  }
  std::cout << "file faults: " << steps.size() << " points, all survived\n";
}

TEST_F(FaultTest, ARealFileSizeLimitKeepsTheOldFile) {
  // The shell sets a file size limit of a few KiB for the program and has
  // it ignore SIGXFSZ, so its writes fail as on a full disk.
  const std::string old_list = list_file(people(2));
  write_file(at("old.dat"), old_list);
  std::string input;
  for (const person &p : people(100)) input += entry(p);
  program_run run = run_program("/bin/sh", input + "sold.dat\nq", directory, {},
                                {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\"", RECORDS_BINARY});
  EXPECT_EQ(run.err, "records: cannot save to 'old.dat': File too large\n");
  EXPECT_TRUE(run.out.ends_with(FILE_PROMPT + MENU)) << "the menu goes on";
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(read_file(at("old.dat")) == old_list);
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"old.dat"});
}

TEST_F(FaultTest, AKillDuringASaveLeavesTheOldOrTheNewFile) {
  const std::vector<person> entered = people(32767);
  const std::string old_list = list_file(people(100));
  const std::string new_list = list_file(entered);
  std::string entries;
  for (const person &p : entered) entries += entry(p);
  const std::string entries_path = log + ".entries";
  const std::string input_path = log + ".input";
  write_file(entries_path, entries);
  write_file(input_path, entries + "sbig.dat\n");

  // How long the entries take here, and the entries with the save, so
  // that the kills fall in and around the save.
  auto now_ms = [] {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  auto run_ms = [&](const std::string &path) {
    double from = now_ms();
    EXPECT_EQ(wait_for_exit(start_detached(RECORDS_BINARY, directory, path), 60000), 0);
    return now_ms() - from;
  };
  write_file(at("big.dat"), old_list);
  const double entries_ms = run_ms(entries_path);
  const double full_ms = run_ms(input_path);
  ASSERT_TRUE(read_file(at("big.dat")) == new_list);

  const int kills = 40;
  std::map<std::string, int> outcomes;
  for (int i = 0; i < kills; i++) {
    write_file(at("big.dat"), old_list);
    const double start = now_ms();
    pid_t pid = start_detached(RECORDS_BINARY, directory, input_path);
    const double kill_at = entries_ms * 0.9 + (full_ms * 1.1 - entries_ms * 0.9) * i / kills;
    while (now_ms() - start < kill_at) usleep(100);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string found = read_file(at("big.dat"));
    const std::string outcome = found == old_list ? "old" : found == new_list ? "new" : "damaged";
    outcomes[outcome]++;
    EXPECT_NE(outcome, "damaged") << "kill " << i << " left " << found.size() << " bytes";
    for (const std::string &name : list_directory(directory)) {
      if (name == "big.dat") continue;
      outcomes["during the save"]++;  // it left its temporary file
      remove_tree(at(name));
    }
  }
  std::cout << "kill points: " << kills << " (" << outcomes["during the save"] << " during the save), old file "
            << outcomes["old"] << ", new file " << outcomes["new"] << ", damaged " << outcomes["damaged"] << "\n";
}

}  // namespace
