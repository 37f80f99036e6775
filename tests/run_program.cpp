// Runs a program as a child process.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

long long now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Forks a child that runs binary in directory on the given descriptors.
pid_t spawn(const std::string &binary, const std::string &directory, const std::vector<std::string> &environment,
            int in, int out, int err, const std::vector<std::string> &arguments = {}) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    for (const std::string &setting : environment) putenv(const_cast<char *>(setting.c_str()));
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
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
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  return words;
}

bool runs_under_emulator() {
  const std::vector<std::string> words = test_wrapper_words();
  return !words.empty() && words[0].starts_with("qemu-");
}

void exec_program(const std::string &binary, const std::vector<std::string> &arguments) {
  // The wrapper runs the project's own programs, not the system's shells.
  const bool system_program = binary.starts_with("/bin/") || binary.starts_with("/usr/bin/");
  std::vector<std::string> words;
  if (!system_program) words = test_wrapper_words();
  words.push_back(binary);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

program_run run_program(const std::string &binary, const std::string &input, const std::string &directory,
                        const std::vector<std::string> &extra_environment, const std::vector<std::string> &arguments) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  pid_t pid = spawn(binary, directory, extra_environment, in[0], out[1], err[1], arguments);
  close(in[0]);
  close(out[1]);
  close(err[1]);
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
  const long long deadline = now_ms() + 60000;
  signal(SIGPIPE, SIG_IGN);
  while ((sources[0] >= 0 || sources[1] >= 0) && now_ms() < deadline) {
    struct pollfd polled[3] = {{sources[0], POLLIN, 0}, {sources[1], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(polled, 3, 1000) < 0 && errno != EINTR) break;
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
  decode_status(wait_for_exit(pid, 1000), run);
  return run;
}

pid_t fork_on_terminal(int master, int slave) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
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
  return pid;
}

live_program start_program(const std::string &binary, const std::string &directory,
                           const std::vector<std::string> &arguments) {
  int in[2], out[2];
  make_pipe(in);
  make_pipe(out);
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

// Reads from descriptor into seen until done(seen) holds. Returns false when
// timeout_ms passes first or the descriptor ends.
template <typename Done>
static bool read_until(int descriptor, std::string &seen, Done done, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  while (!done(seen)) {
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    struct pollfd polled = {descriptor, POLLIN, 0};
    if (poll(&polled, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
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
    if (done < 0 || now_ms() >= deadline) break;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}
