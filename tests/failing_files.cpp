// File steps that fail on demand, for a whole program: linked with
// --wrap for every step of a save, so each call goes through here before
// it reaches the real file layer.
//
// RECORDS_FAIL_FILE_STEP=k makes the k-th step fail (each write is a step
// of its own), and "k+" that step and every later one of its kind, as a
// disk that keeps failing; RECORDS_FILE_STEP_LOG names a file that gets,
// when the program ends, one line per step taken: its name, and "failed"
// after each one that was made to fail. RECORDS_SIGNAL_AT_FILE_STEP="k s"
// sends the program signal s when it comes to step k, before the step is
// taken ("k s after": once it is taken); RECORDS_CHANGE_AT_FILE_STEP="k path" adds a byte to the end of
// the file path there, as another program writing it meanwhile would, or
// with RECORDS_CHANGE_KIND changes it another way: "flip" changes its
// last byte and puts its modification time back, "replace" renames a new
// file with one more byte over it, "link" gives it a second name
// (path.link), "chmod" takes the group's write bit away, "remove"
// removes it, "from FILE"
// renames a copy of FILE over it. RECORDS_HOLD_AT_FILE_STEP="k fifo" holds
// the program before step k until the test has opened the named pipe fifo
// for writing and closed it again: the test knows that the program stands
// there, and lets it go on when it is done. RECORDS_NO_FILE_TIMES=1 has
// every file's times read as 0, as on a file system whose clock is too
// coarse to tell one change from the next: only bytes tell then.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace {

long steps;         // steps taken so far
long failing_step;  // the step that fails; 0 for none
bool failing_on;    // every later step of its kind fails too
std::string failing_kind;  // that kind, once the step is taken
long change_step;   // the step before which a file is changed; 0 for none
std::string changed_path;  // that file
long signal_step;   // the step before which a signal comes; 0 for none
int signal_sent;    // that signal
bool signal_after;  // it comes once the step is taken, not before
std::string log;    // the steps taken, one per line
long hold_step;     // the step before which the program is held; 0 for none
std::string hold_pipe;  // the named pipe it is held at

// Waits at hold_pipe until a writer has come and gone.
void hold() {
  const int pipe = open(hold_pipe.c_str(), O_RDONLY);
  if (pipe < 0) return;
  char byte;
  while (read(pipe, &byte, 1) > 0) {
  }
  close(pipe);
}

// Changes changed_path as RECORDS_CHANGE_KIND says.
void change_file() {
  const char *kind_set = getenv("RECORDS_CHANGE_KIND");
  const std::string kind = kind_set != nullptr ? kind_set : "append";
  const char *path = changed_path.c_str();
  struct stat before;
  if (kind != "append" && stat(path, &before) != 0) return;
  if (kind == "flip") {
    if (FILE *file = fopen(path, "r+")) {
      fseek(file, -1, SEEK_END);
      const int last = fgetc(file);
      fseek(file, -1, SEEK_END);
      fputc(last ^ 1, file);
      fclose(file);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path, times, 0);
  } else if (kind == "replace" || kind.starts_with("from ")) {
    const std::string made = changed_path + ".new";
    FILE *from = fopen(kind == "replace" ? path : kind.c_str() + 5, "r");
    FILE *to = fopen(made.c_str(), "w");
    if (from != nullptr && to != nullptr) {
      for (int c; (c = fgetc(from)) != EOF;) fputc(c, to);
      if (kind == "replace") fputc('+', to);
    }
    if (from != nullptr) fclose(from);
    if (to != nullptr && fclose(to) == 0 && from != nullptr) rename(made.c_str(), path);
  } else if (kind == "link") {
    if (link(path, (changed_path + ".link").c_str()) != 0) return;
  } else if (kind == "remove") {
    unlink(path);
  } else if (kind == "chmod") {
    chmod(path, before.st_mode & 07757);
  } else if (FILE *file = fopen(path, "a")) {
    fputc('+', file);
    fclose(file);
  }
}

void write_log() {
  const char *path = getenv("RECORDS_FILE_STEP_LOG");
  if (path == nullptr) return;
  if (FILE *file = fopen(path, "w")) {
    fputs(log.c_str(), file);
    fclose(file);
  }
}

// Counts a step. Returns error when this is the step to fail, else 0.
int injected(const char *name, int error) {
  static bool started = false;
  if (!started) {
    started = true;
    if (const char *value = getenv("RECORDS_FAIL_FILE_STEP")) {
      char *rest;
      failing_step = strtol(value, &rest, 10);
      failing_on = *rest == '+';
    }
    if (const char *value = getenv("RECORDS_SIGNAL_AT_FILE_STEP")) {
      char *rest;
      signal_step = strtol(value, &rest, 10);
      signal_sent = static_cast<int>(strtol(rest, &rest, 10));
      signal_after = std::string(rest) == " after";
    }
    if (const char *value = getenv("RECORDS_CHANGE_AT_FILE_STEP")) {
      char *rest;
      change_step = strtol(value, &rest, 10);
      changed_path = rest + (*rest == ' ' ? 1 : 0);
    }
    if (const char *value = getenv("RECORDS_HOLD_AT_FILE_STEP")) {
      char *rest;
      hold_step = strtol(value, &rest, 10);
      hold_pipe = rest + (*rest == ' ' ? 1 : 0);
    }
    atexit(write_log);
  }
  steps++;
  if (steps == signal_step && !signal_after) raise(signal_sent);
  if (steps == change_step) change_file();
  if (steps == hold_step) hold();
  log += name;
  if (steps == failing_step) failing_kind = name;
  if (steps != failing_step && !(failing_on && steps > failing_step && failing_kind == name)) {
    log += "\n";
    return 0;
  }
  log += " failed\n";
  return error;
}

// Takes the step name: fails it when its turn has come, else runs real.
template <typename Real, typename... Arguments>
int step(const char *name, int error, Real real, Arguments... arguments) {
  int failure = injected(name, error);
  const int result = failure != 0 ? failure : real(arguments...);
  if (steps == signal_step && signal_after) raise(signal_sent);
  return result;
}

}  // namespace

extern "C" {
int __real_file_resolve(const char *, char *, size_t);
int __real_file_status(const char *, file_status_t *);
int __real_file_create_temporary(char *, int *);
int __real_file_create_exclusive(const char *, unsigned, int *);
int __real_file_open_existing(const char *, int *);
int __real_file_open_update(const char *, int *);
int __real_file_reserve(int, long long);
int __real_file_rewind(int);
int __real_file_cut(int, long long);
int __real_file_set_owner(int, unsigned, unsigned);
int __real_file_copy_attributes(const char *, int);
int __real_file_write(int, const void *, size_t);
int __real_file_sync(int);
int __real_file_set_mode(int, unsigned);
int __real_file_close(int);
int __real_file_rename(const char *, const char *);
int __real_file_sync_directory(const char *);
int __real_file_identify(const char *, file_identity_t *);
int __real_file_identify_handle(int, file_identity_t *);

// Looks are no steps; without times, when asked.
static int without_times(int error, file_identity_t *identity) {
  if (getenv("RECORDS_NO_FILE_TIMES") != nullptr) identity->modified = identity->changed = 0;
  return error;
}
int __wrap_file_identify(const char *path, file_identity_t *identity) {
  return without_times(__real_file_identify(path, identity), identity);
}
int __wrap_file_identify_handle(int handle, file_identity_t *identity) {
  return without_times(__real_file_identify_handle(handle, identity), identity);
}

int __wrap_file_resolve(const char *name, char *resolved, size_t capacity) {
  return step("resolve", EIO, __real_file_resolve, name, resolved, capacity);
}
int __wrap_file_status(const char *path, file_status_t *status) {
  return step("status", EIO, __real_file_status, path, status);
}
int __wrap_file_create_temporary(char *name_template, int *handle) {
  return step("create", EIO, __real_file_create_temporary, name_template, handle);
}
int __wrap_file_create_exclusive(const char *path, unsigned mode, int *handle) {
  return step("create-exclusive", EIO, __real_file_create_exclusive, path, mode, handle);
}
int __wrap_file_open_existing(const char *path, int *handle) {
  return step("open", EIO, __real_file_open_existing, path, handle);
}
int __wrap_file_open_update(const char *path, int *handle) {
  return step("open", EIO, __real_file_open_update, path, handle);
}
int __wrap_file_reserve(int handle, long long size) {
  return step("reserve", ENOSPC, __real_file_reserve, handle, size);
}
int __wrap_file_rewind(int handle) { return step("rewind", EIO, __real_file_rewind, handle); }
int __wrap_file_cut(int handle, long long size) { return step("cut", EIO, __real_file_cut, handle, size); }
int __wrap_file_set_owner(int handle, unsigned owner, unsigned group) {
  return step("owner", EIO, __real_file_set_owner, handle, owner, group);
}
int __wrap_file_copy_attributes(const char *path, int handle) {
  return step("attributes", EIO, __real_file_copy_attributes, path, handle);
}
int __wrap_file_write(int handle, const void *bytes, size_t count) {
  return step("write", ENOSPC, __real_file_write, handle, bytes, count);
}
int __wrap_file_sync(int handle) { return step("sync", EIO, __real_file_sync, handle); }
int __wrap_file_set_mode(int handle, unsigned mode) { return step("mode", EPERM, __real_file_set_mode, handle, mode); }
int __wrap_file_close(int handle) {
  // A failed close still gives the descriptor back, as on Linux.
  int failure = injected("close", EIO);
  int error = __real_file_close(handle);
  return failure != 0 ? failure : error;
}
int __wrap_file_rename(const char *from, const char *to) { return step("rename", EIO, __real_file_rename, from, to); }
int __wrap_file_sync_directory(const char *path) {
  return step("sync-directory", EIO, __real_file_sync_directory, path);
}
}
