// The program under faults: every allocation and every step of a save made
// to fail in turn, and kills in the middle of a save. Each run must end as
// the program promises, and the figures are printed for the CI log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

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

// A FILE whose name is longer than a message's own room, in a directory
// that does not exist: whichever allocation fails, the notice names it
// whole and says why, on a line of its own.
TEST_F(FaultTest, ALongNameIsToldWholeWhateverAllocationFails) {
  const std::string name = "nosuchdir/" + std::string(3000, 'n');
  const std::string notice = "records: " + name + ": new list, but its directory does not exist: a save to it will fail\n";
  program_run clean = run_program(FAILING_HEAP_BINARY, "rq", directory, {"RECORDS_ALLOCATION_LOG=" + log}, {name});
  ASSERT_EQ(clean.err, notice);
  const long points = std::stol(read_file(log));
  ASSERT_GE(points, 2) << "the head, and the notice's text";
  for (long k = 1; k <= points; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    program_run run =
        run_program(FAILING_HEAP_BINARY, "rq", directory, {"RECORDS_FAIL_ALLOCATION=" + std::to_string(k)}, {name});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, notice);
    EXPECT_EQ(run.out, clean.out);
  }
}

// records-dump's --help and option listing, longer than a text's own
// room, with each of their allocations failing in turn: each is written
// whole, or not at all with the reason and a failed status, never cut
// short under a status that says all went well.
TEST_F(FaultTest, TheDumpsInformationIsWholeOrNotAtAll) {
  for (const char *option : {"--help", "--list-options"}) {
    SCOPED_TRACE(option);
    program_run clean = run_program(DUMP_FAILING_HEAP_BINARY, "", directory, {"RECORDS_ALLOCATION_LOG=" + log}, {option});
    ASSERT_EQ(clean.exit_code, 0);
    ASSERT_GT(clean.out.size(), 1024u) << "longer than a text's own room";
    const long points = std::stol(read_file(log));
    ASSERT_GE(points, 1);
    int failed = 0;  // runs that ended for want of memory
    for (long k = 1; k <= points + 1; k++) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      program_run run = run_program(DUMP_FAILING_HEAP_BINARY, "", directory,
                                    {"RECORDS_FAIL_ALLOCATION=" + std::to_string(k)}, {option});
      failed += run.exit_code != 0;
      if (run.exit_code == 0) {
        EXPECT_EQ(run.out, clean.out);
        EXPECT_EQ(run.err, "");
      } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "records-dump: out of memory\n");
      }
    }
    EXPECT_GE(failed, 1) << "a failed allocation stops the text";
  }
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

TEST_F(FaultTest, ARealFileSizeLimitOrAFullDiskKeepsTheOldFile) {
  // A file size limit of a few KiB, with SIGXFSZ at its default action: the
  // programs must not be killed by it, and their writes fail as on a full
  // disk. Replaced files and files written in place (a second name) alike.
  ASSERT_NE(signal(SIGXFSZ, SIG_DFL), SIG_ERR);
  const std::string old_list = list_file(people(2));
  const std::string long_list = list_file(people(200));  // already past the limit
  std::string records, csv = "name,age,date,occupation\n";
  for (const person &p : people(1000)) {
    records += entry(p);
    csv += p.name + "," + p.age + "," + p.date + "," + p.occupation + "\n";
  }
  // A full disk is a small file system of its own, which only root mounts.
  struct small_mount {
    std::string path;
    bool mounted;
    ~small_mount() {
      if (mounted) umount(path.c_str());
    }
  } full{at("full"), geteuid() == 0 && mkdir(at("full").c_str(), 0755) == 0 &&
                         mount("tmpfs", at("full").c_str(), "tmpfs", 0, "size=64k") == 0};
  const struct {
    const char *title;
    const char *program;
    const char *name;  // of the program
    const char *file;  // saved to
    bool second_name;  // the file has another one, so it is written in place
    const char *limit;
    std::string input;
    std::vector<std::string> arguments;
    const char *reason;
    int exit_code;
  } cases[] = {
      {"records", RECORDS_BINARY, "records", "old.dat", false, "ulimit -f 8", records + "sold.dat\nq", {},
       "File too large", 0},
      {"records-dump", DUMP_BINARY, "records-dump", "old.dat", false, "ulimit -f 1", csv,
       {"--from-csv", "-", "--output", "old.dat"}, "File too large", 1},
      {"records in place", RECORDS_BINARY, "records", "old.dat", true, "ulimit -f 8", records + "sold.dat\nq", {},
       "File too large", 0},
      {"records-dump in place", DUMP_BINARY, "records-dump", "old.dat", true, "ulimit -f 8", csv,
       {"--from-csv", "-", "--output", "old.dat"}, "File too large", 1},
      {"records in place, the old file past the limit already", RECORDS_BINARY, "records", "long.dat", true,
       "ulimit -f 8", "slong.dat\nq", {"long.dat"}, "File too large", 0},
      {"records in place on a full disk", RECORDS_BINARY, "records", "full/old.dat", true, "true",
       records + "sfull/old.dat\nq", {}, "No space left on device", 0},
      {"records-dump in place on a full disk", DUMP_BINARY, "records-dump", "full/old.dat", true, "true", csv,
       {"--from-csv", "-", "--output", "full/old.dat"}, "No space left on device", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    if (std::string(c.file).starts_with("full/") && !full.mounted) {
      std::cout << "skipped, needs root to mount a small file system: " << c.title << "\n";
      continue;
    }
    const std::string path = at(c.file), other = path + ".other";
    const std::string old_content = std::string(c.file) == "long.dat" ? long_list : old_list;
    write_file(path, old_content);
    if (c.second_name) {
      ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    }
    std::vector<std::string> arguments = {"-c", std::string(c.limit) + " && exec $RECORDS_TEST_WRAPPER \"$0\" \"$@\"", c.program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Failing before any byte is written leaves even the file's times.
    auto times_of = [&] {
      struct stat status = {};
      stat(path.c_str(), &status);
      return std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
             std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
    };
    const std::string times = times_of();
    program_run run = run_program("/bin/sh", c.input, directory, {}, arguments);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(times_of(), times) << "the file was written to";
    EXPECT_EQ(run.err, std::string(c.name) + ": cannot save to '" + c.file + "': " + c.reason + "\n");
    if (c.exit_code == 0) {
      EXPECT_TRUE(run.out.ends_with(FILE_PROMPT + MENU)) << "the menu goes on";
    }
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(read_file(path) == old_content) << "the old file, byte for byte";
    if (c.second_name) {
      EXPECT_EQ(read_file(other), read_file(path)) << "one file under both names";
      remove_tree(other);
    }
    remove_tree(path);
    EXPECT_EQ(list_directory(directory), full.mounted ? std::vector<std::string>{"full"} : std::vector<std::string>{});
  }
}

TEST_F(FaultTest, AnInPlaceSaveAsLongAsTheFileSizeLimitIsMade) {
  // 358 records make 2 + 358 x 133 = 47616 bytes, 93 blocks of 512 (the
  // unit of the shell's ulimit -f): the list reaches the limit and no byte
  // goes past it.
  ASSERT_NE(signal(SIGXFSZ, SIG_DFL), SIG_ERR);
  const std::string list = list_file(people(358));
  ASSERT_EQ(list.size(), 93u * 512);
  write_file(at("source.dat"), list);
  write_file(at("old.dat"), list_file(people(1)));
  ASSERT_EQ(link(at("old.dat").c_str(), at("other.dat").c_str()), 0);
  program_run run = run_program("/bin/sh", "sold.dat\nq", directory, {},
                                {"-c", "ulimit -f 93 && exec $RECORDS_TEST_WRAPPER \"$0\" \"$@\"", RECORDS_BINARY,
                                 "source.dat"});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(read_file(at("old.dat")) == list);
}

TEST_F(FaultTest, APipeWithoutAReaderFailsTheSaveAtOnce) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  program_run records = run_program(RECORDS_BINARY, "spipe\nq", directory);
  EXPECT_EQ(records.err, "records: cannot save to 'pipe': no process is reading it\n");
  EXPECT_TRUE(records.out.ends_with(FILE_PROMPT + MENU)) << "the menu goes on";
  EXPECT_EQ(records.exit_code, 0);
  program_run dump = run_program(DUMP_BINARY, "name,age,date,occupation\nAda,36,1815,Maths\n", directory, {},
                                 {"--from-csv", "-", "--output", "pipe"});
  EXPECT_EQ(dump.err, "records-dump: cannot save to 'pipe': no process is reading it\n");
  EXPECT_EQ(dump.exit_code, 1);
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"pipe"});
}

// Runs the program with the failing file steps on a new terminal, in
// directory with environment added, and saves the empty list to list.dat.
// Returns its wait status.
int save_on_a_terminal(const std::string &directory, const std::string &environment) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    putenv(const_cast<char *>(environment.c_str()));
    exec_program(FAILING_FILES_BINARY);
  }
  // The key is typed once the program waits for it in single-key mode.
  auto in_key_mode = [&] {
    struct termios settings;
    return tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
  };
  for (int i = 0; i < PATIENCE_MS / 2 && !in_key_mode(); i++) usleep(2000);
  std::string seen;
  send(master, "s");
  if (read_until_containing(master, seen, "Enter filename:", PATIENCE_MS)) send(master, "list.dat\r");
  int status = wait_for_exit(pid, PATIENCE_MS);
  close(master);
  close(slave);
  return status;
}

TEST_F(FaultTest, AnEndingSignalDuringASaveRemovesTheTemporaryFile) {
  const std::string old_list = list_file(people(2));
  write_file(at("list.dat"), old_list);
  ASSERT_EQ(run_program(FAILING_FILES_BINARY, "slist.dat\nq", directory, {"RECORDS_FILE_STEP_LOG=" + log}).err, "");
  write_file(at("list.dat"), old_list);
  const std::vector<std::string> steps = lines_of(log);
  auto step_number = [&](const std::string &name) {
    return std::to_string(std::find(steps.begin(), steps.end(), name) - steps.begin() + 1);
  };
  // Between the temporary file's creation and its rename, on pipes and on
  // a terminal, where records has the console's handlers, and through
  // records-dump onto its input, which takes the same steps and has only
  // the files layer's own handler.
  const struct {
    int signal_number;
    const char *step;
  } cases[] = {{SIGTERM, "write"}, {SIGINT, "sync"}, {SIGHUP, "close"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " before the step " + c.step);
    const std::string setting =
        "RECORDS_SIGNAL_AT_FILE_STEP=" + step_number(c.step) + " " + std::to_string(c.signal_number);
    program_run piped = run_program(FAILING_FILES_BINARY, "slist.dat\nq", directory, {setting});
    EXPECT_EQ(piped.signal, c.signal_number);
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"list.dat"}) << "on pipes";
    const int status = save_on_a_terminal(directory, setting);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"list.dat"}) << "on a terminal";
    program_run dump = run_program(DUMP_FAILING_FILES_BINARY, "", directory, {setting}, {"list.dat", "-o", "list.dat"});
    EXPECT_EQ(dump.signal, c.signal_number);
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"list.dat"}) << "records-dump";
    EXPECT_TRUE(read_file(at("list.dat")) == old_list);
  }
}

TEST_F(FaultTest, EverySignalThatEndsRecordsDumpDuringItsOutputRemovesTheTemporaryFile) {
  const std::string list = list_file(people(3));
  write_file(at("in.dat"), list);
  ASSERT_EQ(run_program(DUMP_FAILING_FILES_BINARY, "", directory, {"RECORDS_FILE_STEP_LOG=" + log},
                        {"in.dat", "-o", "out.dat"}).exit_code, 0);
  const std::vector<std::string> steps = lines_of(log);
  const std::string write_step = std::to_string(std::find(steps.begin(), steps.end(), "write") - steps.begin() + 1);
  remove_tree(at("out.dat"));
  for (int signal_number : {SIGQUIT, SIGXCPU, SIGVTALRM, SIGUSR1, SIGALRM, SIGUSR2, SIGPROF, SIGINT, SIGTERM, SIGHUP,
                            SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal_number));
    // No core file from the signals that would leave one.
    program_run run = run_program("/bin/sh", "", directory,
                                  {"RECORDS_SIGNAL_AT_FILE_STEP=" + write_step + " " + std::to_string(signal_number)},
                                  {"-c", std::string("ulimit -c 0; exec $RECORDS_TEST_WRAPPER ") + DUMP_FAILING_FILES_BINARY +
                                             " in.dat -o out.dat"});
    EXPECT_EQ(run.signal, signal_number);
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"in.dat"});
    for (const std::string &name : list_directory(directory))
      if (name != "in.dat") remove_tree(at(name));  // so that each signal is judged alone
  }
}

TEST_F(FaultTest, ASignalDuringASaveRescuesTheListAndARescueThatFailsGoesToTheNextPlace) {
  // SIGTERM comes at the first step of a save of an entered record (the
  // three before it look at FILE's directory at the start): the save never
  // happens, the rescue does. Its write beside FILE fails (a full disk);
  // that file goes, and the current directory takes the list.
  const person ada{"Ada", "36", "1815", "Maths"};
  const std::vector<std::string> faults = {"RECORDS_SIGNAL_AT_FILE_STEP=4 " + std::to_string(SIGTERM),
                                           "RECORDS_FAIL_FILE_STEP=6"};
  program_run run = run_program(FAILING_FILES_BINARY, entry(ada) + "sother.dat\nq", directory, faults, {"people.dat"});
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.err, "records: people.dat: new list, not saved yet\n"
                     "records: the list with its records not saved is in 'records.save'\n");
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"records.save"});
  EXPECT_TRUE(read_file(at("records.save")) == list_file({ada}));
}

TEST_F(FaultTest, ARescueThatNoPlaceTakesSaysTheRecordsAreLost) {
  // As above, but every write fails from the rescue's first on: beside
  // FILE, in the current directory and in the home directory (here the
  // same), each file goes again.
  const person ada{"Ada", "36", "1815", "Maths"};
  const std::vector<std::string> faults = {"RECORDS_SIGNAL_AT_FILE_STEP=4 " + std::to_string(SIGTERM),
                                           "RECORDS_FAIL_FILE_STEP=6+", "HOME=" + directory};
  program_run run = run_program(FAILING_FILES_BINARY, entry(ada) + "sother.dat\nq", directory, faults, {"people.dat"});
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.err, "records: people.dat: new list, not saved yet\n"
                     "records: no file could be made for the records not saved; they are lost\n");
  EXPECT_TRUE(list_directory(directory).empty());
}

TEST_F(FaultTest, ASigtermAmongEntriesRescuesASoundListOfTheFirstOnes) {
  // Entries stream through a named pipe that stays open, and SIGTERM comes
  // at points spread over them, wherever the program is then (linking a
  // record among others). What it leaves must be a whole list file of the
  // records entered first, or nothing.
  const std::vector<person> entered = people(3000);
  std::string input;
  for (const person &p : entered) input += entry(p);
  const std::string fifo = log + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int points = 20;
  int rescued = 0;
  for (int point = 1; point <= points; point++) {
    SCOPED_TRACE(point);
    int feed = open(fifo.c_str(), O_RDWR);  // held open: the input never ends
    ASSERT_GE(feed, 0);
    pid_t pid = start_detached(RECORDS_BINARY, directory, fifo);
    const size_t end = input.size() * static_cast<size_t>(point) / points;
    for (size_t sent = 0; sent < end;) {
      ssize_t count = write(feed, input.data() + sent, end - sent);
      ASSERT_GT(count, 0);
      sent += static_cast<size_t>(count);
    }
    kill(pid, SIGTERM);
    const int status = wait_for_exit(pid, PATIENCE_MS);
    close(feed);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::vector<std::string> left = list_directory(directory);
    if (left.empty()) continue;  // killed before its first record was linked
    ASSERT_EQ(left, std::vector<std::string>{"records.save"});
    const std::string found = read_file(at("records.save"));
    ASSERT_GE(found.size(), 2u);
    const auto *bytes = reinterpret_cast<const unsigned char *>(found.data());
    const int16_t count = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
    ASSERT_GT(count, 0);
    ASSERT_LE(count, 3000);
    EXPECT_TRUE(found == list_file(std::vector<person>(entered.begin(), entered.begin() + count)))
        << "not the first " << count << " records";
    rescued++;
    remove_tree(at("records.save"));
  }
  std::cout << "rescue points: " << points << ", rescued " << rescued << "\n";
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
    EXPECT_EQ(wait_for_exit(start_detached(RECORDS_BINARY, directory, path), PATIENCE_MS), 0);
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
