// Saves through both real programs on a real disk: in-place saves under
// every failure (a real size limit and a full disk are in fault_test), a
// list file changed since it was read, and the targets that are refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// The number (from 1) of the occurrence-th step called name in steps, as
// RECORDS_FAIL_FILE_STEP takes it; 0 when there is none.
long step_number(const std::vector<std::string> &steps, const std::string &name, int occurrence = 1) {
  // The short circuit makes --occurrence run only on steps that match name. For steps open, write,
  // write and occurrence 2, the first write brings it to 1, the second to 0, and the result is 3.
  // An occurrence of 0 goes negative at the first match and so yields 0, as a missing step does.
  for (size_t i = 0; i < steps.size(); i++)
    if (steps[i] == name && --occurrence == 0) return static_cast<long>(i + 1);
  return 0;
}

// The number of names the file at path has.
nlink_t links_of(const std::string &path) {
  struct stat status;
  // A path that cannot be looked at counts as 0 links, which no test expects, so a missing file
  // shows up as a failed comparison.
  return stat(path.c_str(), &status) == 0 ? status.st_nlink : 0;
}

// What records says when its save to name was refused as changed, with
// count records of its own put aside: the unique part of the new file's
// name, which differs from run to run, is XXXXXX in it, as in
// without_unique_names.
// The new file is beside the file that name leads to, called after it
// (aside).
std::string merge_hint(const std::string &name, int count, const std::string &aside = "") {
  const std::string kept = (aside.empty() ? name : aside) + ".added-XXXXXX";
  return "records: records of this run that '" + name + "' lacks: " + std::to_string(count) + ", saved in '" + kept +
         "'; to add them to it as it is now: records-dump " + name + " " + kept + " -o " + name + "\n";
}

// text with the unique part of each name of a file put aside as XXXXXX.
std::string without_unique_names(const std::string &text) {
  return std::regex_replace(text, std::regex("\\.added-[A-Za-z0-9]{6}"), ".added-XXXXXX");
}

// Opens the named pipe path for writing once the program pid, held at it
// by RECORDS_HOLD_AT_FILE_STEP, has come there. Returns the descriptor
// that holds it there until closed, or -1 when the program ended first.
int reach_hold(const std::string &path, pid_t pid) {
  for (;;) {
    const int held = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (held >= 0) return held;
    if (errno != ENXIO || waitpid(pid, nullptr, WNOHANG) != 0) return -1;
    usleep(1000);  // a wait for the condition, not a timing
  }
}

// Reads what the program behind live tells on standard error until it
// ends, and its exit code.
program_run finish_telling(live_program &live, std::string told) {
  program_run run;
  read_until_containing(live.output, told, std::string(1, '\0'), PATIENCE_MS);  // to its end
  close(live.output);
  run.err = told;
  const int status = wait_for_exit(live.pid, PATIENCE_MS);
  run.exit_code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The ids that a run as an ordinary user takes, when the tests run as root.
const char NOBODY[] = "65534";

// Gives each test two temporary directories. The programs work in directory, which tests empty,
// list name by name or make unwritable; the step log lives in log_directory, so that it neither
// appears in those listings nor is blocked by those modes.
class SaveProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override {
    // A test that stops early can leave the directory at mode 0555, where an ordinary user may not
    // remove names; the owner's rights must be back before remove_tree.
    chmod(directory.c_str(), 0700);
    // Unmounting has to come before the tree is removed, because a directory that is a mount point
    // cannot be deleted.
    if (mounted) umount(at("mounted").c_str());
    remove_tree(directory);
    remove_tree(log_directory);
  }
  std::string at(const std::string &name) const { return directory + "/" + name; }
  // Mounts a small file system of its own at mounted/, as root only.
  bool mount_small(const char *options) {
    if (mkdir(at("mounted").c_str(), 0755) != 0) return false;
    // The result is kept in the fixture so that TearDown unmounts only what was really mounted. A
    // mkdir that fails above leaves mounted false.
    mounted = mount("tmpfs", at("mounted").c_str(), "tmpfs", 0, options) == 0;
    return mounted;
  }
  std::string directory;
  const std::string log_directory = make_temporary_directory();
  // Members are initialized in the order of their declaration, so log has to stay below
  // log_directory, whose value it uses.
  const std::string log = log_directory + "/log";
  bool mounted = false;
};

// How an in-place save is brought about.
struct in_place_kind {
  const char *title;
  bool two_names;  // old.dat has a second name, other.dat (else its directory takes no new names)
};
// Both kinds rule out putting a new file in place of the old one: replacing old.dat would part it
// from other.dat, and a directory without write permission takes no new file to rename.
const in_place_kind IN_PLACE_KINDS[] = {{"two names", true}, {"a directory the user may not write", false}};

// Makes old.dat with content in directory, saved in place as kind says:
// with a second name, or in a directory that this user (or, for root,
// user 65534, then given the file) may not write. Puts into binary and
// arguments how to run program there. Returns false when that cannot be.
bool set_up_in_place(const in_place_kind &kind, const std::string &directory, const std::string &log_directory,
                     const std::string &content, const char *program, std::string *binary,
                     std::vector<std::string> *arguments) {
  // An earlier call may have left the directory at 0555, where an ordinary user could not make the
  // names needed below. Mode 0755 also lets user 65534 reach the file when the tests run as root.
  chmod(directory.c_str(), 0755);
  write_file(directory + "/old.dat", content);
  *binary = program;
  arguments->clear();
  // On a repeated call other.dat is still there, so link fails and the result is false. By then
  // binary and arguments are already set, so a caller that only repeats the set-up can ignore the
  // result.
  if (kind.two_names) return link((directory + "/old.dat").c_str(), (directory + "/other.dat").c_str()) == 0;
  // Permission bits do not hold root back, so as root the program is started through setpriv under
  // an ordinary id; otherwise the directory's mode would not force the save in place.
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    // The file goes to the user the program will run as, while the directory stays root's: the
    // file can be written, but no name can be added beside it.
    if (chown((directory + "/old.dat").c_str(), 65534, 65534) != 0) return false;
    // The program also writes its step log here, now as user 65534 and no longer as the owner of
    // this directory.
    chmod(log_directory.c_str(), 0777);
    *arguments = {std::string("--reuid=") + NOBODY, std::string("--regid=") + NOBODY, "--clear-groups"};
    // exec_program puts the wrapper's words before a project program but not before one of the
    // system's own, such as setpriv. They must therefore stand here, between setpriv's options and
    // the program it starts.
    for (const std::string &word : test_wrapper_words()) arguments->push_back(word);  // an emulator, if any
    arguments->push_back(program);
    *binary = "/usr/bin/setpriv";
  }
  // This comes last because old.dat has to be made while the directory still takes new names.
  return chmod(directory.c_str(), 0555) == 0;
}

// A clean run first logs the names of the file steps. Each later run starts from the same files
// and input, so a step's place in that log is the number at which to make it fail or to send a
// signal.
TEST_F(SaveProgramTest, AnInPlaceSaveLosesNothingWhateverFails) {
  const std::vector<person> entered = people(1000);  // more than one write
  std::string entries;
  for (const person &p : entered) entries += entry(p);
  // The letter s and the file name are one line of input: "sold.dat" is the command s with the
  // answer old.dat. The program is started without a list file, so old.dat is just a target here
  // and not a list it has read.
  const std::string input = entries + "sold.dat\nq";
  const std::string new_list = list_file(entered);
  const struct {
    const char *step;
    // The second write is chosen so that the first has already overwritten part of the old list,
    // and there is something to put back. A refused reserve comes before any byte has changed, so
    // the old file survives even when the failure lasts.
    int occurrence;
    const char *reason;
    bool damaged_for_good;  // when it keeps failing, the old bytes cannot go back
  } failures[] = {
      {"reserve", 1, "No space left on device", false},
      {"write", 2, "No space left on device", true},
      {"cut", 1, "Input/output error", true},
      {"sync", 1, "Input/output error", true},
  };
  const struct {
    int signal_number;
    const char *step;
    int occurrence;
  } signals[] = {{SIGTERM, "write", 2}, {SIGINT, "cut", 1}, {SIGHUP, "sync", 1}};

  // The new list has 1000 people. Over an old list of 5 the file has to grow; over one of 1200 it
  // has to be cut, and a failure must bring back the bytes past the new end as well.
  for (const in_place_kind &kind : IN_PLACE_KINDS)
    for (const std::string &old_list : {list_file(people(5)), list_file(people(1200))}) {
      SCOPED_TRACE(std::string(kind.title) + ", an old list of " + std::to_string(old_list.size()) + " bytes");
      std::string binary;
      std::vector<std::string> arguments;
      ASSERT_TRUE(set_up_in_place(kind, directory, log_directory, old_list, FAILING_FILES_BINARY, &binary, &arguments));
      // The old file is cut where the new list ends.
      program_run clean = run_program(binary, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, arguments);
      ASSERT_EQ(clean.err, "");
      // Comparing inside EXPECT_TRUE or ASSERT_TRUE keeps two lists of 1000 records out of the
      // failure message; the size is printed instead.
      ASSERT_TRUE(read_file(at("old.dat")) == new_list) << read_file(at("old.dat")).size() << " bytes";
      const std::vector<std::string> steps = lines_of(log);
      // A reserve step in the log is the sign of an in-place save. Without this check, a save that
      // replaced the file could pass some of the comparisons below while testing the wrong path.
      ASSERT_NE(step_number(steps, "reserve"), 0) << "written in place";

      // The run before has changed old.dat, so its content and the modes are set up afresh each
      // time. The result of the set-up is ignored because other.dat may already exist.
      auto run_with = [&](const std::string &setting) {
        set_up_in_place(kind, directory, log_directory, old_list, FAILING_FILES_BINARY, &binary, &arguments);
        return run_program(binary, input, directory, {setting}, arguments);
      };
      for (const auto &failure : failures)
        for (bool for_good : {false, true}) {
          SCOPED_TRACE(std::string(failure.step) + (for_good ? " failing for good" : " failing once"));
          const long k = step_number(steps, failure.step, failure.occurrence);
          ASSERT_NE(k, 0);
          // The plus sign turns one failure into a lasting one: with k at 7, "7" fails that step
          // once and leaves the write-back free to work, while "7+" makes the write-back fail too.
          program_run run = run_with("RECORDS_FAIL_FILE_STEP=" + std::to_string(k) + (for_good ? "+" : ""));
          // A failed save does not end records or change its exit status: it reports the failure,
          // shows the menu again and leaves on the q of the input.
          EXPECT_EQ(run.exit_code, 0);
          EXPECT_TRUE(run.out.ends_with(FILE_PROMPT + MENU)) << "the menu goes on";
          // Here the save and the write-back both fail, so the same reason appears twice in the
          // message. The content of old.dat is not compared, since it may be a mixture of both
          // lists.
          if (for_good && failure.damaged_for_good) {
            EXPECT_EQ(run.err, std::string("records: 'old.dat' is now damaged: the save into it failed (") +
                                   failure.reason + "), and so did writing its old content back (" + failure.reason +
                                   ")\nrecords: the list is still here, whole: save it under another name\n");
          } else {
            EXPECT_EQ(run.err, std::string("records: cannot save to 'old.dat': ") + failure.reason + "\n");
            EXPECT_TRUE(read_file(at("old.dat")) == old_list) << "the old file, byte for byte";
          }
          // A count of 2 shows that old.dat and other.dat are still one file; a save by rename
          // would have left other.dat alone with 1.
          if (kind.two_names) {
            EXPECT_EQ(links_of(at("other.dat")), 2u);
          }
        }
      for (const auto &s : signals) {
        SCOPED_TRACE(std::string(strsignal(s.signal_number)) + " before " + s.step);
        const long k = step_number(steps, s.step, s.occurrence);
        // The setting holds the step number and the signal number with a space between: SIGTERM at
        // step 5 is "5 15". Without a further word the signal comes before the step is taken.
        program_run run =
            run_with("RECORDS_SIGNAL_AT_FILE_STEP=" + std::to_string(k) + " " + std::to_string(s.signal_number));
        // The child must still die by the signal, so it is held back during the save and not
        // swallowed. The file comparison after it shows that the remaining steps were carried out
        // first.
        EXPECT_EQ(run.signal, s.signal_number) << "the signal takes effect once the file is whole";
        EXPECT_TRUE(read_file(at("old.dat")) == new_list);
        EXPECT_EQ(run.err, "") << "the list is saved: there is nothing to rescue";
        for (const std::string &name : list_directory(directory)) EXPECT_EQ(name.find(".save"), std::string::npos);
      }
      chmod(directory.c_str(), 0755);
      // The next round asserts that set_up_in_place succeeds, and its link would fail if other.dat
      // were still there. The mode has to be put back first, or an ordinary user could not remove
      // the name.
      remove_tree(at("other.dat"));
    }
}

// Input and output are the same file with a second name, so the sorted list is written over the
// data it came from. When neither the save nor the write-back works, the message has to say where
// the list went.
TEST_F(SaveProgramTest, RecordsDumpOntoItsInputLeavesTheListInANewFileWhenTheInputIsDamaged) {
  std::vector<person> five = people(5);
  const std::string old_list = list_file(five);
  // With -S name -r the expected output is people(5) back to front, which holds as long as
  // people() hands out its records in name order.
  std::reverse(five.begin(), five.end());
  const std::string sorted = list_file(five);
  const std::vector<std::string> arguments = {"-S", "name", "-r", "a.dat", "-o", "a.dat"};
  // Emptying the directory also removes a recovered file left by the case before, which would
  // upset the exact listings below. A failed ASSERT inside a lambda leaves only the lambda, not
  // the test.
  auto set_up = [&] {
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("a.dat"), old_list);
    ASSERT_EQ(link(at("a.dat").c_str(), at("a2.dat").c_str()), 0);
  };
  set_up();
  ASSERT_EQ(run_program(DUMP_FAILING_FILES_BINARY, "", directory, {"RECORDS_FILE_STEP_LOG=" + log}, arguments).err, "");
  ASSERT_TRUE(read_file(at("a.dat")) == sorted);
  const std::vector<std::string> steps = lines_of(log);

  // A cut that keeps failing spares the new file; writes that keep
  // failing leave nowhere for it.
  const struct {
    const char *step;
    const char *reason;
    bool recovered;
  } cases[] = {{"cut", "Input/output error", true}, {"write", "No space left on device", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.step) + " failing for good");
    set_up();
    program_run run = run_program(DUMP_FAILING_FILES_BINARY, "", directory,
                                  {"RECORDS_FAIL_FILE_STEP=" + std::to_string(step_number(steps, c.step)) + "+"},
                                  arguments);
    EXPECT_EQ(run.exit_code, 1);
    const std::string damaged = std::string("records-dump: 'a.dat' is now damaged: the save into it failed (") +
                                c.reason + "), and so did writing its old content back (" + c.reason + ")\n";
    // This must be an ASSERT: substr below throws when its start lies beyond the end of a shorter
    // message.
    ASSERT_TRUE(run.err.starts_with(damaged)) << run.err;
    const std::string rest = run.err.substr(damaged.size());
    if (!c.recovered) {
      EXPECT_EQ(rest, std::string("records-dump: the list it was to hold could not be saved anywhere else either: ") +
                          c.reason + "\n");
      EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"a.dat", "a2.dat"})) << "no part-written file";
      continue;
    }
    // The match holds iterators into rest, so rest must stay alive and unchanged for as long as
    // found is used.
    std::smatch found;
    ASSERT_TRUE(std::regex_match(rest, found, std::regex("records-dump: the list it was to hold is saved in "
                                                         "'(a\\.dat\\.recovered-[A-Za-z0-9]{6})'\n")))
        << rest;
    EXPECT_TRUE(read_file(at(found[1])) == sorted);
    // Mode 0600 keeps the recovered list readable by its owner alone.
    EXPECT_EQ(file_mode(at(found[1])), 0600u);
    std::vector<std::string> expected_names = {"a.dat", "a2.dat", found[1]};
    // The recovered name ends in six characters not known beforehand, so it is sorted in at run
    // time. As '.' comes before '2', the order is a.dat, a.dat.recovered-XXXXXX, a2.dat.
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(list_directory(directory), expected_names);
  }
}

TEST_F(SaveProgramTest, AListFileChangedSinceItWasReadIsNotSavedOver) {
  const std::string old_list = list_file(people(2));
  const person zed{"Zed", "1", "2000", "X"};
  const std::string hint = merge_hint("people.dat", 1);
  const struct {
    const char *title;
    const char *program;
    std::vector<std::string> arguments;
    std::string input;
    const char *changed;  // the file that another program writes during the save, if any
    std::string err;
    int exit_code;
    const char *change_before = nullptr;  // the step before which it is written; null: the save's first
  } cases[] = {
      {"records, the empty answer", FAILING_FILES_BINARY, {"people.dat"}, entry(zed) + "s\nq", "people.dat",
       "records: people.dat: changed on disk since it was read; nothing saved\n" + hint, 0},
      {"records, its name typed", FAILING_FILES_BINARY, {"people.dat"}, entry(zed) + "speople.dat\nq", "people.dat",
       "records: people.dat: changed on disk since it was read; nothing saved\n" + hint, 0},
      {"records, another name of the same file", FAILING_FILES_BINARY, {"people.dat"},
       entry(zed) + "spe2.dat\nq", "people.dat",
       "records: pe2.dat: changed on disk since it was read; nothing saved\n" + merge_hint("pe2.dat", 1),
       0},
      {"records, a new list whose file another program made", FAILING_FILES_BINARY, {"new.dat"}, entry(zed) + "s\nq",
       "new.dat",
       "records: new.dat: new list, not saved yet\n"
       "records: new.dat: changed on disk since it was read; nothing saved\n" + merge_hint("new.dat", 1),
       0},
      {"records-dump onto its input", DUMP_FAILING_FILES_BINARY, {"people.dat", "-o", "people.dat"}, "", "people.dat",
       "records-dump: people.dat: changed on disk since it was read; nothing saved\n"
       "records-dump: run the command again to take in what changed\n",
       1},
      {"records-dump onto another name of its input", DUMP_FAILING_FILES_BINARY, {"people.dat", "-o", "pe2.dat"}, "",
       "people.dat",
       "records-dump: pe2.dat: changed on disk since it was read; nothing saved\n"
       "records-dump: run the command again to take in what changed\n",
       1},
      {"records, saving twice: a save remembers what it left", FAILING_FILES_BINARY, {"people.dat"},
       entry(zed) + "s\n" + entry(zed) + "s\nq", nullptr, "", 0},
      {"records, a file written in place, changed before it is opened", FAILING_FILES_BINARY, {"people.dat"},
       entry(zed) + "s\nq", "people.dat",
       "records: people.dat: changed on disk since it was read; nothing saved\n" + hint, 0, "open"},
      {"records, a new list whose file another program makes while the new file is synced",
       FAILING_FILES_BINARY, {"new.dat"}, entry(zed) + "s\nq", "new.dat",
       "records: new.dat: new list, not saved yet\n"
       "records: new.dat: changed on disk since it was read; nothing saved\n" + merge_hint("new.dat", 1),
       0, "sync"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    auto set_up = [&] {
      remove_tree(at("people.dat"));
      remove_tree(at("pe2.dat"));
      remove_tree(at("new.dat"));
      write_file(at("people.dat"), old_list);
      ASSERT_EQ(link(at("people.dat").c_str(), at("pe2.dat").c_str()), 0);
    };
    set_up();
    long change_step = 1;
    if (c.change_before != nullptr) {
      run_program(c.program, c.input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, c.arguments);
      change_step = step_number(lines_of(log), c.change_before);
      ASSERT_NE(change_step, 0);
      set_up();
    }
    std::vector<std::string> environment;
    if (c.changed != nullptr)
      environment.push_back("RECORDS_CHANGE_AT_FILE_STEP=" + std::to_string(change_step) + " " + at(c.changed));
    const std::string before = c.changed != nullptr ? read_file(at(c.changed)) + "+" : "";
    program_run run = run_program(c.program, c.input, directory, environment, c.arguments);
    EXPECT_EQ(without_unique_names(run.err), c.err);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.changed != nullptr)
      EXPECT_TRUE(read_file(at(c.changed)) == before) << "what the other program wrote is kept";
    else
      EXPECT_TRUE(read_file(at("people.dat")) == list_file({people(2)[0], people(2)[1], zed, zed}));
  }
}

TEST_F(SaveProgramTest, WhatAnotherProgramDidToTheListsFileIsJudgedByItsBytes) {
  // Another program does something to people.dat between the reading and
  // the save. What leaves the bytes as they were (a second name, a mode)
  // must not stop the save; what changes them must, however the times look
  // and however the name is spelled at the save.
  const std::string old_list = list_file(people(2));
  const person zed{"Zed", "1", "2000", "X"};
  const std::string saved_list = list_file({people(2)[0], people(2)[1], zed});
  std::string flipped = old_list;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  auto refusal = [](const std::string &name, const std::string &aside = "") {
    return "records: " + name + ": changed on disk since it was read; nothing saved\n" + merge_hint(name, 1, aside);
  };
  const std::string absolute = at("people.dat");
  const struct {
    const char *title;
    const char *kind;  // what the other program does, before the save's first step; null: nothing
    std::vector<std::string> arguments;
    std::string input;
    std::string err;
    std::string left;  // what people.dat holds at the end
  } cases[] = {
      {"a second name made by a backup tool", "link", {"people.dat"}, entry(zed) + "s\nq", "", saved_list},
      {"its mode changed by someone else", "chmod", {"people.dat"}, entry(zed) + "s\nq", "", saved_list},
      {"a byte changed at the same size, its modification time put back", "flip", {"people.dat"},
       entry(zed) + "s\nq", refusal("people.dat"), flipped},
      {"replaced, then saved as ./people.dat", "replace", {"people.dat"}, entry(zed) + "s./people.dat\nq",
       refusal("./people.dat"), old_list + "+"},
      {"replaced, then saved by its absolute name", "replace", {"people.dat"},
       entry(zed) + "s" + absolute + "\nq", refusal(absolute), old_list + "+"},
      {"replaced, then saved through a symbolic link to it", "replace", {"people.dat"},
       entry(zed) + "slink.dat\nq", refusal("link.dat", "people.dat"), old_list + "+"},
      {"opened through a symbolic link, replaced, then saved by the name it points to", "replace", {"link.dat"},
       entry(zed) + "speople.dat\nq", refusal("people.dat"), old_list + "+"},
      {"saved as ./people.dat, then by the empty answer: the first save is what the second keeps to", nullptr,
       {"people.dat"}, entry(zed) + "s./people.dat\n" + entry(zed) + "s\nq", "",
       list_file({people(2)[0], people(2)[1], zed, zed})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("people.dat"), old_list);
    ASSERT_EQ(chmod(at("people.dat").c_str(), 0664), 0);
    ASSERT_EQ(symlink("people.dat", at("link.dat").c_str()), 0);
    std::vector<std::string> environment;
    if (c.kind != nullptr)
      environment = {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"), std::string("RECORDS_CHANGE_KIND=") + c.kind};
    program_run run = run_program(FAILING_FILES_BINARY, c.input, directory, environment, c.arguments);
    EXPECT_EQ(without_unique_names(run.err), c.err);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(read_file(at("people.dat")) == c.left);
  }
}

TEST_F(SaveProgramTest, RecordsDumpOntoItsInputSeesAChangeThatPutTheTimeBack) {
  // Its inputs are known by their identity alone: a change of a byte at
  // the same size, with the modification time put back, shows in the
  // change time.
  std::string changed = list_file(people(2));
  write_file(at("people.dat"), changed);
  // The file already holds the unflipped list; from here on changed is what the interfering
  // program is expected to leave behind.
  changed.back() = static_cast<char>(changed.back() ^ 1);
  program_run run = run_program(DUMP_FAILING_FILES_BINARY, "", directory,
                                {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"), "RECORDS_CHANGE_KIND=flip"},
                                {"people.dat", "-u", "-o", "people.dat"});
  EXPECT_EQ(run.err, "records-dump: people.dat: changed on disk since it was read; nothing saved\n"
                     "records-dump: run the command again to take in what changed\n");
  // records-dump has no menu to go back to, so a refused save is its exit status 1, where records
  // still ends with 0.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(read_file(at("people.dat")) == changed);
}

TEST_F(SaveProgramTest, RecordsDumpOntoItsInputJudgesByTheBytesItRead) {
  // Where the file system's times cannot tell the change (none at all
  // here), a byte changed at the same size shows in the bytes alone.
  std::string changed = list_file(people(2));
  write_file(at("people.dat"), changed);
  changed.back() = static_cast<char>(changed.back() ^ 1);
  for (const char *kind : {"flip", "from changed.dat"}) {
    SCOPED_TRACE(kind);
    write_file(at("people.dat"), list_file(people(2)));
    write_file(at("changed.dat"), changed);
    program_run run = run_program(DUMP_FAILING_FILES_BINARY, "", directory,
                                  {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"),
                                   std::string("RECORDS_CHANGE_KIND=") + kind, "RECORDS_NO_FILE_TIMES=1"},
                                  {"people.dat", "-u", "-o", "people.dat"});
    EXPECT_EQ(run.err, "records-dump: people.dat: changed on disk since it was read; nothing saved\n"
                       "records-dump: run the command again to take in what changed\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(read_file(at("people.dat")) == changed);
  }
  // The bytes as they were read, whatever the times: saved.
  write_file(at("people.dat"), list_file(people(2)));
  program_run run = run_program(DUMP_FAILING_FILES_BINARY, "", directory,
                                {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"), "RECORDS_CHANGE_KIND=chmod"},
                                {"people.dat", "-n", "2", "-o", "people.dat"});
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(read_file(at("people.dat")) == list_file({people(2)[1]}));
}

TEST_F(SaveProgramTest, APipeGetsTheWholeListWhenItsReaderIsSlow) {
  // The reader takes nothing until the pipe is full: a save that does not
  // wait for it then would write part of the list.
  const std::string list = list_file(people(1000));  // more than a pipe holds
  write_file(at("big.dat"), list);
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer opens it, and the writer is started
  // only further down. O_NONBLOCK lets the open return at once.
  const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // A list that fitted into the pipe would be written whole without any waiting, and the test
  // would show nothing.
  ASSERT_LT(static_cast<size_t>(capacity), list.size());
  std::string got;
  std::thread slow([&] {
    // Polls until the unread bytes fill the pipe, at most 5000 times with 2 ms between, so about
    // 10 seconds. The limit keeps the thread from waiting for ever if the program writes less than
    // the pipe holds.
    for (int i = 0, waiting = 0; i < 5000 && waiting < capacity; i++) {
      if (ioctl(reader, FIONREAD, &waiting) != 0) break;
      if (waiting < capacity) usleep(2000);
    }
    // Back to blocking reads: otherwise the first read of an empty pipe would return -1 while the
    // program was still writing, and the loop would stop early. Now it ends when the writer has
    // closed the pipe.
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char block[4096];
    for (ssize_t count; (count = read(reader, block, sizeof block)) > 0;) got.append(block, static_cast<size_t>(count));
  });
  program_run run = run_program(RECORDS_BINARY, "spipe\nq", directory, {}, {"big.dat"});
  // The thread uses reader and fills got, so it must have ended before the descriptor is closed
  // and got is compared.
  slow.join();
  close(reader);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(got.size(), list.size());
  EXPECT_TRUE(got == list);
}

// Runs the command that err tells as the way to add a run's records to
// its file ("as it is now: records-dump ..."), in directory. Returns how
// it went; exit code -1 when err tells none.
program_run follow_merge_hint(const std::string &err, const std::string &directory) {
  const std::string lead = "as it is now: records-dump ";
  const size_t start = err.find(lead);
  if (start == std::string::npos) return program_run{};
  std::istringstream hint(err.substr(start + lead.size(), err.find('\n', start) - start - lead.size()));
  std::vector<std::string> arguments;
  for (std::string word; hint >> word;) arguments.push_back(word);
  return run_program(DUMP_BINARY, "", directory, {}, arguments);
}

TEST_F(SaveProgramTest, TheMergeThatARefusedSaveProposesKeepsEachRecordOnce) {
  // Another program puts its version of people.dat in place while records
  // holds the list it read, with records of its own typed. Followed as
  // written, the hint gives the other's version and exactly the records
  // typed, each once: nothing that the other deleted comes back.
  const person a{"Ada", "36", "1815", "Maths"}, b{"Bob", "40", "1980", "Baker"}, c{"Cy", "7", "2019", "Pupil"};
  const person edited{"Bob", "41", "1980", "Baker"}, theirs{"Theirs", "2", "2001", "Y"}, ours{"Ours", "1", "2000", "X"};
  const struct {
    const char *title;
    std::vector<person> read, other, typed, merged;
  } cases[] = {
      {"each adds a record", {a, b}, {a, b, theirs}, {ours}, {a, b, theirs, ours}},
      {"two equal records in the file, one typed twice", {a, a}, {a, a, theirs}, {ours, ours},
       {a, a, theirs, ours, ours}},
      {"the other deleted one record and edited another", {a, b, c}, {a, edited}, {ours}, {a, edited, ours}},
      {"a record typed that the other added too", {a}, {a, ours}, {ours}, {a, ours, ours}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.title);
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("people.dat"), list_file(k.read));
    write_file(at("theirs.dat"), list_file(k.other));
    std::string input;
    for (const person &p : k.typed) input += entry(p);
    program_run run = run_program(FAILING_FILES_BINARY, input + "s\nq", directory,
                                  {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"),
                                   "RECORDS_CHANGE_KIND=from " + at("theirs.dat")},
                                  {"people.dat"});
    EXPECT_EQ(without_unique_names(run.err), "records: people.dat: changed on disk since it was read; nothing saved\n" +
                                                 merge_hint("people.dat", static_cast<int>(k.typed.size())));
    program_run merge = follow_merge_hint(run.err, directory);
    EXPECT_EQ(merge.exit_code, 0) << merge.err;
    EXPECT_TRUE(read_file(at("people.dat")) == list_file(k.merged)) << run.err;
  }
}

TEST_F(SaveProgramTest, AMergeHintFollowedInTheMiddleOfARunIsNotRepeatedByTheNext) {
  // The first refused save puts Ours aside, and its hint is followed while
  // records still runs; the next refused save puts aside only what was
  // typed since: followed too, each record is in the file once.
  const person a{"Ada", "36", "1815", "Maths"}, theirs{"Theirs", "2", "2001", "Y"};
  const person ours{"Ours", "1", "2000", "X"}, later{"Later", "3", "2002", "Z"};
  write_file(at("theirs.dat"), list_file({a, theirs}));
  const std::string input = entry(ours) + "s\n" + entry(later) + "s\nq";
  const std::vector<std::string> change = {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"),
                                           "RECORDS_CHANGE_KIND=from " + at("theirs.dat")};
  write_file(at("people.dat"), list_file({a}));
  std::vector<std::string> environment = change;
  environment.push_back("RECORDS_FILE_STEP_LOG=" + log);
  run_program(FAILING_FILES_BINARY, input, directory, environment, {"people.dat"});
  const long second_save = step_number(lines_of(log), "resolve", 3);  // the save's, the aside file's, the save's
  ASSERT_NE(second_save, 0);
  for (const std::string &name : list_directory(directory))
    if (name != "theirs.dat") remove_tree(at(name));
  write_file(at("people.dat"), list_file({a}));
  const std::string hold = log_directory + "/hold";
  ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
  environment = change;
  environment.push_back("RECORDS_HOLD_AT_FILE_STEP=" + std::to_string(second_save) + " " + hold);
  live_program run = start_program_telling(FAILING_FILES_BINARY, input, directory, environment, {"people.dat"});
  const int holding = reach_hold(hold, run.pid);
  ASSERT_GE(holding, 0);
  std::string told;
  ASSERT_TRUE(read_until_containing(run.output, told, " -o people.dat\n", PATIENCE_MS)) << told;
  program_run first_merge = follow_merge_hint(told, directory);
  EXPECT_EQ(first_merge.exit_code, 0) << first_merge.err;
  close(holding);
  const program_run ended = finish_telling(run, told);
  const size_t second = ended.err.find("records of this run", told.size());
  ASSERT_NE(second, std::string::npos) << ended.err;
  EXPECT_EQ(without_unique_names(ended.err.substr(ended.err.rfind("records: people.dat: changed"))),
            "records: people.dat: changed on disk since it was read; nothing saved\n" + merge_hint("people.dat", 1));
  program_run second_merge = follow_merge_hint(ended.err.substr(told.size()), directory);
  EXPECT_EQ(second_merge.exit_code, 0) << second_merge.err;
  EXPECT_TRUE(read_file(at("people.dat")) == list_file({a, theirs, ours, later}));
}

TEST_F(SaveProgramTest, BytesWrittenBehindAnInPlaceSaveAreLeftAndTheWayToKeepBothIsTold) {
  // Another program appends to people.dat (a file with two names) while
  // records writes its list into it: both stay, and salvage keeps the
  // sound records of both.
  const person zed{"Zed", "1", "2000", "X"};
  const std::string input = entry(zed) + "s\nq";
  auto set_up = [&] {
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("people.dat"), list_file(people(2)));
    ASSERT_EQ(link(at("people.dat").c_str(), at("pe2.dat").c_str()), 0);
  };
  set_up();
  run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"});
  const long sync = step_number(lines_of(log), "sync");
  ASSERT_NE(sync, 0);
  set_up();
  program_run run = run_program(FAILING_FILES_BINARY, input, directory,
                                {"RECORDS_CHANGE_AT_FILE_STEP=" + std::to_string(sync) + " " + at("people.dat")},
                                {"people.dat"});
  const std::string ours = list_file({people(2)[0], people(2)[1], zed});
  EXPECT_EQ(run.err,
            "records: people.dat: another program wrote behind the list while it was written into it; both are left "
            "there as they are, nothing saved\n"
            "records: to keep the records of both, take the sound ones into it: records-dump --salvage people.dat -o "
            "people.dat\n");
  EXPECT_TRUE(read_file(at("people.dat")) == ours + "+") << "what each wrote";
  program_run salvage = run_program(DUMP_BINARY, "", directory, {}, {"--salvage", "people.dat", "-o", "people.dat"});
  EXPECT_EQ(salvage.exit_code, 0) << salvage.err;
  EXPECT_TRUE(read_file(at("people.dat")) == ours);
}

TEST_F(SaveProgramTest, ARefusedSaveOfAFileThatIsGoneTellsHowToSaveUnderANewName) {
  // Another program removed the list's file: a merge into it cannot run,
  // and a new name keeps the list.
  const person zed{"Zed", "1", "2000", "X"};
  write_file(at("people.dat"), list_file(people(2)));
  // Removed before the save's first step.
  program_run run = run_program(FAILING_FILES_BINARY, entry(zed) + "s\n" + "skept.dat\nq", directory,
                                {"RECORDS_CHANGE_AT_FILE_STEP=1 " + at("people.dat"), "RECORDS_CHANGE_KIND=remove"},
                                {"people.dat"});
  EXPECT_EQ(run.err,
            "records: people.dat: changed on disk since it was read; nothing saved\n"
            "records: 'people.dat' is gone: to keep the list, save it under a new name (s, then the name)\n");
  EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"kept.dat"}));
  EXPECT_TRUE(read_file(at("kept.dat")) == list_file({people(2)[0], people(2)[1], zed}));
}

TEST_F(SaveProgramTest, TwoProgramsSavingOneFileTakeTurns) {
  // One program is held in the middle of its save into people.dat (a file
  // with two names, so written in place), the other saves the same file
  // meanwhile. The second waits for the first, then goes on from what it
  // read: held before its write, the first changes the file after the
  // second read it, which then saves nothing and says so; held before its
  // sync, the first's list is what the second read and builds on. Either
  // way what each told as saved is in the file.
  const std::vector<person> two = people(2);
  const person zed{"Zed", "1", "2000", "X"}, eve{"Eve", "29", "1997", "Spy"};
  const std::string waiting = "'people.dat' is locked by another program; waiting until it lets go\n";
  const std::string dump_refused = "records-dump: " + waiting +
                                   "records-dump: people.dat: changed on disk since it was read; nothing saved\n"
                                   "records-dump: run the command again to take in what changed\n";
  const std::string records_refused =
      "records: " + waiting + "records: people.dat: changed on disk since it was read; nothing saved\n" +
      merge_hint("people.dat", 1);
  const std::vector<std::string> dump_adding = {"people.dat", "eve.dat", "-o", "people.dat"};
  const std::vector<std::string> dump_cutting = {"-n", "2-", "people.dat", "-o", "people.dat"};
  const struct {
    const char *title;
    const char *held;  // the first program, with the failing files
    std::vector<std::string> held_arguments;
    std::string held_input;
    const char *held_before;  // the step of its save that it is held before
    const char *other;
    std::vector<std::string> other_arguments;
    std::string other_input;
    std::string other_err;  // what the second tells, a merge hint's names as merge_hint makes them
    int other_exit;
    std::vector<person> saved;   // what the file holds after both
    std::vector<person> merged;  // after the second's merge hint is followed; empty for none
  } cases[] = {
      {"records saving, records-dump adding a record", FAILING_FILES_BINARY, {"people.dat"}, entry(zed) + "s\nq",
       "open", DUMP_BINARY, dump_adding, "", dump_refused, 1, {two[0], two[1], zed}, {}},
      {"records saving, records-dump cutting a record", FAILING_FILES_BINARY, {"people.dat"}, entry(zed) + "s\nq",
       "open", DUMP_BINARY, dump_cutting, "", dump_refused, 1, {two[0], two[1], zed}, {}},
      {"records-dump adding a record, records saving", DUMP_FAILING_FILES_BINARY, dump_adding, "", "open",
       RECORDS_BINARY, {"people.dat"}, entry(zed) + "s\nq", records_refused, 0, {two[0], two[1], eve},
       {two[0], two[1], eve, zed}},
      {"records-dump cutting a record, records saving", DUMP_FAILING_FILES_BINARY, dump_cutting, "", "open",
       RECORDS_BINARY, {"people.dat"}, entry(zed) + "s\nq", records_refused, 0, {two[1]}, {two[1], zed}},
      {"records saving, records saving", FAILING_FILES_BINARY, {"people.dat"}, entry(eve) + "s\nq", "open",
       RECORDS_BINARY, {"people.dat"}, entry(zed) + "s\nq", records_refused, 0, {two[0], two[1], eve},
       {two[0], two[1], eve, zed}},
      {"records about to sync, records-dump adding a record", FAILING_FILES_BINARY, {"people.dat"},
       entry(zed) + "s\nq", "sync", DUMP_BINARY, dump_adding, "", "records-dump: " + waiting, 0,
       {two[0], two[1], zed, eve}, {}},
      {"records-dump about to sync, records saving", DUMP_FAILING_FILES_BINARY, dump_adding, "", "sync",
       RECORDS_BINARY, {"people.dat"}, entry(zed) + "s\nq", "records: " + waiting, 0, {two[0], two[1], eve, zed},
       {}},
  };
  const std::string hold = log_directory + "/hold";
  ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    auto set_up = [&] {
      for (const std::string &name : list_directory(directory)) remove_tree(at(name));
      write_file(at("people.dat"), list_file(two));
      write_file(at("eve.dat"), list_file({eve}));
      ASSERT_EQ(link(at("people.dat").c_str(), at("pe2.dat").c_str()), 0);
    };
    set_up();
    run_program(c.held, c.held_input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, c.held_arguments);
    const long hold_step = step_number(lines_of(log), c.held_before);
    ASSERT_NE(hold_step, 0);
    set_up();
    live_program held = start_program_telling(
        c.held, c.held_input, directory, {"RECORDS_HOLD_AT_FILE_STEP=" + std::to_string(hold_step) + " " + hold},
        c.held_arguments);
    const int holding = reach_hold(hold, held.pid);
    ASSERT_GE(holding, 0) << "the first program comes to the step";
    live_program other = start_program_telling(c.other, c.other_input, directory, {}, c.other_arguments);
    std::string told;
    // Until it waits; a second program that does not wait ends instead.
    read_until_containing(other.output, told, "waiting until it lets go\n", PATIENCE_MS);
    close(holding);
    const program_run first = finish_telling(held, "");
    const program_run second = finish_telling(other, told);
    EXPECT_EQ(first.err, "") << "the first is saved";
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(without_unique_names(second.err), c.other_err);
    EXPECT_EQ(second.exit_code, c.other_exit);
    EXPECT_TRUE(read_file(at("people.dat")) == list_file(c.saved)) << "what the first told as saved";
    if (c.merged.empty()) continue;
    program_run merge = follow_merge_hint(second.err, directory);
    EXPECT_EQ(merge.exit_code, 0) << merge.err;
    EXPECT_TRUE(read_file(at("people.dat")) == list_file(c.merged));
  }
}

TEST_F(SaveProgramTest, AStartBesideASaveGoingOnLeavesItsTemporaryFileAndRemovesOneAKillLeft) {
  const person zed{"Zed", "1", "2000", "X"};
  const std::string input = entry(zed) + "s\nq";
  write_file(at("people.dat"), list_file(people(2)));
  run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"});
  const long rename_step = step_number(lines_of(log), "rename");
  ASSERT_NE(rename_step, 0) << "a replacing save";
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const std::string &name : list_directory(directory))
      if (name.starts_with(".records-")) found.push_back(name);
    return found;
  };
  // Held with the temporary written, before its rename.
  write_file(at("people.dat"), list_file(people(2)));
  const std::string hold = log_directory + "/hold";
  ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
  live_program held = start_program_telling(FAILING_FILES_BINARY, input, directory,
                                            {"RECORDS_HOLD_AT_FILE_STEP=" + std::to_string(rename_step) + " " + hold},
                                            {"people.dat"});
  const int holding = reach_hold(hold, held.pid);
  ASSERT_GE(holding, 0) << "the save comes to its rename";
  ASSERT_EQ(temporaries().size(), 1u);
  const program_run beside = run_program(RECORDS_BINARY, "q", directory, {}, {"people.dat"});
  EXPECT_EQ(beside.err.find("removed"), std::string::npos) << beside.err;
  EXPECT_EQ(temporaries().size(), 1u) << "the save going on keeps its temporary file";
  close(holding);
  const program_run first = finish_telling(held, "");
  EXPECT_EQ(first.err, "") << "and is saved";
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(read_file(at("people.dat")) == list_file({people(2)[0], people(2)[1], zed}));
  EXPECT_TRUE(temporaries().empty());
  // Killed there, the save leaves its temporary file to the next start.
  write_file(at("people.dat"), list_file(people(2)));
  const program_run killed = run_program(FAILING_FILES_BINARY, input, directory,
                                         {"RECORDS_SIGNAL_AT_FILE_STEP=" + std::to_string(rename_step) + " 9"},
                                         {"people.dat"});
  ASSERT_EQ(killed.signal, SIGKILL);
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  const program_run next = run_program(RECORDS_BINARY, "q", directory, {}, {"people.dat"});
  EXPECT_EQ(next.err, "records: '" + left[0] + "' removed: the temporary file of a save that did not finish\n");
  EXPECT_TRUE(temporaries().empty());
  EXPECT_TRUE(read_file(at("people.dat")) == list_file(people(2))) << "FILE as it was";
}

TEST_F(SaveProgramTest, ASignalAfterASaveRescuesTheListOnlyWhenTheSaveFailed) {
  // SIGTERM comes during the save of an entered record and takes effect
  // when the save lets it: the list is rescued to people.dat.save only when
  // it was not saved. In place, a refused step puts the old bytes back; on
  // a replacing save, the signal comes right after the rename.
  const person zed{"Zed", "1", "2000", "X"};
  const std::string old_list = list_file(people(2)), new_list = list_file({people(2)[0], people(2)[1], zed});
  const std::string input = entry(zed) + "s\nq";
  const struct {
    const char *title;
    bool in_place;
    const char *failing;  // the step that fails, if any; the signal comes once it is taken
    const char *signal_after;
    bool rescued;
  } cases[] = {
      {"in place, the reservation refused", true, "reserve", "reserve", true},
      {"in place, a write refused", true, "write", "write", true},
      {"in place, the sync refused", true, "sync", "sync", true},
      {"in place, saved", true, nullptr, "sync", false},
      {"replaced, the signal right after the rename", false, nullptr, "rename", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    auto set_up = [&] {
      for (const std::string &name : list_directory(directory)) remove_tree(at(name));
      write_file(at("people.dat"), old_list);
      if (c.in_place) {
        // The second name is what selects the in-place save; without it the same input leads to a
        // save by rename.
        ASSERT_EQ(link(at("people.dat").c_str(), at("other.dat").c_str()), 0);
      }
    };
    set_up();
    run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"});
    const std::vector<std::string> steps = lines_of(log);
    const long signal_step = step_number(steps, c.signal_after);
    ASSERT_NE(signal_step, 0);
    set_up();
    // The third word, after, sends the signal once the step has been taken, failed or not. With
    // step 4 and SIGTERM the setting is "4 15 after".
    std::vector<std::string> environment = {"RECORDS_SIGNAL_AT_FILE_STEP=" + std::to_string(signal_step) + " " +
                                            std::to_string(SIGTERM) + " after"};
    // The failure uses the same number as the signal, so the signal arrives just after the refused
    // step, while the save still has the old bytes to look after.
    if (c.failing != nullptr) environment.push_back("RECORDS_FAIL_FILE_STEP=" + std::to_string(signal_step));
    program_run run = run_program(FAILING_FILES_BINARY, input, directory, environment, {"people.dat"});
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_TRUE(read_file(at("people.dat")) == (c.failing != nullptr ? old_list : new_list));
    const std::vector<std::string> left = list_directory(directory);
    const bool rescue_there = std::find(left.begin(), left.end(), "people.dat.save") != left.end();
    EXPECT_EQ(rescue_there, c.rescued);
    if (rescue_there) {
      // The rescue file must hold the list from memory, with the record that the failed save did
      // not store, and not a copy of what is on disk.
      EXPECT_TRUE(read_file(at("people.dat.save")) == new_list);
    }
  }
}

TEST_F(SaveProgramTest, AFailedCloseAfterAnInPlaceSaveIsTold) {
  const person zed{"Zed", "1", "2000", "X"};
  const std::string input = entry(zed) + "s\nq";
  auto set_up = [&] {
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("people.dat"), list_file(people(2)));
    ASSERT_EQ(link(at("people.dat").c_str(), at("other.dat").c_str()), 0);
  };
  set_up();
  run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"});
  const std::vector<std::string> steps = lines_of(log);
  // The last close: the one of the save, after the one of the reading.
  const long close_step = step_number(steps, "close", static_cast<int>(std::count(steps.begin(), steps.end(), "close")));
  // If the log held no close, the count would be 0, step_number would return 0, and the test would
  // stop here instead of asking for a step that does not exist.
  ASSERT_NE(close_step, 0);
  set_up();
  program_run run = run_program(FAILING_FILES_BINARY, input, directory,
                                {"RECORDS_FAIL_FILE_STEP=" + std::to_string(close_step)}, {"people.dat"});
  // By the time of the close the bytes are already in the file, so the message reports a save
  // whose durability is in doubt and not a failed one. The comparison below confirms the new
  // content.
  EXPECT_EQ(run.err, "records: saved to 'people.dat', but it may not survive a crash: Input/output error\n");
  EXPECT_TRUE(read_file(at("people.dat")) == list_file({people(2)[0], people(2)[1], zed}));
}

TEST_F(SaveProgramTest, AKillDuringAnInPlaceSaveLeavesNoZeroBytesBehind) {
  // The room is reserved behind the end of the file, where the system
  // allows: killed before its first write, the file is as it was.
  write_file(at("probe"), "x");
  const int probe = open(at("probe").c_str(), O_RDWR);
  ASSERT_GE(probe, 0);
  // Tries the call on a one-byte file. With FALLOC_FL_KEEP_SIZE the space is set aside while the
  // file's length stays 1; file systems without support refuse it.
  const bool keeps_size = fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  close(probe);
  remove_tree(at("probe"));
  if (!keeps_size) GTEST_SKIP() << "this file system cannot reserve room behind the end of a file";
  const std::string old_list = list_file(people(1));
  // Twenty entries added to a list of one make the new file longer than the old, so the save has
  // to reserve room past the present end.
  std::string input;
  for (const person &p : people(20)) input += entry(p);
  input += "s\nq";
  auto set_up = [&] {
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_file(at("people.dat"), old_list);
    ASSERT_EQ(link(at("people.dat").c_str(), at("other.dat").c_str()), 0);
  };
  set_up();
  run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"});
  const long write_step = step_number(lines_of(log), "write");
  ASSERT_NE(write_step, 0);
  set_up();
  // SIGKILL cannot be caught or held back, so no clean-up of the program's can run: the file is
  // left just as the steps before the first write made it. Had the reservation lengthened it, zero
  // bytes would follow the old list.
  program_run run = run_program(FAILING_FILES_BINARY, input, directory,
                                {"RECORDS_SIGNAL_AT_FILE_STEP=" + std::to_string(write_step) + " " +
                                 std::to_string(SIGKILL)},
                                {"people.dat"});
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_TRUE(read_file(at("people.dat")) == old_list) << read_file(at("people.dat")).size() << " bytes";
}

TEST_F(SaveProgramTest, AFailedInPlaceSaveOfTheListsOwnFileLetsTheNextOneGoAhead) {
  // Writing the old bytes back changes the file's times: they are the
  // program's own doing, not another program's.
  const person zed{"Zed", "1", "2000", "X"};
  const std::string old_list = list_file(people(2));
  // Two saves follow one entry: the first meets the failing write, the second has to succeed with
  // the same list.
  const std::string input = entry(zed) + "s\ns\nq";
  auto set_up = [&] {
    remove_tree(at("pe2.dat"));
    write_file(at("people.dat"), old_list);
    ASSERT_EQ(link(at("people.dat").c_str(), at("pe2.dat").c_str()), 0);
  };
  set_up();
  ASSERT_EQ(run_program(FAILING_FILES_BINARY, input, directory, {"RECORDS_FILE_STEP_LOG=" + log}, {"people.dat"}).err,
            "");
  // The clean run makes both saves, so the first write in its log belongs to the first of them,
  // the one that is to fail.
  const long first_write = step_number(lines_of(log), "write");
  ASSERT_NE(first_write, 0);
  set_up();
  program_run run = run_program(FAILING_FILES_BINARY, input, directory,
                                {"RECORDS_FAIL_FILE_STEP=" + std::to_string(first_write)}, {"people.dat"});
  // One message and no second one shows that the next save was not refused as changed on disk,
  // although the first had rewritten the file.
  EXPECT_EQ(run.err, "records: cannot save to 'people.dat': No space left on device\n");
  EXPECT_TRUE(read_file(at("people.dat")) == list_file({people(2)[0], people(2)[1], zed}));
}

TEST_F(SaveProgramTest, TargetsThatAreNeverWritten) {
  const std::string old_list = list_file(people(1));
  write_file(at("ro.dat"), old_list);
  // Root may write to a file of mode 0444, so when the tests run as root the refusal has to come
  // from the program's own look at the mode and not from a failed open.
  ASSERT_EQ(chmod(at("ro.dat").c_str(), 0444), 0);
  // The device node is tried only as root, and even then it may be refused, as in a container. In
  // both cases the flag is false and the case is skipped.
  const bool block_device = geteuid() == 0 && mknod(at("disk").c_str(), S_IFBLK | 0600, makedev(240, 0)) == 0;
  bool read_only_file_system = false;
  if (geteuid() == 0 && mount_small("size=64k")) {
    write_file(at("mounted/old.dat"), old_list);
    // The file system is mounted writable first, so that old.dat can be put on it, and only then
    // turned read-only. A remount takes neither a source nor a type, hence the null pointers.
    read_only_file_system =
        mount(nullptr, at("mounted").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const std::string csv = "name,age,date,occupation\nAda,36,1815,Maths\n";
  const struct {
    const char *name;
    bool there;
    const char *reason;  // null: saved
  } cases[] = {
      {"ro.dat", true, "the file is read-only"},
      {"disk", block_device, "it is a block device (a disk), not a file"},
      {"mounted/old.dat", read_only_file_system, "read-only file system"},
      {"mounted/new.dat", read_only_file_system, "read-only file system"},
      {"/dev/null", true, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.there) {
      std::cout << "skipped, needs root: " << c.name << "\n";
      continue;
    }
    // /dev/null is used as it stands; the other names are relative, and are resolved here in the
    // directory where the programs run.
    const std::string path = c.name[0] == '/' ? c.name : at(c.name);
    const std::string before = read_file(path);
    program_run records = run_program(RECORDS_BINARY, "s" + std::string(c.name) + "\nq", directory);
    program_run dump = run_program(DUMP_BINARY, csv, directory, {}, {"--from-csv", "-", "-o", c.name});
    if (c.reason == nullptr) {
      EXPECT_EQ(records.err, "");
      EXPECT_EQ(dump.err, "");
      EXPECT_EQ(dump.exit_code, 0);
      // Nothing written to /dev/null can be read back, so the checks end with the silent success
      // of both programs.
      continue;
    }
    // Both programs must give the same reason in the same words; just the program's name before it
    // differs. The target is quoted as it was given, not as a full path.
    const std::string message = std::string("cannot save to '") + c.name + "': " + c.reason + "\n";
    EXPECT_EQ(records.err, "records: " + message);
    EXPECT_EQ(records.exit_code, 0);
    EXPECT_EQ(dump.err, "records-dump: " + message);
    EXPECT_EQ(dump.exit_code, 1);
    // The target's content is compared after both programs have tried it, so a partial write by
    // either of them would show.
    EXPECT_EQ(read_file(path), before);
  }
  EXPECT_EQ(file_mode(at("ro.dat")), 0444u);
}

// The program is told to quit at once, without any save. A list file that does not exist yet is no
// error, so the exit status is 0, and the warning has to come at the start, before anything is
// typed in.
TEST_F(SaveProgramTest, AFileInADirectoryThatIsNotThereIsToldAtTheStart) {
  ASSERT_EQ(mkdir(at("there").c_str(), 0755), 0);
  const struct {
    const char *name;
    const char *err;
  } cases[] = {
      {"missing/x.dat", "records: missing/x.dat: new list, but its directory does not exist: a save to it will fail\n"},
      {"there/x.dat", "records: there/x.dat: new list, not saved yet\n"},
      {"x.dat", "records: x.dat: new list, not saved yet\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    program_run run = run_program(RECORDS_BINARY, "q", directory, {}, {c.name});
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, 0);
    // The notices belong on standard error; standard output holds the menu and nothing else.
    EXPECT_EQ(run.out, MENU);
  }
}

}  // namespace

TEST_F(SaveProgramTest, BothProgramsGiveOneStatusForTheirFileAsTheirOwnOutput) {
  const std::string list = list_file(people(2));
  int statuses[2];
  const std::string programs[2] = {RECORDS_BINARY, DUMP_BINARY};
  for (int i = 0; i < 2; i++) {
    write_file(at("F.dat"), list);
    program_run run =
        run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + programs[i] + " F.dat >> F.dat"});
    statuses[i] = run.exit_code;
    EXPECT_TRUE(read_file(at("F.dat")) == list) << programs[i];
  }
  EXPECT_EQ(statuses[0], 2) << "a usage fault";
  EXPECT_EQ(statuses[1], statuses[0]);
}

TEST_F(SaveProgramTest, AFileOfTheLongestNameIsSavedByBothPrograms) {
  // 4095 bytes from the test's directory, where the programs start, with a
  // short last part: the temporary file beside it has a name longer than
  // the system takes whole, which is reached through its directory.
  std::string folder;
  while (folder.size() < 4089) {
    const size_t room = 4089 - folder.size() - (folder.empty() ? 0 : 1);
    folder += (folder.empty() ? "" : "/") + std::string(std::min<size_t>(room, 250), 'd');
  }
  const std::string name = folder + "/a.dat";
  ASSERT_EQ(name.size(), 4095u);
  char *before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(directory.c_str()), 0);
  for (size_t end = folder.find('/'); ; end = folder.find('/', end + 1)) {
    ASSERT_EQ(mkdir(folder.substr(0, end).c_str(), 0700), 0);
    if (end == std::string::npos) break;
  }

  const std::vector<person> two = people(2);
  program_run saved = run_program(RECORDS_BINARY, entry(two[0]) + "s\nq", directory, {}, {name});
  EXPECT_EQ(saved.err, "records: " + name + ": new list, not saved yet\n");
  EXPECT_TRUE(read_file(name) == list_file({two[0]}));
  EXPECT_EQ(list_directory(folder), std::vector<std::string>{"a.dat"}) << "nothing else is left beside it";
  write_file("two.dat", list_file(two));
  program_run dumped = run_program(DUMP_BINARY, "", directory, {}, {"two.dat", "-o", name});
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(dumped.exit_code, 0);
  EXPECT_TRUE(read_file(name) == list_file(two));
  EXPECT_EQ(list_directory(folder), std::vector<std::string>{"a.dat"});

  // Taken apart from the inside out, as no name of the deepest reaches it
  // from outside the test's directory.
  unlink(name.c_str());
  for (std::string level = folder;; level.resize(level.rfind('/'))) {
    rmdir(level.c_str());
    if (level.find('/') == std::string::npos) break;
  }
  EXPECT_EQ(chdir(before), 0);
  free(before);
}
