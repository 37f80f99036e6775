// The real program on a real terminal, through a pseudo-terminal: the
// single-key mode, echo, the clear sequence, signals and hang-ups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// The settings that matter for the dialogue of the terminal behind
// descriptor, comparable as a whole.
std::string settings_of(int descriptor) {
  struct termios t;
  if (tcgetattr(descriptor, &t) != 0) return "unreadable";
  return std::to_string(t.c_iflag) + "/" + std::to_string(t.c_oflag) + "/" + std::to_string(t.c_lflag) + "/" +
         std::to_string(t.c_cc[VMIN]) + "/" + std::to_string(t.c_cc[VTIME]);
}

// True while the terminal behind descriptor is in single-key mode.
bool in_key_mode(int descriptor) {
  struct termios t;
  return tcgetattr(descriptor, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

// True once condition holds, within two seconds.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1000 && !condition(); i++) usleep(2000);
  return condition();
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

// In a child: runs the program in directory on terminal as its standard
// input, output and error, with the signals in ignored ignored from the
// start (as nohup does), and without core dumps.
[[noreturn]] void run_records(int terminal, const std::string &directory, const std::vector<int> &ignored = {}) {
  for (int signal_number : ignored) signal(signal_number, SIG_IGN);
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  dup2(terminal, 0);
  dup2(terminal, 1);
  dup2(terminal, 2);
  if (chdir(directory.c_str()) != 0) _exit(126);
  exec_program(RECORDS_BINARY);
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
  // a shell would give it, and waits for the menu.
  void start(const std::vector<int> &ignored = {}) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    found = settings();
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      close(master);
      run_records(slave, directory, ignored);
    }
    ASSERT_TRUE(read_until_ending(master, seen, MENU, 5000)) << seen;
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
    int status = wait_for_exit(pid, 5000);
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
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU + MENU, 5000)) << seen;
  EXPECT_EQ(seen, MENU + MENU + MENU) << "keys are not echoed";
  send(master, "e");
  ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", 5000)) << seen;
  const std::pair<const char *, std::string> answers[] = {
      {"Ada\r", "Enter age:  "}, {"36\r", "Enter Date:  "}, {"1815\r", "Enter Occupation:  "}, {"Maths\r", MENU}};
  for (const auto &[answer, next] : answers) {
    send(master, answer);
    ASSERT_TRUE(read_until_ending(master, seen, next, 5000)) << seen;
  }
  EXPECT_NE(seen.find(shown("Enter name:  Ada\n\nEnter age:  36\n\nEnter Date:  1815\n\nEnter Occupation:  Maths\n")),
            std::string::npos)
      << seen;
  seen.clear();
  send(master, "r");
  ASSERT_TRUE(read_until_ending(master, seen, MENU, 5000));
  EXPECT_TRUE(seen == (CLEAR + shown("\nDate:  1815\nName:  Ada\nAge:  36\nOccupation:  Maths\n\n") + MENU))
      << seen;
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, EndOfInputAtAnAnswerEndsTheProgram) {
  ASSERT_TRUE(waits_for_key());
  send(master, "e");
  ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", 5000));
  send(master, "\x04");  // Ctrl-D on an empty line: end of input
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
  ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", 5000));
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

// Every signal whose default action ends the process, but SIGKILL (which
// cannot be caught) and SIGPIPE and SIGXFSZ (which the program ignores).
std::vector<int> ending_signals() {
  std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,  SIGUSR1, SIGSEGV,
                          SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++) all.push_back(signal_number);
  return all;
}

TEST_F(TerminalTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  std::vector<int> signals = ending_signals();
  std::erase_if(signals, [](int signal_number) { return signal_number >= SIGRTMAX - 1; });  // the test below
  expect_ended_cleanly_by(signals);
}

TEST_F(TerminalTest, TheLastTwoRealTimeSignalsGiveTheTerminalBackToo) {
  // qemu-user keeps the host's last two for itself.
  if (runs_under_emulator()) GTEST_SKIP() << "qemu-user cannot deliver SIGRTMAX-1 and SIGRTMAX to the program";
  expect_ended_cleanly_by({SIGRTMAX - 1, SIGRTMAX});
}

TEST_F(TerminalTest, SignalsIgnoredFromTheStartStayIgnored) {
  // As under nohup: the program started with them ignored must not end by
  // them.
  wait_for_exit(pid, 0);
  close_terminal();
  const std::vector<int> ignored = {SIGHUP, SIGUSR1, SIGRTMIN};
  start(ignored);
  ASSERT_TRUE(waits_for_key());
  for (int signal_number : ignored) kill(pid, signal_number);
  send(master, "x");
  ASSERT_TRUE(read_until_ending(master, seen, MENU + MENU, 5000)) << "the program no longer answers";
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings(), found);
}

TEST_F(TerminalTest, AHangUpEndsTheProgramAtOnce) {
  for (bool during_answer : {false, true}) {
    SCOPED_TRACE(during_answer ? "during an answer" : "at the menu");
    if (pid < 0) start();
    ASSERT_TRUE(waits_for_key());
    if (during_answer) {
      send(master, "e");
      ASSERT_TRUE(read_until_ending(master, seen, "Enter name:  ", 5000));
    }
    close(master);
    master = -1;
    EXPECT_NE(wait_for_exit(pid, 1000), -1) << "still running a second after the hang-up";
    pid = -1;  // the terminal is gone with the hang-up: no settings to compare
    close_terminal();
  }
}

TEST_F(TerminalTest, TheListingShowsControlBytesAsEscapes) {
  ASSERT_TRUE(waits_for_key());
  // ESC [ 2 J would clear the screen; c2 9b is the character U+009B (CSI).
  send(master, "eA\x1b[2JB\r36\r1815\rx\xc2\x9by\r");
  ASSERT_TRUE(read_until_containing(master, seen, "Enter Occupation:  ", 5000)) << seen;
  ASSERT_TRUE(read_until_ending(master, seen, MENU, 5000)) << seen;
  seen.clear();
  send(master, "r");
  ASSERT_TRUE(read_until_ending(master, seen, MENU, 5000)) << seen;
  EXPECT_EQ(seen, CLEAR + shown("\nDate:  1815\nName:  A\\x1b[2JB\nAge:  36\nOccupation:  x\\xc2\\x9by\n\n") + MENU);
  send(master, "q");
  int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalJobControl, AStopGivesTheTerminalBackAndKeepsWhatChangedMeanwhile) {
  // A stop needs job control: a session leader (standing in for a shell)
  // runs the program as its own foreground process group.
  std::string directory = make_temporary_directory();
  int master, slave, report[2];
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(report), 0);
  const std::string found = settings_of(slave);
  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      sigset_t quiet;
      sigemptyset(&quiet);
      sigaddset(&quiet, SIGTTOU);
      sigprocmask(SIG_BLOCK, &quiet, nullptr);
      tcsetpgrp(slave, getpid());
      sigprocmask(SIG_UNBLOCK, &quiet, nullptr);
      run_records(slave, directory);
    }
    setpgid(program, program);
    if (write(report[1], &program, sizeof program) != sizeof program) _exit(125);
    int status;
    waitpid(program, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  pid_t program;
  ASSERT_EQ(read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));

  std::string seen;
  ASSERT_TRUE(read_until_ending(master, seen, MENU, 5000)) << seen;
  auto key_mode = [&] { return in_key_mode(slave); };
  ASSERT_TRUE(eventually(key_mode));
  kill(program, SIGTSTP);
  ASSERT_TRUE(eventually([&] { return process_state(program) == 'T'; }));
  EXPECT_EQ(settings_of(slave), found) << "normal mode while stopped";

  // While it is stopped, the user changes a setting at the shell (as
  // `stty -echoctl` does) and types ahead an entry and a save.
  struct termios changed;
  ASSERT_EQ(tcgetattr(slave, &changed), 0);
  changed.c_lflag ^= ECHOCTL;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &changed), 0);
  const std::string changed_settings = settings_of(slave);
  send(master, "eAda\r36\r1815\rMaths\rsstopped.dat\r");
  kill(program, SIGCONT);
  EXPECT_TRUE(eventually([&] { return read_file(directory + "/stopped.dat").size() == 135; }))
      << "the keys typed while stopped were lost";
  EXPECT_TRUE(eventually(key_mode)) << "single-key mode again once continued";
  struct termios in_key;
  ASSERT_EQ(tcgetattr(slave, &in_key), 0);
  EXPECT_EQ(in_key.c_lflag & ECHOCTL, changed.c_lflag & ECHOCTL) << "the setting changed while stopped is kept";
  send(master, "q");
  int status = wait_for_exit(shell, 5000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(settings_of(slave), changed_settings) << "the setting changed while stopped is kept at exit";
  close(master);
  close(slave);
  remove_tree(directory);
}

}  // namespace
