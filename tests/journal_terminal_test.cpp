// The journal of the real program on real terminals, through
// pseudo-terminals: what a kill -9 leaves for the next start, the
// question at that start, two programs on one list, what ends a journal,
// files that are no journal, and a hang-up seen only by the read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

const std::string MENU = "e to Enter data, r to Read data, s to Save, q to quit.";
const std::string QUESTION = "r takes them back, d drops them, any other key leaves them for later: ";

// The program on a pseudo-terminal of its own, as its controlling terminal.
struct terminal_run {
  int master = -1, slave = -1;
  pid_t pid = -1;
  std::string seen;  // everything it showed
  size_t looked = 0; // where the next wait_for looks from
  std::vector<int> closed;  // standard streams it is started without

  // Starts the program in directory with arguments, the state directory
  // and the home directory inside directory; ignored and blocked signals
  // as given (as nohup, or a signal not yet delivered).
  void start(const std::string &directory, const std::vector<std::string> &arguments, int ignored = 0,
             int blocked = 0, const std::vector<std::string> &environment = {},
             const std::string &binary = RECORDS_BINARY) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid = fork_on_terminal(master, slave);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (ignored != 0) signal(ignored, SIG_IGN);
      if (blocked != 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, blocked);
        sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int stream : closed) close(stream);
      setenv("HOME", (directory + "/home").c_str(), 1);
      setenv("XDG_STATE_HOME", (directory + "/state").c_str(), 1);
      for (const std::string &setting : environment) putenv(const_cast<char *>(setting.c_str()));
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program(binary, arguments);
    }
  }

  // Waits for text to show after what was waited for last. Returns false
  // when ten seconds pass first or the terminal ends.
  bool wait_for(const std::string &text) {
    for (int rounds = 0; rounds < 1000; rounds++) {
      const size_t at = seen.find(text, looked);
      if (at != std::string::npos) {
        looked = at + text.size();
        return true;
      }
      struct pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 10) < 0) return false;
      if ((ready.revents & POLLIN) == 0) {
        if ((ready.revents & (POLLHUP | POLLERR)) != 0) return false;
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }

  // Sends keys, then waits for next.
  bool answer(const std::string &keys, const std::string &next) {
    send(master, keys);
    return wait_for(next);
  }

  // Enters a record called name, answer by answer, until the menu is back.
  bool type_record(const std::string &name) {
    return answer("e", "Enter name:  ") && answer(name + "\r", "Enter age:  ") && answer("36\r", "Enter Date:  ") &&
           answer("1815\r", "Enter Occupation:  ") && answer("Maths\r", MENU);
  }

  // Ends it with signal_number and returns its wait status.
  int end_by(int signal_number) {
    kill(pid, signal_number);
    return finish();
  }

  // Waits for it to end; returns its wait status.
  int finish() {
    const int status = wait_for_exit(pid, PATIENCE_MS);
    pid = -1;
    return status;
  }

  ~terminal_run() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      wait_for_exit(pid, PATIENCE_MS);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

class JournalTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override { remove_tree(directory); }

  // Names in directory, without the home and state directories.
  std::vector<std::string> files() const {
    std::vector<std::string> names = list_directory(directory);
    std::erase_if(names, [](const std::string &name) { return name == "home" || name == "state"; });
    return names;
  }

  // Runs the program through pipes with input and arguments, the home
  // and state directories as on the terminals.
  program_run piped(const std::string &input, const std::vector<std::string> &arguments) const {
    return run_program(RECORDS_BINARY, input, directory,
                       {"HOME=" + directory + "/home", "XDG_STATE_HOME=" + directory + "/state"}, arguments);
  }

  // Types the records called names into a run on FILE people.dat at a
  // terminal, and kills it with SIGKILL at the menu.
  void leave_ended_journal(const std::vector<std::string> &names) {
    terminal_run run;
    run.start(directory, {"people.dat"});
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    for (const std::string &name : names) ASSERT_TRUE(run.type_record(name)) << run.seen;
    const int status = run.end_by(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  std::string directory;
};

// The names that a listing shows, in order.
std::vector<std::string> listed_names(const std::string &listing) {
  std::vector<std::string> names;
  for (size_t at = listing.find("Name:  "); at != std::string::npos; at = listing.find("Name:  ", at + 1)) {
    const size_t start = at + 7, end = listing.find_first_of("\r\n", start);
    names.push_back(listing.substr(start, end - start));
  }
  return names;
}

// How far a run gets before the kill -9.
enum last_step {
  AT_THE_MENU,       // the menu is shown
  AFTER_AN_ANSWER,   // the next record's name is answered
  IN_AN_ANSWER,      // the next record's name is half typed
  AT_THE_FILE_NAME,  // a save's file name is half typed
};

TEST_F(JournalTerminalTest, AKillAnywhereLosesNoRecordWhoseFourthAnswerWasTaken) {
  const std::vector<std::string> all = {"Ada", "Grace", "Edsger"};
  const struct {
    const char *title;
    size_t whole;  // records typed to the end
    last_step last;
  } cases[] = {
      {"at the menu, nothing typed", 0, AT_THE_MENU},
      {"after the first answer of the first record", 0, AFTER_AN_ANSWER},
      {"in an answer of the second record", 1, IN_AN_ANSWER},
      {"after an answer of the third record", 2, AFTER_AN_ANSWER},
      {"at the file name of a save", 2, AT_THE_FILE_NAME},
      {"at the menu after three records", 3, AT_THE_MENU},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    {
      terminal_run run;
      run.start(directory, {"people.dat"});
      ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
      for (size_t i = 0; i < c.whole; i++) ASSERT_TRUE(run.type_record(all[i])) << run.seen;
      if (c.last == AFTER_AN_ANSWER) {
        ASSERT_TRUE(run.answer("e", "Enter name:  ") && run.answer("Barbara\r", "Enter age:  "));
      } else if (c.last == IN_AN_ANSWER) {
        ASSERT_TRUE(run.answer("e", "Enter name:  ") && run.answer("Barb", "Barb"));
      } else if (c.last == AT_THE_FILE_NAME) {
        ASSERT_TRUE(run.answer("s", "Enter filename:  ") && run.answer("peo", "peo"));
      }
      const int status = run.end_by(SIGKILL);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // The next start takes them back through a pipe and shows them.
    const program_run next = piped("rq", {"--recover", "people.dat"});
    EXPECT_EQ(next.exit_code, 0);
    const std::vector<std::string> expected(all.begin(), all.begin() + static_cast<long>(c.whole));
    EXPECT_EQ(listed_names(next.out), expected);
    if (c.whole == 0) {
      EXPECT_TRUE(files().empty()) << "no journal without a record";
      EXPECT_NE(next.err.find("--recover: no journal of a run that ended is there for people.dat"), std::string::npos)
          << next.err;
    } else {
      EXPECT_NE(next.err.find("records: records taken back from people.dat.journal: " + std::to_string(c.whole) + ";"),
                std::string::npos)
          << next.err;
    }
  }
}

TEST_F(JournalTerminalTest, AKillAtAnyStepOfASaveLosesNothingAndOffersNothingTwice) {
  // The steps of a save of two records to FILE, as the files layer takes
  // them; then a SIGKILL before each of them in turn.
  const std::string log = directory + "/home/steps";
  auto type_and_save = [&](const std::vector<std::string> &environment) {
    terminal_run run;
    run.start(directory, {"people.dat"}, 0, 0, environment, FAILING_FILES_BINARY);
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada") && run.type_record("Grace")) << run.seen;
    ASSERT_TRUE(run.answer("s", "Enter filename:  ")) << run.seen;
    send(run.master, "\r");
    if (environment.size() == 1) {  // no kill: the save ends, and q
      ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
      send(run.master, "q");
    }
    const int status = run.finish();
    if (environment.size() == 1) {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
  };
  mkdir((directory + "/home").c_str(), 0700);
  type_and_save({"RECORDS_FILE_STEP_LOG=" + log});
  const std::vector<std::string> steps = lines_of(log);
  // The save's steps begin with the first resolve after the journal is made.
  const auto save_starts =
      std::find(std::find(steps.begin(), steps.end(), "create-exclusive"), steps.end(), "resolve");
  ASSERT_NE(save_starts, steps.end());
  const long first = save_starts - steps.begin() + 1, last = static_cast<long>(steps.size());
  ASSERT_GE(last - first, 5) << "a save takes steps";
  for (long step = first; step <= last; step++) {
    SCOPED_TRACE("killed before step " + std::to_string(step) + ", " + steps[static_cast<size_t>(step - 1)]);
    remove_tree(directory);
    directory = make_temporary_directory();
    type_and_save({"RECORDS_FILE_STEP_LOG=" + directory + "/home/steps",
                   "RECORDS_SIGNAL_AT_FILE_STEP=" + std::to_string(step) + " " + std::to_string(SIGKILL)});
    const program_run next = piped("rq", {"--recover", "people.dat"});
    EXPECT_EQ(listed_names(next.out), (std::vector<std::string>{"Ada", "Grace"})) << next.err;
    EXPECT_EQ(next.exit_code, 0);
  }
}

TEST_F(JournalTerminalTest, ASaveThatMayNotSurviveACrashKeepsTheJournal) {
  // The saved list is in place, but its directory's sync failed: a crash
  // may still lose the new name, so the journal keeps the records.
  const std::string log = directory + "/home/steps";
  auto type_and_save = [&](const std::vector<std::string> &environment, const std::string &told) {
    terminal_run run;
    run.start(directory, {"people.dat"}, 0, 0, environment, FAILING_FILES_BINARY);
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;
    ASSERT_TRUE(run.answer("s", "Enter filename:  ")) << run.seen;
    ASSERT_TRUE(run.answer("\r", told) && run.wait_for(MENU)) << run.seen;
    send(run.master, "q");
    EXPECT_EQ(run.finish(), 0);
  };
  mkdir((directory + "/home").c_str(), 0700);
  type_and_save({"RECORDS_FILE_STEP_LOG=" + log}, "");
  EXPECT_EQ(files(), std::vector<std::string>{"people.dat"}) << "a save that is sure removes it";
  const std::vector<std::string> steps = lines_of(log);
  // The save's steps begin with the first resolve after the journal is made.
  const auto save_starts =
      std::find(std::find(steps.begin(), steps.end(), "create-exclusive"), steps.end(), "resolve");
  const auto synced = std::find(save_starts, steps.end(), "sync-directory");
  ASSERT_NE(synced, steps.end());

  remove_tree(directory);
  directory = make_temporary_directory();
  mkdir((directory + "/home").c_str(), 0700);
  type_and_save({"RECORDS_FILE_STEP_LOG=" + log, "RECORDS_FAIL_FILE_STEP=" + std::to_string(synced - steps.begin() + 1)},
                "records: saved to 'people.dat', but it may not survive a crash: Input/output error\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"people.dat", "people.dat.journal"}));
  // The next start finds the list ending with the journal's records: they
  // are not offered twice.
  const program_run next = piped("rq", {"people.dat"});
  EXPECT_EQ(listed_names(next.out), std::vector<std::string>{"Ada"}) << next.err;
  EXPECT_EQ(next.exit_code, 0);
}

TEST_F(JournalTerminalTest, WithoutFileTheJournalOfTheDirectoryComesBackThroughAPipe) {
  {
    terminal_run run;
    run.start(directory, {});
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;
    const int status = run.end_by(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // Without --recover: the dialogue as ever, one line on standard error.
  const program_run told = piped("rq", {});
  EXPECT_EQ(told.out, "\n\n" + MENU + "\n\n" + MENU);
  EXPECT_TRUE(told.err.starts_with("records: records.journal holds records not saved by a run of records that ended "
                                   "(started "))
      << told.err;
  EXPECT_TRUE(told.err.ends_with("): 1; take them back with: records --recover\n")) << told.err;
  EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1);
  const program_run recovered = piped("rq", {"--recover"});
  EXPECT_EQ(listed_names(recovered.out), std::vector<std::string>{"Ada"});
  // A record typed then goes behind those taken back, as behind FILE's.
  const program_run typed = piped("eZed\n1\n2000\nX\nrq", {"--recover"});
  EXPECT_EQ(listed_names(typed.out), (std::vector<std::string>{"Ada", "Zed"}));
  EXPECT_EQ(files(), std::vector<std::string>{"records.journal"}) << "kept until the records are saved";
  EXPECT_EQ(piped("ssaved.dat\nq", {"--recover"}).exit_code, 0);
  EXPECT_EQ(files(), std::vector<std::string>{"saved.dat"}) << "gone with the save";
}

TEST_F(JournalTerminalTest, TheNextStartAsksAndTakesBackDropsOrLeavesTheRecords) {
  const struct {
    const char *title;
    std::string key;
    std::vector<std::string> listed;   // what r at the menu then shows
    std::vector<std::string> files;    // what is left after q
  } cases[] = {
      {"r takes them back", "r", {"Ada", "Grace"}, {"people.dat.journal"}},
      {"d drops them", "d", {}, {}},
      {"another key leaves them", "x", {}, {"people.dat.journal"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    leave_ended_journal({"Ada", "Grace"});
    const std::string left = read_file(directory + "/people.dat.journal");
    terminal_run run;
    run.start(directory, {"people.dat"});
    ASSERT_TRUE(run.wait_for("records: people.dat.journal holds records not saved by a run of records that ended "
                             "(started "))
        << run.seen;
    ASSERT_TRUE(run.wait_for("): 2\r\n")) << run.seen;
    ASSERT_TRUE(run.wait_for(QUESTION)) << run.seen;
    EXPECT_EQ(run.seen.find(MENU), std::string::npos) << "the question comes before the first menu";
    ASSERT_TRUE(run.answer(c.key, MENU)) << run.seen;
    ASSERT_TRUE(run.answer("r", MENU)) << run.seen;
    const std::string listing = run.seen.substr(run.seen.rfind("\x1b[2J"));
    EXPECT_EQ(listed_names(listing), c.listed);
    send(run.master, "q");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(files(), c.files);
    if (c.key == "x") {
      EXPECT_EQ(read_file(directory + "/people.dat.journal"), left);
    }
  }
}

// Two programs at the same question after a crash: the first to answer
// takes the journal (or drops it), the second is told and keeps the
// records it types in a journal of its own. kill -9 of both then loses
// and doubles nothing.
TEST_F(JournalTerminalTest, TwoProgramsAtOneQuestionShareNoJournal) {
  const struct {
    const char *first_key, *second_key;
  } cases[] = {{"r", "r"}, {"r", "d"}, {"d", "r"}, {"d", "d"}};
  const std::string taken = "records: people.dat.journal was taken by another records meanwhile; left to it\r\n",
                    gone = "records: people.dat.journal is gone: another records took it back or dropped it "
                           "meanwhile\r\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.first_key) + " then " + c.second_key);
    remove_tree(directory);
    directory = make_temporary_directory();
    leave_ended_journal({"Ada", "Grace"});
    terminal_run first, second;
    first.start(directory, {"people.dat"});
    second.start(directory, {"people.dat"});
    ASSERT_TRUE(first.wait_for(QUESTION)) << first.seen;
    ASSERT_TRUE(second.wait_for(QUESTION)) << second.seen;
    ASSERT_TRUE(first.answer(c.first_key, MENU)) << first.seen;
    ASSERT_TRUE(second.answer(c.second_key, std::string(c.first_key) == "r" ? taken : gone)) << second.seen;
    ASSERT_TRUE(second.wait_for(MENU)) << second.seen;
    ASSERT_TRUE(second.type_record("Zed")) << second.seen;
    ASSERT_TRUE(first.type_record("Eve")) << first.seen;
    for (terminal_run *run : {&first, &second}) {
      const int status = run->end_by(SIGKILL);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // What the first took back and typed is in its journal, what the
    // second typed in its own: each once.
    const program_run next = piped("rq", {"--recover", "people.dat"});
    std::vector<std::string> names = listed_names(next.out);
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        std::string(c.first_key) == "r" ? std::vector<std::string>{"Ada", "Eve", "Grace", "Zed"}
                                        : std::vector<std::string>{"Eve", "Zed"};
    EXPECT_EQ(names, expected) << next.err;
    EXPECT_NE(next.err.find("2 journals hold records not saved by runs of records that ended"), std::string::npos)
        << next.err;
  }
}

// A list is found by the file, not by how it is spelled: through a
// symbolic link, with "./" or ".." in its name.
TEST_F(JournalTerminalTest, EverySpellingOfAListFindsItsJournal) {
  ASSERT_EQ(mkdir((directory + "/real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real/x.dat", (directory + "/link.dat").c_str()), 0);
  for (const std::string spelled : {"link.dat", "./real/../real/x.dat"}) {
    SCOPED_TRACE(spelled);
    {
      terminal_run run;
      run.start(directory, {spelled});
      ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
      ASSERT_TRUE(run.type_record("Ada")) << run.seen;
      // A live run on one spelling is told to a run on another.
      const program_run other = piped("q", {"real/x.dat"});
      EXPECT_NE(other.err.find("open in another records (process " + std::to_string(run.pid) + ")"),
                std::string::npos)
          << other.err;
      const int status = run.end_by(SIGKILL);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    EXPECT_EQ(access((directory + "/real/x.dat.journal").c_str(), F_OK), 0) << "beside the file itself";
    const program_run next = piped("rq", {"--recover", "real/x.dat"});
    EXPECT_EQ(listed_names(next.out), std::vector<std::string>{"Ada"}) << next.err;
    ASSERT_EQ(unlink((directory + "/real/x.dat.journal").c_str()), 0);
  }
}

// A state directory that cannot exist (a file stands in its way) holds
// no journal to look at: nothing is told of the names tried there.
TEST_F(JournalTerminalTest, NoWordOfJournalsWhereTheStateDirectoryCannotBe) {
  write_file(directory + "/state", "a file, not a directory");
  const program_run run = run_program(RECORDS_BINARY, "q", directory,
                                      {"HOME=" + directory + "/home", "XDG_STATE_HOME=" + directory + "/state"},
                                      {"people.dat"});
  EXPECT_EQ(run.err, "records: people.dat: new list, not saved yet\n");
  EXPECT_EQ(run.exit_code, 0);
}

// A journal made 1 GB long (truncate) is read as far as a list can need
// and gives its records; what lies past is counted, not read.
TEST_F(JournalTerminalTest, AJournalGrownToAGigabyteGivesItsRecords) {
  leave_ended_journal({"Ada"});
  ASSERT_EQ(truncate((directory + "/people.dat.journal").c_str(), 1LL << 30), 0);
  const program_run next = piped("rq", {"--recover", "people.dat"});
  EXPECT_EQ(listed_names(next.out), std::vector<std::string>{"Ada"}) << next.err;
  EXPECT_NE(next.err.find("records: journal people.dat.journal is damaged: "), std::string::npos) << next.err;
  EXPECT_NE(next.err.find(" blocks after its first 1 cannot be read"), std::string::npos) << next.err;
}

TEST_F(JournalTerminalTest, QKeepsTheJournalAndASaveOfTheWholeListRemovesIt) {
  // Keys sent after one record is typed, each with what to wait for then.
  using steps = std::vector<std::pair<std::string, std::string>>;
  const steps save_to_file = {{"s", "Enter filename:  "}, {"\r", MENU}};
  const struct {
    const char *title;
    std::vector<std::string> arguments;
    steps after_record;
    std::vector<std::string> files;
  } cases[] = {
      {"q keeps it", {"people.dat"}, {}, {"people.dat.journal"}},
      {"q keeps it, no FILE", {}, {}, {"records.journal"}},
      {"a save to FILE removes it", {"people.dat"}, save_to_file, {"people.dat"}},
      {"a save to another name removes it", {}, {{"s", "Enter filename:  "}, {"other.dat\r", MENU}}, {"other.dat"}},
      {"a save into a device keeps it", {"people.dat"}, {{"s", "Enter filename:  "}, {"/dev/null\r", MENU}},
       {"people.dat.journal"}},
      {"a record after the save begins a new one", {"people.dat"},
       {{"s", "Enter filename:  "}, {"\r", MENU}, {"e", "Enter name:  "}, {"Bob\r", "Enter age:  "},
        {"1\r", "Enter Date:  "}, {"2\r", "Enter Occupation:  "}, {"3\r", MENU}},
       {"people.dat", "people.dat.journal"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    terminal_run run;
    run.start(directory, c.arguments);
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;
    for (const auto &[keys, next] : c.after_record) ASSERT_TRUE(run.answer(keys, next)) << run.seen;
    send(run.master, "q");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(files(), c.files);
  }
  // Nothing typed leaves nothing.
  remove_tree(directory);
  directory = make_temporary_directory();
  terminal_run run;
  run.start(directory, {"people.dat"});
  ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
  send(run.master, "q");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(files().empty());
}

TEST_F(JournalTerminalTest, ASaveUnderTheJournalsOwnNameKeepsTheSavedList) {
  // The save puts the list where the journal was; the journal that then
  // goes must not take the list with it.
  const struct {
    const char *title;
    bool recovered;  // the journal is an ended run's, taken back through a pipe
    std::vector<std::string> arguments;
    std::string saved;
  } cases[] = {
      {"this run's journal", false, {"people.dat"}, "people.dat.journal"},
      {"this run's journal, no FILE", false, {}, "records.journal"},
      {"an ended run's journal taken back", true, {}, "records.journal"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    if (c.recovered) {
      terminal_run run;
      run.start(directory, c.arguments);
      ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
      ASSERT_TRUE(run.type_record("Ada")) << run.seen;
      run.end_by(SIGKILL);
      EXPECT_EQ(piped("s" + c.saved + "\nq", {"--recover"}).exit_code, 0);
    } else {
      terminal_run run;
      run.start(directory, c.arguments);
      ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
      ASSERT_TRUE(run.type_record("Ada")) << run.seen;
      ASSERT_TRUE(run.answer("s", "Enter filename:  ") && run.answer(c.saved + "\r", MENU)) << run.seen;
      send(run.master, "q");
      EXPECT_EQ(run.finish(), 0);
    }
    const program_run saved = piped("rq", {c.saved});
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(listed_names(saved.out), std::vector<std::string>{"Ada"}) << "the saved list is there";
  }
}

TEST_F(JournalTerminalTest, ATerminalGivenAsFileIsRefusedNotWaitedOn) {
  // /dev/tty is the terminal by a name of its own: read as the list, it
  // would wait for typed bytes, with no menu, and take keys for a list.
  terminal_run run;
  run.start(directory, {"/dev/tty"});
  ASSERT_TRUE(run.wait_for("records: /dev/tty: cannot read: a terminal, which gives typed keys, not a list\r\n"))
      << run.seen;
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(run.seen.find(MENU), std::string::npos);
}

TEST_F(JournalTerminalTest, PipedInputKeepsNoJournal) {
  for (const std::vector<std::string> &arguments : {std::vector<std::string>{"people.dat"}, std::vector<std::string>{}}) {
    const program_run run = piped("eAda\n36\n1815\nMaths\nq", arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, arguments.empty() ? "" : "records: people.dat: new list, not saved yet\n");
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(access((directory + "/state").c_str(), F_OK) == 0) << "nor in the state directory";
  }
}

// The local time of seconds as the notices show it ("10:42").
std::string clock_text(time_t seconds) {
  struct tm parts;
  localtime_r(&seconds, &parts);
  char text[8];
  strftime(text, sizeof text, "%H:%M", &parts);
  return text;
}

TEST_F(JournalTerminalTest, ASecondProgramOnTheListSaysSoAndKeepsAJournalOfItsOwn) {
  const time_t before = time(nullptr);
  terminal_run first;
  first.start(directory, {"people.dat"});
  ASSERT_TRUE(first.wait_for(MENU)) << first.seen;
  ASSERT_TRUE(first.type_record("Ada")) << first.seen;
  const std::string first_journal = read_file(directory + "/people.dat.journal");

  terminal_run second;
  second.start(directory, {"people.dat"});
  const std::string notice = "records: people.dat is open in another records (process " + std::to_string(first.pid) +
                             ") since ";
  ASSERT_TRUE(second.wait_for(notice)) << second.seen;
  ASSERT_TRUE(second.wait_for("; saving here may overwrite what it saves\r\n")) << second.seen;
  const std::string since = second.seen.substr(second.seen.find(notice) + notice.size(), 5);
  const std::string after = clock_text(time(nullptr));
  EXPECT_TRUE(since == clock_text(before) || since == after) << since;
  ASSERT_TRUE(second.wait_for(MENU)) << second.seen;
  EXPECT_EQ(second.seen.find(QUESTION), std::string::npos) << "a live run's records are not offered";
  ASSERT_TRUE(second.type_record("Grace")) << second.seen;

  EXPECT_EQ(read_file(directory + "/people.dat.journal"), first_journal) << "never shared or taken over";
  EXPECT_EQ(files(), (std::vector<std::string>{"people.dat.journal", "people.dat.journal.1"}));
  const program_run mine = piped("rq", {"--recover", "people.dat"});
  EXPECT_EQ(listed_names(mine.out), std::vector<std::string>{}) << "both runs are live: nothing to take back";
  send(first.master, "q");
  send(second.master, "q");
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
}

TEST_F(JournalTerminalTest, WhatIsNoJournalIsLeftAloneAndNeverWrittenThrough) {
  const struct {
    const char *title;
    void (*make)(const std::string &path);  // puts it at path
    std::string told;
  } cases[] = {
      {"a symbolic link to nothing", [](const std::string &path) { ASSERT_EQ(symlink("target", path.c_str()), 0); },
       "records: people.dat.journal is a symbolic link, not a journal; left as it is"},
      {"a directory", [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "records: people.dat.journal is a directory, not a journal; left as it is"},
      {"another program's file", [](const std::string &path) { write_file(path, "my notes\n"); },
       "records: people.dat.journal is not a journal of records; left as it is"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    const std::string path = directory + "/people.dat.journal";
    c.make(path);
    struct stat found;
    ASSERT_EQ(lstat(path.c_str(), &found), 0);
    // Through a pipe it is told too, and the dialogue is as it always is.
    const program_run piped_run = piped("q", {"people.dat"});
    EXPECT_EQ(piped_run.err, "records: people.dat: new list, not saved yet\n" + c.told + "\n");
    EXPECT_EQ(piped_run.out, "\n\n" + MENU);
    terminal_run run;
    run.start(directory, {"people.dat"});
    ASSERT_TRUE(run.wait_for(c.told)) << run.seen;
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;
    send(run.master, "q");
    EXPECT_EQ(run.finish(), 0);
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, found.st_mode);
    EXPECT_EQ(after.st_mtim.tv_nsec, found.st_mtim.tv_nsec);
    EXPECT_NE(access((directory + "/target").c_str(), F_OK), 0) << "nothing made through the link";
    EXPECT_EQ(file_mode(directory + "/people.dat.journal.1"), 0600u) << "its own journal beside it";
  }
}

TEST_F(JournalTerminalTest, AHangUpSeenOnlyByTheReadEndsTheRunAsAHangUp) {
  // SIGHUP ignored (as under nohup) or held: the read finds the terminal
  // gone before any SIGHUP ends the program.
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP blocked");
    remove_tree(directory);
    directory = make_temporary_directory();
    terminal_run run;
    run.start(directory, {"people.dat"}, ignored ? SIGHUP : 0, ignored ? 0 : SIGHUP);
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;
    close(run.master);
    run.master = -1;
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    EXPECT_EQ(access((directory + "/people.dat.save").c_str(), F_OK), -1) << "no second copy, as for SIGHUP";
    const program_run next = piped("rq", {"--recover", "people.dat"});
    EXPECT_EQ(listed_names(next.out), std::vector<std::string>{"Ada"}) << "the journal holds it";
  }
}

// A stream closed at the start takes no file: a journal opened as
// descriptor 2 would get the next message written into it and be damaged.
TEST_F(JournalTerminalTest, AClosedStandardStreamIsNoPlaceForTheJournal) {
  const std::string long_name(45, 'A');  // past the field: the cut is told on standard error
  {
    terminal_run run;
    run.closed = {2};
    run.start(directory, {"people.dat"});
    ASSERT_TRUE(run.wait_for(MENU)) << run.seen;
    ASSERT_TRUE(run.type_record("Ada")) << run.seen;  // the journal is made
    ASSERT_TRUE(run.type_record(long_name)) << run.seen;
    EXPECT_EQ(run.seen.find("cut to fit"), std::string::npos) << "the notice goes nowhere: " << run.seen;
    const int status = run.end_by(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  const std::string journal = read_file(directory + "/people.dat.journal");
  EXPECT_EQ(journal.find("cut to fit"), std::string::npos) << "no message in the journal";
  const program_run next = piped("r1q", {"people.dat", "--recover"});
  EXPECT_EQ(next.err.find("damaged"), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("): 2"), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("people.dat.journal holds records not saved by a run of records that ended (started "),
            std::string::npos)
      << next.err;
  EXPECT_EQ(listed_names(next.out), (std::vector<std::string>{"Ada", long_name.substr(0, 39)})) << next.out;
}

}  // namespace
