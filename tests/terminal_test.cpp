// The real program on a real terminal, through a pseudo-terminal: the
// single-key mode, echo, the clear sequence, signals and hang-ups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

// A text as the terminal shows it: every line end becomes "\r\n".
std::string shown(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

const std::string MENU = shown("\n\ne to Enter data, r to Read data, s to Save, q to quit.");
const std::string CLEAR = "\x1b[H\x1b[2J";

// True while the terminal behind descriptor is in single-key mode.
bool in_key_mode(int descriptor) {
  struct termios t;
  return tcgetattr(descriptor, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

// Bytes of whole lines waiting to be read from the terminal behind
// descriptor, while it is in line mode.
int lines_waiting(int descriptor) {
  int count = -1;
  return ioctl(descriptor, TIOCINQ, &count) == 0 ? count : -1;
}

// The state letter of a process, as /proc shows it ('T' when stopped).
char process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// How the program is started, beyond its terminal and directory.
struct start_options {
  std::vector<int> ignored = {};            // signals ignored from the start, as nohup does
  std::vector<std::string> arguments = {};  // its command line after its name
  std::string home = "";                    // HOME, when not empty
};

// In a child: runs the program in directory on terminal as its standard
// input, output and error, as options say, and without core dumps.
[[noreturn]] void run_records(int terminal, const std::string &directory, const start_options &options = {}) {
  for (int signal_number : options.ignored) signal(signal_number, SIG_IGN);
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  dup2(terminal, 0);
  dup2(terminal, 1);
  dup2(terminal, 2);
  if (!options.home.empty()) setenv("HOME", options.home.c_str(), 1);
  if (chdir(directory.c_str()) != 0) _exit(126);
  exec_program(RECORDS_BINARY, options.arguments);
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = make_temporary_directory();
    start();
  }

  void TearDown() override {
    if (pid > 0) wait_for_exit(pid, 0);
    close_terminal();
    remove_tree(directory);
  }

  // Starts the program on a new terminal, as its controlling terminal, as
  // a shell would give it, in the directory where (the test's own when
  // empty), and waits for the menu.
  void start(const start_options &options = {}, const std::string &where = "") {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    found = settings();
    pid = fork_on_terminal(master, slave);
    ASSERT_GE(pid, 0);
    if (pid == 0) run_records(slave, where.empty() ? directory : where, options);
    ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS)) << seen;
  }

  // Closes what is left of the terminal of the last start.
  void close_terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    master = slave = -1;
  }

  // The terminal's current settings, read from our side of it.
  std::string settings() const { return settings_of(slave); }

  // True once the program is waiting for a key in single-key mode.
  bool waits_for_key() const {
    return eventually([&] { return in_key_mode(slave); });
  }

  // Waits for the program to end; returns its wait status.
  int finish() {
    int status = wait_for_exit(pid, PATIENCE_MS);
    pid = -1;
    return status;
  }

  // Ends the program, waiting for a key, by each of signals in turn, and
  // checks that each ends it and gives the terminal back.
  void expect_ended_cleanly_by(const std::vector<int> &signals) {
    for (int signal_number : signals) {
      SCOPED_TRACE(std::to_string(signal_number) + " " + strsignal(signal_number));
      if (pid < 0) start();
      ASSERT_TRUE(waits_for_key());
      kill(pid, signal_number);
      int status = finish();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_EQ(settings(), found);
      close_terminal();
    }
  }

  std::string directory;
  int master = -1, slave = -1;
  pid_t pid = -1;
  std::string found;  // the settings before the program started
  std::string seen;   // everything the program showed
};

TEST_F(TerminalTest, KeysAreTakenSilentlyAndAnswersAreEchoed) {
  ASSERT_TRUE(waits_for_key());
  send(master, "x\x03");  // Ctrl-C is an ordinary key at the menu
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU + MENU, PATIENCE_MS)) << seen;
  EXPECT_EQ(seen, MENU + MENU + MENU) << "keys are not echoed";
  send(master, "e");
  ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", PATIENCE_MS)) << seen;
  const std::pair<const char *, std::string> answers[] = {
      {"Ada\r", "Enter age:  "}, {"36\r", "Enter Date:  "}, {"1815\r", "Enter Occupation:  "}, {"Maths\r", MENU}};
  for (const auto &[answer, next] : answers) {
    send(master, answer);
    ASSERT_TRUE(read_until_ending(master, seen, next, PATIENCE_MS)) << seen;
  }
  EXPECT_NE(seen.find(shown("Enter name:  Ada\n\nEnter age:  36\n\nEnter Date:  1815\n\nEnter Occupation:  Maths\n")),
            std::string::npos)
      << seen;
  seen.clear();
  ASSERT_TRUE(waits_for_key());  // a key sent before would be echoed in line mode
  send(master, "r");
  ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS));
  EXPECT_TRUE(seen == (CLEAR + shown("\nDate:  1815\nName:  Ada\nAge:  36\nOccupation:  Maths\n\n") + MENU))
      << seen;
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, TheFlowControlKeysAreKeysLikeAnyOtherAtTheMenu) {
  // Taken by the terminal, Ctrl-S would stop the program's output until a
  // Ctrl-Q, which a user who does not know it never types.
  ASSERT_TRUE(waits_for_key());
  send(master, "\x13");
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU, PATIENCE_MS)) << "the output stopped at Ctrl-S: " << seen;
  ASSERT_TRUE(waits_for_key());  // in line mode, the terminal's own flow control takes it
  send(master, "\x11");
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU + MENU, PATIENCE_MS)) << seen;
  ASSERT_TRUE(waits_for_key());
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings(), found) << "flow control back as it was";
}

TEST_F(TerminalTest, EndOfInputAtAPromptCancelsThatEntryOrSaveAndTheMenuComesBack) {
  // On a terminal Ctrl-D is a key: at any answer it drops the record being
  // entered (what was typed of the answer too), at the file name the save.
  const std::string entry_cancelled = "records: end of input: the entry is cancelled; the record is not kept\n";
  const struct {
    const char *title;
    std::string keys;    // sent first
    std::string prompt;  // shown last before the end of input
    std::string typed;   // the start of an answer, sent before the end of input
    std::string notice;
  } cases[] = {
      {"at the name", "e", "Enter name:  ", "", entry_cancelled},
      {"at the age", "eAda\r", "Enter age:  ", "", entry_cancelled},
      {"at the date", "eAda\r36\r", "Enter Date:  ", "", entry_cancelled},
      {"at the occupation, after part of it", "eAda\r36\r1815\r", "Enter Occupation:  ", "Math\x04",
       entry_cancelled},
      {"at the file name", "s", "Enter filename:  ", "",
       "records: end of input: the save is cancelled; nothing saved\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(waits_for_key());
    seen.clear();
    send(master, c.keys);
    ASSERT_TRUE(read_until_ending(master, seen, c.prompt, PATIENCE_MS)) << seen;
    send(master, c.typed + "\x04");
    ASSERT_TRUE(read_until_ending(master, seen, shown("\n" + c.notice) + MENU, PATIENCE_MS)) << seen;
  }
  ASSERT_TRUE(waits_for_key());
  send(master, "eGrace\r85\r1906\rAdmiral\rskept.dat\rq");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string file = read_file(directory + "/kept.dat");
  ASSERT_EQ(file.size(), 135u) << "a cancelled entry was kept, or the last one lost";
  EXPECT_EQ(file.substr(2, 6), std::string("Grace\0", 6));
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, APastedBurstIsTakenWhole) {
  ASSERT_TRUE(waits_for_key());
  send(master, "eAda\r36\r1815\rMaths\rsburst.dat\rq");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string file = read_file(directory + "/burst.dat");
  ASSERT_EQ(file.size(), 135u);
  EXPECT_EQ(file.substr(2, 4), std::string("Ada\0", 4));
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, KeysTypedAheadOfTheMenuAreKept) {
  // Stopped while it reads the name, the program is given the rest of the
  // entry and the keys after it. It reads the answers line by line and only
  // then enters single-key mode for the menu, which must keep the keys that
  // wait (a mode change with a flush would throw them away).
  ASSERT_TRUE(waits_for_key());
  send(master, "e");
  ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", PATIENCE_MS));
  kill(pid, SIGSTOP);
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  const std::string typed = "Ada\r36\r1815\rMaths\rsahead.dat\rq\r";
  send(master, typed);
  ASSERT_TRUE(eventually([&] { return lines_waiting(slave) == static_cast<int>(typed.size()); }));
  kill(pid, SIGCONT);
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string file = read_file(directory + "/ahead.dat");
  ASSERT_EQ(file.size(), 135u) << "the save typed ahead was lost";
  EXPECT_EQ(file.substr(2, 4), std::string("Ada\0", 4));
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, AnswersTypedAheadOfTheMenuAreShownAsAnswers) {
  // Typed while the menu waits for a key, the entry's answers reach the
  // program with the key, unechoed by the terminal: the program shows them.
  ASSERT_TRUE(waits_for_key());
  kill(pid, SIGSTOP);
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  const std::string typed = "eAda\r36\r1815\rMa\x1b[2Jths\r";
  send(master, typed);
  ASSERT_TRUE(eventually([&] { return lines_waiting(slave) == static_cast<int>(typed.size()); }));
  seen.clear();
  kill(pid, SIGCONT);
  ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS)) << seen;
  EXPECT_EQ(seen, shown("\nEnter name:  Ada\n\nEnter age:  36\n\nEnter Date:  1815\n\nEnter Occupation:  "
                        "Ma\\x1b[2Jths\n") + MENU);
  ASSERT_TRUE(waits_for_key());
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings(), found);
}

TEST(TerminalEcho, WhatWasTypedIsShownOnlyWhereTheTerminalShowedNothingAndOnlyOnATerminal) {
  // Standard input and output each on the terminal or on a file: the
  // program shows an answer only when it came from the terminal unseen
  // (typed ahead of the menu, in single-key mode) and its output is that
  // terminal; redirected output is the dialogue as through pipes.
  enum how_typed {
    FROM_A_FILE,        // the input is a file
    AHEAD_OF_THE_MENU,  // sent while the program, stopped at the menu, waits for a key
    CTRL_D_AT_A_QUESTION,
  };
  const std::string menu = "\n\ne to Enter data, r to Read data, s to Save, q to quit.";
  const std::string prompts = "\nEnter name:  \nEnter age:  \nEnter Date:  \nEnter Occupation:  ";
  const struct {
    const char *title;
    how_typed how;
    bool output_terminal;  // else a file
    std::string input;
    std::string out;       // what the terminal shows, or the output file holds
  } cases[] = {
      {"answers from a file, the output on the terminal", FROM_A_FILE, true, "eAda\n36\n1815\nMaths\nq",
       shown(menu + prompts + menu + "\n")},
      {"answers typed ahead of the menu, the output to a file", AHEAD_OF_THE_MENU, false, "eAda\r36\r1815\rMaths\rq",
       menu + prompts + menu},
      {"Ctrl-D at a question, the output to a file", CTRL_D_AT_A_QUESTION, false, "", menu + "\nEnter name:  " + menu},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    const std::string directory = make_temporary_directory();
    const std::string input = directory + "/input", output = directory + "/output";
    write_file(input, c.input);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork_on_terminal(master, slave);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int in = c.how == FROM_A_FILE ? open(input.c_str(), O_RDONLY) : slave;
      const int out = c.output_terminal ? slave : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(slave, 2);
      setenv("HOME", directory.c_str(), 1);
      setenv("XDG_STATE_HOME", directory.c_str(), 1);
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program(RECORDS_BINARY);
    }
    const auto key_mode = [&] { return eventually([&] { return in_key_mode(slave); }); };
    if (c.how == AHEAD_OF_THE_MENU) {
      ASSERT_TRUE(key_mode());
      kill(pid, SIGSTOP);
      ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
      send(master, c.input);
      ASSERT_TRUE(eventually([&] { return lines_waiting(slave) == static_cast<int>(c.input.size()); }));
      kill(pid, SIGCONT);
    } else if (c.how == CTRL_D_AT_A_QUESTION) {
      ASSERT_TRUE(key_mode());
      send(master, "e");
      // Line mode for the answer: the end of input is taken as one there.
      ASSERT_TRUE(eventually([&] { return !in_key_mode(slave); }));
      send(master, "\x04");
      ASSERT_TRUE(key_mode());
      send(master, "q");
    }
    const int status = wait_for_exit(pid, PATIENCE_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(slave);  // the program is gone: the terminal now ends after its output
    std::string seen;
    read_until_ending(master, seen, "\x01never\x01", PATIENCE_MS);
    close(master);
    EXPECT_EQ(c.output_terminal ? seen : read_file(output), c.out) << seen;
    remove_tree(directory);
  }
}

// Every signal whose default action ends the process, but SIGKILL (which
// cannot be caught) and SIGPIPE and SIGXFSZ (which the program ignores).
std::vector<int> ending_signals() {
  std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,  SIGUSR1, SIGSEGV,
                          SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++) all.push_back(signal_number);
  return all;
}

// The signals that a fault of the program itself raises, here sent from
// outside.
const int SYNCHRONOUS_SIGNALS[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV};

TEST_F(TerminalTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  std::vector<int> signals = ending_signals();
  std::erase_if(signals, [](int signal_number) {
    return signal_number >= SIGRTMAX - 1 ||  // the tests below
           std::find(std::begin(SYNCHRONOUS_SIGNALS), std::end(SYNCHRONOUS_SIGNALS), signal_number) !=
               std::end(SYNCHRONOUS_SIGNALS);
  });
  expect_ended_cleanly_by(signals);
}

TEST_F(TerminalTest, TheSignalsOfAFaultSentFromOutsideGiveTheTerminalBackToo) {
  // qemu-user does not deliver these faithfully when another process sends
  // them (SIGILL has come as SIGSEGV).
  if (runs_under_emulator())
    GTEST_SKIP() << "qemu-user does not deliver SIGILL, SIGTRAP, SIGBUS, SIGFPE and SIGSEGV sent from outside as sent";
  expect_ended_cleanly_by(std::vector<int>(std::begin(SYNCHRONOUS_SIGNALS), std::end(SYNCHRONOUS_SIGNALS)));
}

TEST_F(TerminalTest, TheLastTwoRealTimeSignalsGiveTheTerminalBackToo) {
  // qemu-user keeps the host's last two for itself.
  if (runs_under_emulator()) GTEST_SKIP() << "qemu-user cannot deliver SIGRTMAX-1 and SIGRTMAX to the program";
  expect_ended_cleanly_by({SIGRTMAX - 1, SIGRTMAX});
}

TEST_F(TerminalTest, TheSignalsOfFailedWritesLeaveTheProgramAtTheMenuBeforeAnySave) {
  // SIGPIPE and SIGXFSZ make a write fail, told, instead of ending the
  // program; sent before any save, they must not end it in single-key mode.
  ASSERT_TRUE(waits_for_key());
  for (int signal_number : {SIGXFSZ, SIGPIPE}) kill(pid, signal_number);
  send(master, "x");
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU, PATIENCE_MS)) << "the program no longer answers";
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, SignalsIgnoredFromTheStartStayIgnored) {
  // As under nohup: the program started with them ignored must not end by
  // them.
  wait_for_exit(pid, 0);
  close_terminal();
  const std::vector<int> ignored = {SIGHUP, SIGUSR1, SIGRTMIN};
  start({ignored});
  ASSERT_TRUE(waits_for_key());
  for (int signal_number : ignored) kill(pid, signal_number);
  send(master, "x");
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU, PATIENCE_MS)) << "the program no longer answers";
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, AHangUpEndsTheProgramAtOnce) {
  // Also with SIGHUP ignored (as under nohup): reads on a terminal that
  // has gone away only ever end, and that must not be taken for Ctrl-D.
  wait_for_exit(pid, 0);
  pid = -1;
  close_terminal();
  for (bool hang_up_ignored : {false, true}) {
    for (bool during_answer : {false, true}) {
      SCOPED_TRACE(std::string(during_answer ? "during an answer" : "at the menu") +
                   (hang_up_ignored ? ", SIGHUP ignored" : ""));
      start({hang_up_ignored ? std::vector<int>{SIGHUP} : std::vector<int>{}});
      ASSERT_TRUE(waits_for_key());
      if (during_answer) {
        send(master, "e");
        ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", PATIENCE_MS));
      }
      close(master);
      master = -1;
      EXPECT_NE(wait_for_exit(pid, PATIENCE_MS), -1) << "still running long after the hang-up";
      pid = -1;  // the terminal is gone with the hang-up: no settings to compare
      close_terminal();
    }
  }
}

// How a signal reaches the program in a case of the rescue test.
enum delivery {
  BY_KILL,     // kill(2) from elsewhere, at the menu
  BY_KEY,      // Ctrl-C while an answer is typed
  BY_HANG_UP,  // the terminal is closed
};

TEST_F(TerminalTest, ASignalThatEndsTheProgramFirstWritesTheListWhenRecordsAreNotSaved) {
  wait_for_exit(pid, 0);  // each case starts its own
  pid = -1;
  close_terminal();
  const std::string work = directory + "/work", home = directory + "/home";
  const struct {
    const char *title;
    int signal_number;
    delivery how;
    std::vector<std::string> arguments;
    bool saved;                       // the entry is saved before the signal
    std::vector<std::string> taken;   // names in work before the start
    std::string rescue;               // the rescue file expected, or "" for none
    bool work_removed = false;        // the current directory is gone before the signal
  } cases[] = {
      {"SIGHUP, FILE given", SIGHUP, BY_HANG_UP, {"people.dat"}, false, {}, work + "/people.dat.save"},
      {"SIGHUP after the save", SIGHUP, BY_HANG_UP, {"people.dat"}, true, {}, ""},
      {"SIGTERM, no FILE", SIGTERM, BY_KILL, {}, false, {}, work + "/records.save"},
      {"SIGTERM after the save", SIGTERM, BY_KILL, {}, true, {}, ""},
      {"SIGINT, FILE.save and FILE.save.1 taken", SIGINT, BY_KEY, {"people.dat"}, false,
       {"people.dat.save", "people.dat.save.1"}, work + "/people.dat.save.2"},
      {"SIGINT after the save", SIGINT, BY_KEY, {"people.dat"}, true, {}, ""},
      {"SIGTERM, no current directory left", SIGTERM, BY_KILL, {}, false, {}, home + "/records.save", true},
      // Signals that are no wish to end (a fault's, a timer's, a user's
      // own) write no rescue: the journal keeps the records.
      {"SIGUSR1 rescues nothing", SIGUSR1, BY_KILL, {"people.dat"}, false, {}, ""},
      {"SIGALRM rescues nothing", SIGALRM, BY_KILL, {}, false, {}, ""},
  };
  const std::string plain_menu = "\n\ne to Enter data, r to Read data, s to Save, q to quit.";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(work);
    remove_tree(home);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    for (const std::string &name : c.taken) write_file(work + "/" + name, "taken");
    seen.clear();
    start({{}, c.arguments, home}, work);
    const std::pair<std::string, std::string> steps[] = {
        {"e", "Enter name:  "}, {"Ada\r", "Enter age:  "}, {"36\r", "Enter Date:  "},
        {"1815\r", "Enter Occupation:  "}, {"Maths\r", MENU}};
    for (const auto &[keys, next] : steps) {
      send(master, keys);
      ASSERT_TRUE(read_until_ending(master, seen, next, PATIENCE_MS)) << seen;
    }
    std::string saved_name = c.arguments.empty() ? "saved.dat" : c.arguments[0];
    if (c.saved) {
      send(master, "s");
      ASSERT_TRUE(read_until_ending(master, seen, "Enter filename:  ", PATIENCE_MS)) << seen;
      send(master, (c.arguments.empty() ? saved_name : "") + "\r");
      ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS)) << seen;
    }
    // Records typed at a terminal and not saved are in the journal: no
    // rescue file makes a second copy of them while it is there.
    const std::string journal = (c.arguments.empty() ? "records" : c.arguments[0]) + ".journal";
    const bool in_journal = !c.rescue.empty() && !c.work_removed;
    if (c.work_removed) {
      ASSERT_EQ(unlink((work + "/" + journal).c_str()), 0);
      ASSERT_EQ(rmdir(work.c_str()), 0);
    }
    if (c.how == BY_KILL) {
      ASSERT_TRUE(waits_for_key());
      kill(pid, c.signal_number);
    } else if (c.how == BY_KEY) {
      send(master, "e");
      ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", PATIENCE_MS)) << seen;
      send(master, "Gr\x03");
    } else {
      close(master);
      master = -1;
    }
    int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    if (c.how != BY_HANG_UP) {
      EXPECT_EQ(settings(), found);
      close(slave);  // the program is gone: the terminal now ends after its output
      slave = -1;
      read_until_ending(master, seen, "\x01never\x01", PATIENCE_MS);
      // Named as tried: beside FILE as FILE was given, or in the home directory.
      const std::string name = c.rescue.starts_with(work + "/") ? c.rescue.substr(work.size() + 1) : c.rescue;
      const std::string told =
          in_journal ? shown("records: the records not saved are in the journal '" + journal +
                             "': the next start offers them back\n")
                     : shown("records: the list with its records not saved is in '" + name + "'\n");
      if (c.rescue.empty()) {
        EXPECT_EQ(seen.find("records: the list"), std::string::npos) << seen;
      } else {
        EXPECT_TRUE(seen.ends_with(told)) << seen;
        // Not glued to an answer half typed.
        EXPECT_TRUE(seen.ends_with("\n" + told)) << seen;
      }
    }
    close_terminal();

    std::vector<std::string> expected = c.taken;
    if (c.saved) expected.push_back(saved_name);
    if (c.rescue.starts_with(work + "/") && !in_journal) expected.push_back(c.rescue.substr(work.size() + 1));
    if (!c.saved && !c.work_removed) expected.push_back(journal);
    std::sort(expected.begin(), expected.end());
    if (!c.work_removed) {
      EXPECT_EQ(list_directory(work), expected);
    }
    for (const std::string &name : c.taken) EXPECT_EQ(read_file(work + "/" + name), "taken") << name;
    if (c.rescue.starts_with(home + "/") && !in_journal) {
      EXPECT_EQ(list_directory(home), std::vector<std::string>{"records.save"});
    } else {
      EXPECT_TRUE(list_directory(home).empty());
    }
    if (in_journal) {
      // The next start offers them.
      program_run next = run_program(RECORDS_BINARY, "q", work, {}, c.arguments);
      EXPECT_NE(next.err.find(journal + " holds records not saved by a run of records that ended"), std::string::npos)
          << next.err;
      EXPECT_NE(next.err.find("): 1; take them back with"), std::string::npos) << next.err;
      continue;
    }
    if (c.rescue.empty()) continue;
    EXPECT_EQ(file_mode(c.rescue), 0600u);
    EXPECT_EQ(read_file(c.rescue).size(), 135u);
    // The rescue file is a list like any other.
    program_run reopened = run_program(RECORDS_BINARY, "rq", directory, {}, {c.rescue});
    EXPECT_EQ(reopened.out, plain_menu + "\nDate:  1815\nName:  Ada\nAge:  36\nOccupation:  Maths\n\n" + plain_menu);
    EXPECT_EQ(reopened.err, "");
    EXPECT_EQ(reopened.exit_code, 0);
  }
}

TEST_F(TerminalTest, TheListingShowsControlBytesAsEscapes) {
  ASSERT_TRUE(waits_for_key());
  // ESC [ 2 J would clear the screen; c2 9b is the character U+009B (CSI).
  send(master, "eA\x1b[2JB\r36\r1815\rx\xc2\x9by\r");
  ASSERT_TRUE(read_until_containing(master, seen, "Enter Occupation:  ", PATIENCE_MS)) << seen;
  ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS)) << seen;
  seen.clear();
  ASSERT_TRUE(waits_for_key());  // a key sent before would be echoed in line mode
  send(master, "r");
  ASSERT_TRUE(read_until_ending(master, seen, MENU, PATIENCE_MS)) << seen;
  EXPECT_EQ(seen, CLEAR + shown("\nDate:  1815\nName:  A\\x1b[2JB\nAge:  36\nOccupation:  x\\xc2\\x9by\n\n") + MENU);
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The terminal of the shell that job_control_run starts, which SIGUSR1
// makes it take back from the program.
int shell_terminal = -1;

// The program under job control: a session leader (standing in for a
// shell) runs it as its own foreground process group, as a stop needs,
// and takes the terminal back on SIGUSR1, as a shell does for bg.
// Nothing of it is left running when it goes.
struct job_control_run {
  std::string directory = make_temporary_directory();
  int master = -1, slave = -1;
  pid_t shell = -1, program = -1;
  struct termios line_mode;  // the terminal's settings before the start
  std::string found;         // the same, comparable as a whole
  std::string seen;          // what the program showed

  explicit job_control_run(const start_options &options = {}) {
    int report[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(report) != 0) return;
    tcgetattr(slave, &line_mode);
    found = settings_of(slave);
    shell = fork();
    if (shell == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      shell_terminal = slave;
      struct sigaction take_back = {};
      take_back.sa_handler = [](int) { tcsetpgrp(shell_terminal, getpgrp()); };
      take_back.sa_flags = SA_RESTART;
      sigaction(SIGUSR1, &take_back, nullptr);
      pid_t child = fork();
      if (child == 0) {
        take_foreground(slave);
        run_records(slave, directory, options);
      }
      setpgid(child, child);
      signal(SIGTTOU, SIG_IGN);  // a shell takes the terminal back from the background
      if (write(report[1], &child, sizeof child) != sizeof child) _exit(125);
      int status;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));  // as a shell tells it
    }
    if (shell > 0 && read(report[0], &program, sizeof program) != static_cast<ssize_t>(sizeof program)) program = -1;
    close(report[0]);
    close(report[1]);
  }

  // True while the terminal is in single-key mode.
  bool key_mode() const { return in_key_mode(slave); }

  // True while the terminal is in line mode with echo, as an answer is read.
  bool answer_mode() const {
    struct termios now;
    return tcgetattr(slave, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }

  // Stops the program with stop_signal and waits until it is stopped.
  bool stop(int stop_signal) {
    kill(program, stop_signal);
    return eventually([&] { return process_state(program) == 'T'; });
  }

  // Puts the program in the background, as a shell does for bg: the shell
  // takes the terminal back.
  bool to_background() {
    kill(shell, SIGUSR1);
    return eventually([&] { return tcgetpgrp(master) == shell; });
  }

  // Waits for the program to end; returns the shell's wait status.
  int finish() {
    int status = wait_for_exit(shell, PATIENCE_MS);
    shell = program = -1;
    return status;
  }

  ~job_control_run() {
    if (program > 0) kill(program, SIGKILL);
    if (shell > 0) wait_for_exit(shell, 0);
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    remove_tree(directory);
  }
};

TEST(TerminalJobControl, AfterAStopOfEitherKindTheMenuTakesSingleKeysAgainAndNoKeyIsLost) {
  // The program gives the terminal back itself on SIGTSTP (Ctrl-Z);
  // SIGSTOP it cannot catch, and the shell puts the terminal back in line
  // mode. Either way, once continued, the menu must take single keys
  // again, on top of what changed at the shell meanwhile, and keep the key
  // typed while stopped.
  const struct {
    const char *title;
    int stop_signal;
    bool program_gives_back;  // else the test puts line mode back, as the shell does
  } cases[] = {{"SIGTSTP", SIGTSTP, true}, {"SIGSTOP", SIGSTOP, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    job_control_run run;
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    ASSERT_TRUE(run.stop(c.stop_signal));
    if (c.program_gives_back) {
      EXPECT_EQ(settings_of(run.slave), run.found) << "normal mode while stopped";
    } else {
      EXPECT_TRUE(run.key_mode()) << "a stop that cannot be caught leaves single-key mode on";
      ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &run.line_mode), 0);
    }

    // While it is stopped, the user changes a setting at the shell (as
    // `stty -echoctl` does) and types the key for an entry. The terminal
    // echoes it, in line mode: then it waits in the terminal's queue.
    struct termios changed;
    ASSERT_EQ(tcgetattr(run.slave, &changed), 0);
    changed.c_lflag ^= ECHOCTL;
    ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &changed), 0);
    const std::string changed_settings = settings_of(run.slave);
    run.seen.clear();
    send(run.master, "e");
    ASSERT_TRUE(read_until_ending(run.master, run.seen, "e", PATIENCE_MS)) << run.seen;
    kill(run.program, SIGCONT);
    // The program's own sign that it took the key, without Enter: a mode
    // set with a flush, or no single-key mode at all, never gives it.
    ASSERT_TRUE(read_until_ending(run.master, run.seen, "Enter name:  ", PATIENCE_MS))
        << "the key typed while stopped was lost";
    EXPECT_FALSE(run.key_mode()) << "line mode for the answers";
    const std::pair<const char *, std::string> answers[] = {{"Ada\r", "Enter age:  "},
                                                            {"36\r", "Enter Date:  "},
                                                            {"1815\r", "Enter Occupation:  "},
                                                            {"Maths\r", MENU},
                                                            {"s", "Enter filename:  "},
                                                            {"stopped.dat\r", MENU}};
    for (const auto &[answer, next] : answers) {
      send(run.master, answer);
      ASSERT_TRUE(read_until_ending(run.master, run.seen, next, PATIENCE_MS)) << run.seen;
    }
    const std::string file = read_file(run.directory + "/stopped.dat");
    ASSERT_EQ(file.size(), 135u);
    EXPECT_EQ(file.substr(2, 4), std::string("Ada\0", 4)) << "the name";
    EXPECT_EQ(file.substr(2 + 40, 3), std::string("36\0", 3)) << "the age";
    EXPECT_EQ(file.substr(2 + 43, 6), std::string("Maths\0", 6)) << "the occupation";
    EXPECT_EQ(file.substr(2 + 93, 5), std::string("1815\0", 5)) << "the date";
    ASSERT_TRUE(eventually([&] { return run.key_mode(); })) << "single-key mode again at the menu";
    struct termios in_key;
    ASSERT_EQ(tcgetattr(run.slave, &in_key), 0);
    EXPECT_EQ(in_key.c_lflag & ECHOCTL, changed.c_lflag & ECHOCTL) << "the setting changed while stopped is kept";
    send(run.master, "q");
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(settings_of(run.slave), changed_settings) << "the setting changed while stopped is kept at exit";
  }
}

TEST(TerminalJobControl, AnAnswerAfterAStopIsReadInLineModeWhateverTheShellLeft) {
  // Stopped while an answer is read, the program finds the terminal
  // without line editing and echo when it is continued (as a program run
  // meanwhile may leave it): it must put them back for the answer.
  job_control_run run;
  ASSERT_GT(run.program, 0);
  ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
  ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
  send(run.master, "e");
  ASSERT_TRUE(read_until_ending(run.master, run.seen, "Enter name:  ", PATIENCE_MS)) << run.seen;
  ASSERT_TRUE(run.stop(SIGSTOP));
  struct termios raw = run.line_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &raw), 0);
  run.seen.clear();
  kill(run.program, SIGCONT);
  // The answer is typed once the question is shown again, as a user would.
  ASSERT_TRUE(read_until_ending(run.master, run.seen, "Enter name:  ", PATIENCE_MS)) << run.seen;
  ASSERT_TRUE(eventually([&] { return run.answer_mode(); })) << "no line mode for the answer";
  run.seen.clear();
  send(run.master, "Ada\r");
  ASSERT_TRUE(read_until_ending(run.master, run.seen, shown("Ada\n\nEnter age:  "), PATIENCE_MS)) << run.seen;
  send(run.master, "36\r1815\rMaths\rsstopped.dat\rq");
  int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string file = read_file(run.directory + "/stopped.dat");
  ASSERT_EQ(file.size(), 135u);
  EXPECT_EQ(file.substr(2, 4), std::string("Ada\0", 4));
  EXPECT_EQ(file.substr(2 + 40, 3), std::string("36\0", 3));
}

TEST(TerminalJobControl, AnAnswerAfterAStopAtTheMenuIsReadInLineModeWhateverTheShellLeft) {
  // Stopped at the menu, continued with the terminal in a mode that is
  // neither the program's single-key mode nor line mode with echo: the key
  // is taken, and the answer after it must be read in line mode, echoed.
  const struct {
    const char *title;
    tcflag_t cleared;  // local flags that the shell left off
  } cases[] = {{"without line editing and echo", ICANON | ECHO}, {"without echo", ECHO},
               {"without line editing", ICANON}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    job_control_run run;
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    ASSERT_TRUE(run.stop(SIGSTOP));
    struct termios left = run.line_mode;
    left.c_lflag &= ~c.cleared;
    ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &left), 0);
    kill(run.program, SIGCONT);
    send(run.master, "e");
    ASSERT_TRUE(read_until_ending(run.master, run.seen, "Enter name:  ", PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(eventually([&] { return run.answer_mode(); })) << "no line mode with echo for the answer";
    run.seen.clear();
    send(run.master, "Ada\r");
    ASSERT_TRUE(read_until_ending(run.master, run.seen, shown("Ada\n\nEnter age:  "), PATIENCE_MS)) << run.seen;
    send(run.master, "36\r1815\rMaths\rq");
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(TerminalJobControl, AfterAStopTheQuestionBeingAnsweredIsShownAgain) {
  // The shell writes over the screen while the program is stopped; once
  // continued, the question comes again on a line of its own.
  const struct {
    const char *title;
    int stop_signal;
    std::string keys;      // from the menu to the question
    std::string question;  // its last line
  } cases[] = {{"SIGTSTP at the name", SIGTSTP, "e", "Enter name:  "},
               {"SIGSTOP at the age", SIGSTOP, "eAda\r", "Enter age:  "},
               {"SIGTSTP at the file name", SIGTSTP, "s", "Enter filename:  "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    job_control_run run;
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    send(run.master, c.keys);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, c.question, PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(run.stop(c.stop_signal));
    if (c.stop_signal == SIGSTOP) {
      ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &run.line_mode), 0);
    }
    run.seen.clear();
    kill(run.program, SIGCONT);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, shown("\n") + c.question, PATIENCE_MS)) << run.seen;
    EXPECT_EQ(run.seen, shown("\n") + c.question) << "the question once";
    send(run.master, "\x04");  // cancels it
    ASSERT_TRUE(read_until_containing(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    send(run.master, "q");
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(TerminalJobControl, AfterAStopAtTheMenuNoQuestionAnsweredBeforeIsShownAgain) {
  // The question is shown again at a continue only while its answer is
  // awaited: once answered (or cancelled), the menu is what waits.
  const struct {
    const char *title;
    int stop_signal;
    std::vector<std::pair<std::string, std::string>> steps;  // keys, then what to wait for
  } cases[] = {
      {"SIGTSTP after an entry", SIGTSTP,
       {{"e", "Enter name:  "}, {"Ada\r", "Enter age:  "}, {"36\r", "Enter Date:  "},
        {"1815\r", "Enter Occupation:  "}, {"Maths\r", MENU}}},
      {"SIGSTOP after a save", SIGSTOP, {{"s", "Enter filename:  "}, {"saved.dat\r", MENU}}},
      {"SIGTSTP after a question cancelled", SIGTSTP, {{"e", "Enter name:  "}, {"\x04", MENU}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    job_control_run run;
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    for (const auto &[keys, next] : c.steps) {
      // A key sent before the menu's single-key mode would be echoed.
      if (run.seen.ends_with(MENU)) {
        ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
      }
      send(run.master, keys);
      ASSERT_TRUE(read_until_ending(run.master, run.seen, next, PATIENCE_MS)) << run.seen;
    }
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    ASSERT_TRUE(run.stop(c.stop_signal));
    if (c.stop_signal == SIGSTOP) {
      ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &run.line_mode), 0);
    }
    run.seen.clear();
    kill(run.program, SIGCONT);
    ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
    send(run.master, "x");
    ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
    EXPECT_EQ(run.seen, MENU) << "only the menu that x asks for";
    send(run.master, "q");
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(TerminalJobControl, AReadTheTerminalRefusesInTheBackgroundEndsTheRunAndCancelsNothing) {
  // Stopped at a question and continued in the background (bg), with
  // SIGTTIN ignored so that the terminal cannot stop it again for reading,
  // the program's read fails (EIO): no end of input typed at the terminal,
  // so no entry cancelled and no menu, but the end of the run.
  job_control_run run({{SIGTTIN}});
  ASSERT_GT(run.program, 0);
  ASSERT_TRUE(read_until_ending(run.master, run.seen, MENU, PATIENCE_MS)) << run.seen;
  ASSERT_TRUE(eventually([&] { return run.key_mode(); }));
  send(run.master, "e");
  ASSERT_TRUE(read_until_ending(run.master, run.seen, "Enter name:  ", PATIENCE_MS)) << run.seen;
  ASSERT_TRUE(run.stop(SIGTSTP));
  ASSERT_TRUE(run.to_background());
  run.seen.clear();
  kill(run.program, SIGCONT);
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << "ended as a hang-up ends it: " << status;
  close(run.slave);  // the program is gone: the terminal now ends after its output
  run.slave = -1;
  read_until_ending(run.master, run.seen, "\x01never\x01", PATIENCE_MS);
  EXPECT_EQ(run.seen.find("end of input"), std::string::npos) << run.seen;
  EXPECT_EQ(run.seen.find(MENU), std::string::npos) << run.seen;
}

}  // namespace
