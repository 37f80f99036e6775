// Runs a program as a child process, for the tests that drive the real
// program from outside.
#ifndef RECORDS_RUN_PROGRAM_H
#define RECORDS_RUN_PROGRAM_H

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// How a finished child ended, and what it wrote.
struct program_run {
  std::string out;       // all of its standard output
  std::string err;       // all of its standard error
  int exit_code = -1;    // its exit status, or -1 when a signal ended it
  int signal = 0;        // the signal that ended it, or 0
};

// In a child: becomes binary with arguments, started through the words of
// RECORDS_TEST_WRAPPER (a tool such as valgrind, or a cross build's
// emulator) where that is set and binary is not the system's own. Exits
// with 127 when it cannot be started. A shell command that starts one of
// the project's programs writes it as `$RECORDS_TEST_WRAPPER PROGRAM`.
[[noreturn]] void exec_program(const std::string &binary, const std::vector<std::string> &arguments = {});

// The words of RECORDS_TEST_WRAPPER, split at spaces; none when it is not
// set.
std::vector<std::string> test_wrapper_words();

// True when the programs run under qemu's user-mode emulator (a cross
// build's tests), for the few cases the emulator cannot show.
bool runs_under_emulator();

// True when the programs are Windows programs run under wine.
bool runs_under_wine();

// How long a test waits for what must come (a prompt, an end, a byte)
// before it fails: long enough for a program under an emulator, valgrind
// or wine on a machine busy with other work, since it is spent only when
// the test fails anyway.
constexpr int PATIENCE_MS = 60000;

// Runs binary with arguments in directory, with input as its whole
// standard input, given through a pipe, and extra_environment
// ("NAME=value") added; its outputs come through pipes, or under wine
// through files. A child that has not ended after 60 seconds is killed.
program_run run_program(const std::string &binary, const std::string &input, const std::string &directory,
                        const std::vector<std::string> &extra_environment = {},
                        const std::vector<std::string> &arguments = {});

// A child whose standard input and output are pipes held by the test.
struct live_program {
  pid_t pid = -1;
  int input = -1;   // write end of the child's standard input
  int output = -1;  // read end of the child's standard output
};

// Starts binary in directory with the file input_path as its standard
// input, and its output and errors going to /dev/null. Returns its pid.
pid_t start_detached(const std::string &binary, const std::string &directory, const std::string &input_path);

// Forks a child whose controlling terminal is the pseudo-terminal of
// slave, in a session of its own, with master closed there. Returns the
// child's pid to the parent, 0 to the child, -1 when it cannot fork.
pid_t fork_on_terminal(int master, int slave);

// In a child forked by a stand-in shell: puts it in a process group of its
// own and makes that the foreground group of terminal, as a shell does for
// the job it starts.
void take_foreground(int terminal);

// Starts binary with arguments in directory; its standard error goes to
// /dev/null.
live_program start_program(const std::string &binary, const std::string &directory,
                           const std::vector<std::string> &arguments = {});

// Starts binary in directory with extra_environment and arguments, input
// as its whole standard input; its standard output goes to /dev/null, and
// live.output reads its standard error (live.input is -1), so that a test
// sees what it tells while it runs.
live_program start_program_telling(const std::string &binary, const std::string &input, const std::string &directory,
                                   const std::vector<std::string> &extra_environment = {},
                                   const std::vector<std::string> &arguments = {});

// Reads from descriptor into seen until seen ends with ending. Returns false
// when timeout_ms passes first or the descriptor ends.
bool read_until_ending(int descriptor, std::string &seen, const std::string &ending, int timeout_ms);

// Reads from descriptor into seen until seen contains text. Returns false
// when timeout_ms passes first or the descriptor ends.
bool read_until_containing(int descriptor, std::string &seen, const std::string &text, int timeout_ms);

// The settings of the terminal behind descriptor that matter for the
// dialogue (its flags, VMIN and VTIME), comparable as a whole;
// "unreadable" when there is no terminal to read them from.
std::string settings_of(int descriptor);

// True once condition holds, within the tests' patience: a program started
// under an emulator on a loaded machine may take seconds to reach its
// first read.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < PATIENCE_MS / 2 && !condition(); i++) usleep(2000);
  return condition();
}

// Writes all of bytes to descriptor.
void send(int descriptor, const std::string &bytes);

// Waits up to timeout_ms for pid to end. Returns its wait status, or -1
// when it was still running (it is then killed).
int wait_for_exit(pid_t pid, int timeout_ms);

#endif
