// Runs a program as a child process.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

// Where the tests' own temporary files go: TMPDIR, else /tmp.
std::string temporary_directory() {
  const char *temporary = getenv("TMPDIR");
  return temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
}

// Every program a test starts has a home of its own, made afresh for each
// test process, so that a state directory of the tester's (or of another
// test) is never seen: HOME is moved there before the test runs, and the
// state directory's own variable is taken away.
struct own_home {
  std::string path;
  pid_t owner = getpid();  // a forked child that exits leaves it be
  own_home() {
    std::string name = temporary_directory() + "/records-home-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return;
    path = name;
    setenv("HOME", path.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  ~own_home() {
    std::error_code ignored;
    if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ignored);
  }
};
const own_home home;

long long now_ms() {
  struct timespec now;
  // The monotonic clock does not jump when the system time is set, so deadlines built on it hold.
  // 2 s and 500000000 ns give 2500.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void make_pipe(int ends[2]) {
  // Close-on-exec keeps these ends out of other programs started meanwhile. A stray copy of a
  // write end would keep its reader from ever seeing the end.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Forks a child that runs binary in directory on the given descriptors.
pid_t spawn(const std::string &binary, const std::string &directory, const std::vector<std::string> &environment,
            int in, int out, int err, const std::vector<std::string> &arguments = {}) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given and makes no copy. The strings stay alive in the child
    // until the exec.
    for (const std::string &setting : environment) putenv(const_cast<char *>(setting.c_str()));
    // Descriptors made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open in the new
    // program while the originals close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // An ignored signal stays ignored across an exec, and run_program ignores SIGPIPE in the
    // parent. The child has to get the default back.
    signal(SIGPIPE, SIG_DFL);
    exec_program(binary, arguments);
  }
  return pid;
}

void decode_status(int status, program_run &run) {
  if (status == -1) {  // it was killed for running too long
    run.signal = SIGKILL;
    return;
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

std::vector<std::string> test_wrapper_words() {
  std::vector<std::string> words;
  if (const char *wrapper = getenv("RECORDS_TEST_WRAPPER"); wrapper != nullptr) {
    // Words are split at white space alone, so quotes in the variable have no special meaning.
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  return words;
}

bool runs_under_emulator() {
  const std::vector<std::string> words = test_wrapper_words();
  return !words.empty() && words[0].starts_with("qemu-");
}

bool runs_under_wine() {
  const std::vector<std::string> words = test_wrapper_words();
  if (words.empty()) return false;
  const std::string name = words[0].substr(words[0].rfind('/') + 1);
  return name.starts_with("wine");
}

void exec_program(const std::string &binary, const std::vector<std::string> &arguments) {
  // The wrapper runs the project's own programs, not the system's shells.
  const bool system_program = binary.starts_with("/bin/") || binary.starts_with("/usr/bin/");
  std::vector<std::string> words;
  if (!system_program) words = test_wrapper_words();
  words.push_back(binary);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // These pointers lead into words, which must not change from here on.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // execvp returns only when it failed, and 127 is also what shells report for a command not
  // found.
  _exit(127);
}

namespace {

// A file of its own for one of the child's outputs: the child writes
// through one open description of it, the test reads through another (so
// that its reads move no offset of the child's); it is gone from the
// directory at once.
struct output_file {
  int child = -1;
  int reader = -1;
};

output_file make_output_file() {
  std::string name = temporary_directory() + "/records-output-XXXXXX";
  output_file file;
  file.child = mkostemp(name.data(), O_CLOEXEC);
  if (file.child >= 0) file.reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.child >= 0) unlink(name.c_str());
  if (file.reader < 0) throw std::runtime_error("cannot make an output file");
  return file;
}

// The rest of what descriptor holds, to its end as it stands.
std::string rest_of(int descriptor) {
  std::string content;
  char buffer[65536];
  for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

}  // namespace

program_run run_program(const std::string &binary, const std::string &input, const std::string &directory,
                        const std::vector<std::string> &extra_environment, const std::vector<std::string> &arguments) {
  // Under wine the outputs go to files, read once the program has ended: a
  // Windows program's standard error through a pipe once came back empty
  // under wine with the right status, and a file is read whole whatever
  // became of the pipe's other end.
  const bool through_files = runs_under_wine();
  int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
  make_pipe(in);
  output_file out_file, err_file;
  if (through_files) {
    out_file = make_output_file();
    err_file = make_output_file();
    out[1] = out_file.child;
    err[1] = err_file.child;
  } else {
    make_pipe(out);
    make_pipe(err);
  }
  pid_t pid = spawn(binary, directory, extra_environment, in[0], out[1], err[1], arguments);
  close(in[0]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  // Feed the input and drain both outputs together, so that neither side
  // can block the other however much it writes.
  program_run run;
  size_t sent = 0;
  int to_child = in[1];
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  std::string *sinks[] = {&run.out, &run.err};
  int sources[] = {out[0], err[0]};
  if (!through_files) {
    close(out[1]);
    close(err[1]);
  }
  const long long deadline = now_ms() + 60000;
  signal(SIGPIPE, SIG_IGN);
  int status = -1;
  bool ended = false;
  while (now_ms() < deadline) {
    if (sources[0] < 0 && sources[1] < 0) {
      // With files, the program's end is what is waited for.
      if (!through_files) break;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        ended = true;
        break;
      }
      if (to_child < 0) usleep(2000);
    }
    struct pollfd polled[3] = {{sources[0], POLLIN, 0}, {sources[1], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(polled, 3, through_files ? 2 : 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; i++) {
      if (polled[i].revents == 0) continue;
      char buffer[65536];
      ssize_t count = read(sources[i], buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close(sources[i]);
        sources[i] = -1;
      }
    }
    if (to_child >= 0 && polled[2].revents != 0) {
      ssize_t count = write(to_child, input.data() + sent, input.size() - sent);
      if (count > 0) sent += static_cast<size_t>(count);
      if ((count < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  for (int source : sources)
    if (source >= 0) close(source);
  if (to_child >= 0) close(to_child);
  decode_status(ended ? status : wait_for_exit(pid, PATIENCE_MS), run);
  if (through_files) {
    run.out = rest_of(out_file.reader);
    run.err = rest_of(err_file.reader);
    for (int descriptor : {out_file.child, out_file.reader, err_file.child, err_file.reader}) close(descriptor);
  }
  return run;
}

void take_foreground(int terminal) {
  setpgid(0, 0);
  // A process outside the foreground that sets it is stopped by SIGTTOU
  // unless it blocks the signal meanwhile.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTTOU);
  sigprocmask(SIG_BLOCK, &quiet, nullptr);
  tcsetpgrp(terminal, getpid());
  sigprocmask(SIG_UNBLOCK, &quiet, nullptr);
}

pid_t fork_on_terminal(int master, int slave) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only a session leader without a terminal can take one as its controlling terminal, so setsid
  // must come before the ioctl.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  close(master);
  return 0;
}

pid_t start_detached(const std::string &binary, const std::string &directory, const std::string &input_path) {
  int in = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || null < 0) throw std::runtime_error("cannot open the input");
  pid_t pid = spawn(binary, directory, {}, in, null, null);
  close(in);
  close(null);
  // The caller has to wait for this process, for example with wait_for_exit.
  return pid;
}

live_program start_program(const std::string &binary, const std::string &directory,
                           const std::vector<std::string> &arguments) {
  int in[2], out[2];
  make_pipe(in);
  if (runs_under_wine()) {  // as run_program does, and read as it grows
    output_file file = make_output_file();
    out[0] = file.reader;
    out[1] = file.child;
  } else {
    make_pipe(out);
  }
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  live_program live;
  live.pid = spawn(binary, directory, {}, in[0], out[1], null, arguments);
  close(in[0]);
  close(out[1]);
  close(null);
  live.input = in[1];
  live.output = out[0];
  return live;
}

live_program start_program_telling(const std::string &binary, const std::string &input, const std::string &directory,
                                   const std::vector<std::string> &extra_environment,
                                   const std::vector<std::string> &arguments) {
  int in[2], err[2];
  make_pipe(in);
  make_pipe(err);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  live_program live;
  live.pid = spawn(binary, directory, extra_environment, in[0], null, err[1], arguments);
  close(in[0]);
  close(err[1]);
  close(null);
  send(in[1], input);
  close(in[1]);
  live.output = err[0];
  return live;
}

std::string settings_of(int descriptor) {
  struct termios t;
  if (tcgetattr(descriptor, &t) != 0) return "unreadable";
  return std::to_string(t.c_iflag) + "/" + std::to_string(t.c_oflag) + "/" + std::to_string(t.c_lflag) + "/" +
         std::to_string(t.c_cc[VMIN]) + "/" + std::to_string(t.c_cc[VTIME]);
}

// Reads from descriptor into seen until done(seen) holds. Returns false when
// timeout_ms passes first or the descriptor ends; a file that the program
// writes has no end but the deadline, and is read as it grows.
template <typename Done>
static bool read_until(int descriptor, std::string &seen, Done done, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  struct stat status;
  const bool growing_file = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  while (!done(seen)) {
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    struct pollfd polled = {descriptor, POLLIN, 0};
    if (poll(&polled, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 && growing_file) {
      usleep(2000);
      continue;
    }
    if (count <= 0) return false;
    seen.append(buffer, static_cast<size_t>(count));
  }
  return true;
}

bool read_until_ending(int descriptor, std::string &seen, const std::string &ending, int timeout_ms) {
  return read_until(descriptor, seen, [&](const std::string &s) { return s.ends_with(ending); }, timeout_ms);
}

bool read_until_containing(int descriptor, std::string &seen, const std::string &text, int timeout_ms) {
  return read_until(descriptor, seen, [&](const std::string &s) { return s.find(text) != std::string::npos; },
                    timeout_ms);
}

void send(int descriptor, const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t count = write(descriptor, bytes.data() + sent, bytes.size() - sent);
    if (count < 0 && errno == EINTR) continue;
    // Sending stops quietly on an error, so a caller learns of it from the missing reply.
    if (count <= 0) return;
    sent += static_cast<size_t>(count);
  }
}

int wait_for_exit(pid_t pid, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  int status;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // The status is polled every 2 ms, and at least once even with a timeout of 0.
    if (done < 0 || now_ms() >= deadline) break;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  // The killed child is still collected, so that no zombie remains. The -1 tells decode_status
  // that it was ended here.
  waitpid(pid, &status, 0);
  return -1;
}
