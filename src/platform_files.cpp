// Files on a POSIX system.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "platform_files_system.h"
#include "platform_posix.h"
#include "platform_signals.h"

// Longest chain of symbolic links followed, as the system itself does.
const int LINK_HOPS = 40;

/* ===== Paths ============================================================ */

// Puts into directory (FILE_NAME_CAPACITY bytes) the directory that holds
// path. Returns 0 or ENAMETOOLONG.
static int directory_of(const char *path, char *directory) {
  size_t length = path_directory_length(path);
  if (length >= FILE_NAME_CAPACITY) return ENAMETOOLONG;
  if (length == 0) {
    strcpy(directory, ".");
  } else {
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  return 0;
}

// Why this process, by its effective ids, may not do what access (W_OK
// and the like) names to path: EACCES, EROFS, or 0 when it may.
static int denial(const char *path, int access) {
  if (faccessat(AT_FDCWD, path, access, AT_EACCESS) == 0) return 0;
  return errno == EACCES || errno == EROFS ? errno : 0;
}

/* ===== Names longer than the system takes whole ======================== */

// The directory that holds path, opened to reach path's last name through
// it, with that name in *last; or AT_FDCWD and path itself when the system
// takes path whole, as every name but a temporary one beside a FILE of the
// longest name is. Returns the descriptor (closed by close_directory), or
// -1 with errno set.
static int directory_for(const char *path, const char **last) {
  *last = path;
  if (strlen(path) < PATH_MAX) return AT_FDCWD;
  char directory[FILE_NAME_CAPACITY];
  const int error = directory_of(path, directory);
  if (error != 0) {
    errno = error;
    return -1;
  }
  *last = path + path_directory_length(path);
#ifdef O_PATH
  return open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

static void close_directory(int directory) {
  if (directory != AT_FDCWD && directory >= 0) close(directory);
}

// Creates a new file of mode 0600 by name_template, whose trailing XXXXXX
// become letters and digits that no file there has, in directory (as for
// openat). Returns the descriptor, or -1 with errno set.
static int create_unique(int directory, char *name_template) {
  const size_t length = strlen(name_template);
  if (length < 6 || strcmp(name_template + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                            (static_cast<unsigned long long>(getpid()) << 40);
  for (int attempt = 0; attempt < 10000; attempt++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;  // a step of a linear congruential generator
    unsigned long long bits = seed >> 16;
    for (size_t i = length - 6; i < length; i++, bits /= sizeof letters - 1)
      name_template[i] = letters[bits % (sizeof letters - 1)];
    const int handle = openat(directory, name_template, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  errno = EEXIST;
  return -1;
}

/* ===== The unfinished temporary file ==================================== */

static char unfinished_name[TEMPORARY_NAME_CAPACITY];  // the temporary file made last
static volatile sig_atomic_t unfinished;               // it is still there under that name
// Where the signal handler removes it: its directory, opened when the
// name is longer than the system takes whole, and its name there.
static int unfinished_directory = AT_FDCWD;
static const char *unfinished_last = unfinished_name;

// Safe in a signal handler.
void file_remove_unfinished() {
  if (unfinished) unlinkat(unfinished_directory, unfinished_last, 0);
  unfinished = 0;
}

// Forgets the temporary file path once it is renamed or removed.
static void finish_unfinished(const char *path) {
  if (!unfinished || strcmp(path, unfinished_name) != 0) return;
  unfinished = 0;
  ending_signals_guard_temporary(false);
  close_directory(unfinished_directory);
  unfinished_directory = AT_FDCWD;
  unfinished_last = unfinished_name;
}

/* ===== Files ============================================================ */

// What file_resolve does, for the other functions of this file too.
static int resolve_links(const char *name, char *resolved, size_t capacity) {
  size_t length = strlen(name);
  if (length >= capacity) return ENAMETOOLONG;
  memcpy(resolved, name, length + 1);
  for (int hops = 0;; hops++) {
    struct stat status;
    if (lstat(resolved, &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (hops == LINK_HOPS) return ELOOP;
    char target[FILE_NAME_CAPACITY];
    ssize_t count = readlink(resolved, target, sizeof target);
    if (count < 0) return errno;
    if (static_cast<size_t>(count) >= sizeof target) return ENAMETOOLONG;
    target[count] = '\0';
    // A relative link is relative to the directory that holds it.
    size_t keep = target[0] == '/' ? 0 : path_directory_length(resolved);
    if (keep + static_cast<size_t>(count) >= capacity) return ENAMETOOLONG;
    char next[FILE_NAME_CAPACITY];
    memcpy(next, resolved, keep);
    memcpy(next + keep, target, static_cast<size_t>(count) + 1);
    // A link that the system follows to a file its text does not name (one
    // of /proc's to an open pipe or socket, "pipe:[...]") is where a write
    // lands: it stays as it is.
    struct stat followed;
    if (lstat(next, &status) != 0 && errno == ENOENT && stat(resolved, &followed) == 0) return 0;
    memcpy(resolved, next, keep + static_cast<size_t>(count) + 1);
  }
}

int file_resolve(const char *name, char *resolved, size_t capacity) {
  return resolve_links(name, resolved, capacity);
}

int file_absolute_name(const char *name, char *absolute, size_t capacity, char *resolved_out) {
  char resolved[FILE_NAME_CAPACITY];
  int error = resolve_links(name, resolved, sizeof resolved);
  if (error != 0) return error;
  if (resolved_out != nullptr) {
    if (strlen(resolved) >= capacity) return ENAMETOOLONG;
    strcpy(resolved_out, resolved);
  }
  const size_t directory_length = path_directory_length(resolved);
  const char *last = resolved + directory_length;
  char directory[FILE_NAME_CAPACITY];
  memcpy(directory, resolved, directory_length);
  directory[directory_length] = '\0';
  char real[PATH_MAX];
  if (realpath(directory_length > 0 ? directory : ".", real) != nullptr) {
    const size_t length = strlen(real);
    const bool slash = length > 0 && real[length - 1] == '/';
    if (length + 1 + strlen(last) >= capacity) return ENAMETOOLONG;
    snprintf(absolute, capacity, "%s%s%s", real, slash ? "" : "/", last);
    return 0;
  }
  // Not there: as spelled, from the current directory.
  if (resolved[0] == '/') {
    snprintf(absolute, capacity, "%s", resolved);
    return strlen(resolved) < capacity ? 0 : ENAMETOOLONG;
  }
  if (getcwd(real, sizeof real) == nullptr) return errno;
  if (strlen(real) + 1 + strlen(resolved) >= capacity) return ENAMETOOLONG;
  snprintf(absolute, capacity, "%s%s%s", real, strcmp(real, "/") == 0 ? "" : "/", resolved);
  return 0;
}

bool file_private_to_user(int handle) {
  struct stat found;
  return fstat(handle, &found) == 0 && found.st_uid == geteuid() && (found.st_mode & 077) == 0;
}

int file_status(const char *path, file_status_t *status) {
  struct stat found;
  *status = {};
  if (stat(path, &found) != 0) return errno == ENOENT ? 0 : errno;
  char directory[FILE_NAME_CAPACITY];
  int error = directory_of(path, directory);
  if (error != 0) return error;
  status->exists = true;
  status->regular = S_ISREG(found.st_mode);
  status->fifo = S_ISFIFO(found.st_mode);
  const int write_denial = denial(path, W_OK);
  // Root may write anything; a file that nobody is let write is still
  // taken as read-only, as careful editors take it.
  status->read_only = write_denial != 0 || (found.st_mode & 0222) == 0;
  status->read_only_file_system = write_denial == EROFS;
  status->directory_locked = denial(directory, W_OK | X_OK) != 0;
  status->block_device = S_ISBLK(found.st_mode);
  status->mode = found.st_mode & 07777;
  status->owner = found.st_uid;
  status->group = found.st_gid;
  status->links = found.st_nlink;
  return 0;
}

int file_create_temporary(char *name_template, int *handle) {
  size_t length = strlen(name_template);
  if (length >= sizeof unfinished_name) return ENAMETOOLONG;
  const char *last;
  const int directory = directory_for(name_template, &last);
  if (directory == -1) return errno;
  // No signal may come between the file's creation and its being noted.
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  *handle = create_unique(directory, const_cast<char *>(last));
  int error = *handle < 0 ? errno : 0;
  if (error == 0) {
    close_directory(unfinished_directory);  // of one made before and not yet forgotten
    memcpy(unfinished_name, name_template, length + 1);
    unfinished_directory = directory;
    unfinished_last = unfinished_name + (last - name_template);
    unfinished = 1;
    // None of the signals that end the program may leave it behind.
    ending_signals_guard_temporary(true);
  } else {
    close_directory(directory);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

int file_create_exclusive(const char *path, unsigned mode, int *handle) {
  *handle = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  return *handle < 0 ? errno : 0;
}

// The identity that status describes.
static void identity_of(const struct stat &status, file_identity_t *identity) {
  const long long NANO = 1000000000LL;
  identity->exists = true;
  identity->regular = S_ISREG(status.st_mode);
  identity->device = status.st_dev;
  identity->inode = status.st_ino;
  identity->size = status.st_size;
  identity->modified = status.st_mtim.tv_sec * NANO + status.st_mtim.tv_nsec;
  identity->changed = status.st_ctim.tv_sec * NANO + status.st_ctim.tv_nsec;
}

int file_identify(const char *path, file_identity_t *identity) {
  struct stat status;
  *identity = {};
  if (stat(path, &status) != 0) return errno == ENOENT ? 0 : errno;
  identity_of(status, identity);
  return 0;
}

int file_identify_handle(int handle, file_identity_t *identity) {
  struct stat status;
  *identity = {};
  if (stream_closed_at_start(handle)) return EBADF;
  if (fstat(handle, &status) != 0) return errno;
  identity_of(status, identity);
  return 0;
}

// Bytes read from a named pipe as it was opened, to find whether anything
// writes to it, and not yet handed out by file_read.
static struct {
  int handle = -1;  // the pipe's; -1 for none
  char bytes[PIPE_BUF];
  size_t held = 0, taken = 0;
} looked_ahead;

// Closes handle after a failed step whose error is error. Returns error:
// a failed close adds nothing to what is told, and the handle is given
// back all the same.
static int close_after(int handle, int error) {
  int close_error = close(handle) != 0 ? errno : 0;
  return error != 0 ? error : close_error;
}

// Makes reads and writes through handle wait again, after an open that
// did not. Returns 0, or the system's error number with handle closed.
static int stop_not_waiting(int handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags == -1 || fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == -1) return close_after(handle, errno);
  return 0;
}

int file_open_read(const char *path, int *handle) {
  *handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return *handle < 0 ? errno : 0;
}

int file_open_read_without_waiting(const char *path, int *handle) {
  // O_NONBLOCK for the open, where a named pipe would wait for a writer.
  *handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (*handle < 0) return errno;
  struct stat status;
  if (fstat(*handle, &status) != 0) return close_after(*handle, errno);
  if (S_ISCHR(status.st_mode) && isatty(*handle)) return close_after(*handle, FILE_TERMINAL);
  if (S_ISFIFO(status.st_mode)) {
    // A read that does not wait tells: nothing (no writer), no bytes yet
    // (a writer), or the first bytes, kept for file_read.
    const ssize_t count = read(*handle, looked_ahead.bytes, sizeof looked_ahead.bytes);
    if (count == 0) return close_after(*handle, FILE_NO_WRITER);
    if (count < 0 && errno != EAGAIN) return close_after(*handle, errno);
    looked_ahead.handle = *handle;
    looked_ahead.held = count > 0 ? static_cast<size_t>(count) : 0;
    looked_ahead.taken = 0;
  }
  return stop_not_waiting(*handle);
}

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  if (handle == looked_ahead.handle && looked_ahead.taken < looked_ahead.held) {
    *got = std::min(capacity, looked_ahead.held - looked_ahead.taken);
    memcpy(buffer, looked_ahead.bytes + looked_ahead.taken, *got);
    looked_ahead.taken += *got;
    return 0;
  }
  *got = 0;
  if (stream_closed_at_start(handle)) return EBADF;
  ssize_t count;
  do count = read(handle, buffer, capacity);
  while (count < 0 && errno == EINTR);
  *got = count > 0 ? static_cast<size_t>(count) : 0;
  return count < 0 ? errno : 0;
}

int file_bytes_left(int handle, long *left) {
  struct stat status;
  *left = -1;
  if (stream_closed_at_start(handle)) return EBADF;
  if (fstat(handle, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return errno;
  *left = status.st_size > position ? static_cast<long>(status.st_size - position) : 0;
  return 0;
}

int file_open_existing(const char *path, int *handle) {
  // O_NONBLOCK only for the open, where a pipe without a reader would wait.
  *handle = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (*handle < 0) return errno;
  return stop_not_waiting(*handle);
}

int file_open_update(const char *path, int *handle) {
  // O_NONBLOCK: should path have become a pipe, the open must not wait.
  *handle = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (*handle < 0) return errno;
  struct stat status;
  if (fstat(*handle, &status) != 0) return close_after(*handle, errno);
  if (!S_ISREG(status.st_mode)) return close_after(*handle, EINVAL);
  return 0;
}

int file_reserve(int handle, long long size) {
  if (stream_closed_at_start(handle)) return EBADF;
  ending_signals_ignore_size_limit();
  // The limit holds for every byte written past it, also inside a file
  // already longer, where the reservation itself would not look.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<unsigned long long>(size) > limit.rlim_cur)
    return EFBIG;
  // Blocks reserved behind the end leave the size as it is: no zero bytes
  // that a reader could see, or that a kill would leave.
  const int error = system_reserve_keeping_size(handle, size);
  if (error != ENOTSUP) return error;
  return posix_fallocate(handle, 0, static_cast<off_t>(size));
}

int file_rewind(int handle) { return file_seek(handle, 0); }

int file_seek(int handle, long long offset) {
  return stream_closed_at_start(handle) ? EBADF : lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int file_cut(int handle, long long size) {
  return stream_closed_at_start(handle) ? EBADF : ftruncate(handle, static_cast<off_t>(size)) != 0 ? errno : 0; }

void file_hold_signals(bool holding) {
  static sigset_t before;  // the mask that the outermost hold replaced
  static int depth;        // holds not released yet
  if (!holding) {
    if (depth > 0 && --depth == 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (depth++ > 0) return;
  // Every signal but those that a fault of the program itself raises,
  // which cannot wait.
  sigset_t held;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
  sigprocmask(SIG_BLOCK, &held, &before);
}

int file_set_owner(int handle, unsigned owner, unsigned group) {
  return fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0 ? errno : 0;
}

int file_copy_attributes(const char *path, int handle) { return system_copy_extended_attributes(path, handle); }

int file_write(int handle, const void *bytes, size_t count) {
  ending_signals_ignore_size_limit();
  return write_all(handle, bytes, count);
}

void file_size_limit_fails_writes() { ending_signals_ignore_size_limit(); }

int file_sync(int handle) { return stream_closed_at_start(handle) ? EBADF : fsync(handle) != 0 ? errno : 0; }

int file_set_mode(int handle, unsigned mode) {
  return stream_closed_at_start(handle) ? EBADF : fchmod(handle, static_cast<mode_t>(mode)) != 0 ? errno : 0; }

// The exclusive locks that file_lock took and that are held still, by
// handle: a journal's, one at a time, and room to spare.
struct own_lock {
  int handle;
  dev_t device;
  ino_t inode;
};
static own_lock own_locks[4] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};

int file_close(int handle) {
  if (handle == looked_ahead.handle) looked_ahead.handle = -1;
  for (own_lock &lock : own_locks)
    if (lock.handle == handle) lock.handle = -1;
  // The null device stays in a closed stream's place, which a file would
  // take otherwise.
  if (stream_closed_at_start(handle)) return EBADF;
  return close(handle) != 0 ? errno : 0;
}

int file_rename(const char *from, const char *to) {
  const char *from_last, *to_last;
  const int from_directory = directory_for(from, &from_last);
  if (from_directory == -1) return errno;
  const int to_directory = directory_for(to, &to_last);
  int error = to_directory == -1 ? errno : 0;
  if (error == 0 && renameat(from_directory, from_last, to_directory, to_last) != 0) error = errno;
  close_directory(from_directory);
  close_directory(to_directory);
  if (error != 0) return error;
  finish_unfinished(from);
  return 0;
}

void file_keep_temporary(const char *path) { finish_unfinished(path); }

int file_remove(const char *path) {
  const char *last;
  const int directory = directory_for(path, &last);
  int error = directory == -1 ? errno : unlinkat(directory, last, 0) != 0 ? errno : 0;
  close_directory(directory);
  finish_unfinished(path);
  return error;
}

int file_sync_directory(const char *path) {
  char directory[FILE_NAME_CAPACITY];
  int error = directory_of(path, directory);
  if (error != 0) return error;
  int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return errno;
  error = fsync(handle) != 0 ? errno : 0;
  int close_error = close(handle) != 0 ? errno : 0;
  return error != 0 ? error : close_error;
}

const char *file_home_directory() {
  const char *home = getenv("HOME");
  return home != nullptr && home[0] != '\0' ? home : nullptr;
}

unsigned file_default_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

const char *file_error_text(int error) {
  if (error == FILE_TERMINAL) return "a terminal, which gives typed keys, not a list";
  return error == FILE_NO_WRITER ? "a pipe with nothing writing to it" : strerror(error);
}

// The number that all of text is, at most max; -1 when it is none.
static long whole_number(const char *text, long max) {
  if (*text < '0' || *text > '9') return -1;
  char *end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && value <= max ? value : -1;
}

bool file_own_descriptor(const char *path, int *handle, bool *terminal) {
  char own[PATH_MAX];  // this process's descriptor directory, resolved
  if (!system_descriptor_directory(own, sizeof own)) return false;
  char name[PATH_MAX];
  if (snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name)) return false;
  // Follows the links to the last name itself, as /dev/stdout is one, up
  // to the system's own limit; the descriptor's own link is not followed.
  for (int links = 0; links <= 40; links++) {
    char directory[PATH_MAX] = ".";
    const char *slash = strrchr(name, '/');
    if (slash == name)
      snprintf(directory, sizeof directory, "/");
    else if (slash != nullptr)
      snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - name), name);
    char resolved[PATH_MAX];
    const long number = whole_number(slash == nullptr ? name : slash + 1, 0x7fffffff);
    if (number >= 0 && realpath(directory, resolved) != nullptr && strcmp(resolved, own) == 0) {
      if (fcntl(static_cast<int>(number), F_GETFD) == -1 || stream_closed_at_start(static_cast<int>(number)))
        return false;
      *handle = static_cast<int>(number);
      *terminal = isatty(*handle) != 0;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t size = readlink(name, target, sizeof target - 1);
    if (size < 0) return false;  // not a link: a file of its own
    target[size] = '\0';
    char next[PATH_MAX];
    const int made = target[0] == '/' ? snprintf(next, sizeof next, "%s", target)
                                      : snprintf(next, sizeof next, "%s/%s", directory, target);
    if (made >= static_cast<int>(sizeof next)) return false;
    memcpy(name, next, sizeof name);
  }
  return false;
}

bool file_is_terminal(const char *path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  // O_NONBLOCK: a serial line must not make the open wait for its carrier.
  const int handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  const bool terminal = isatty(handle) != 0;
  close(handle);
  return terminal;
}

/* ===== The journal's needs ============================================== */

int file_open_read_plain(const char *path, int *handle) {
  // O_NONBLOCK: a named pipe put in its place must not make the open wait.
  *handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (*handle < 0) return errno == EMLINK ? ELOOP : errno;  // EMLINK: a link, on some systems
  struct stat status;
  if (fstat(*handle, &status) != 0) return close_after(*handle, errno);
  if (S_ISDIR(status.st_mode)) return close_after(*handle, EISDIR);
  if (!S_ISREG(status.st_mode)) return close_after(*handle, EINVAL);
  return stop_not_waiting(*handle);
}

int file_lock(int handle, bool exclusive) {
  if (stream_closed_at_start(handle)) return EBADF;
  if (flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
  // A lock is one open file's, so that another handle of this process
  // is kept out too: noted for file_lock_save.
  struct stat status;
  if (!exclusive || fstat(handle, &status) != 0) return 0;
  for (own_lock &lock : own_locks)
    if (lock.handle < 0) {
      lock = own_lock{handle, status.st_dev, status.st_ino};
      break;
    }
  return 0;
}

int file_lock_save(int handle, bool waiting) {
  struct stat status;
  if (stream_closed_at_start(handle)) return EBADF;
  if (fstat(handle, &status) != 0) return errno;
  for (const own_lock &lock : own_locks)
    if (lock.handle >= 0 && lock.handle != handle && lock.device == status.st_dev && lock.inode == status.st_ino)
      return EDEADLK;
  for (;;) {
    if (flock(handle, LOCK_EX | (waiting ? 0 : LOCK_NB)) == 0) return 0;
    if (errno == EWOULDBLOCK) return EAGAIN;
    if (errno != EINTR) return errno;
  }
}

int file_hold_temporary(const char *path, int *handle) {
  *handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (*handle < 0) return errno;
  while (flock(*handle, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(*handle);
    *handle = -1;
    return error;
  }
  return 0;
}

void file_unlock_save(int handle) {
  flock(handle, LOCK_UN);
  file_close(handle);
}

int file_sync_data(int handle) { return stream_closed_at_start(handle) ? EBADF : fdatasync(handle) != 0 ? errno : 0; }

int file_current_directory(char *path, size_t capacity) { return getcwd(path, capacity) == nullptr ? errno : 0; }

int file_make_directories(const char *path) {
  char partial[FILE_NAME_CAPACITY];
  const size_t length = strlen(path);
  if (length >= sizeof partial) return ENAMETOOLONG;
  memcpy(partial, path, length + 1);
  for (size_t i = 1; i <= length; i++) {
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, 0700) != 0 && errno != EEXIST) return errno;
    partial[i] = kept;
  }
  struct stat status;
  if (stat(path, &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

const char *file_state_directory() {
  static char directory[FILE_NAME_CAPACITY];
  const char *state = getenv("XDG_STATE_HOME");
  const char *home = file_home_directory();
  int length;
  // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
  if (state != nullptr && state[0] == '/')
    length = snprintf(directory, sizeof directory, "%s/records", state);
  else if (home != nullptr)
    length = snprintf(directory, sizeof directory, "%s/.local/state/records", home);
  else
    return nullptr;
  return length > 0 && static_cast<size_t>(length) < sizeof directory ? directory : nullptr;
}

/* ===== Processes and the clock ========================================== */

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

void process_host_name(char *name, size_t capacity) {
  if (capacity == 0) return;
  if (gethostname(name, capacity) != 0) name[0] = '\0';
  name[capacity - 1] = '\0';
}

long long clock_now() { return static_cast<long long>(time(nullptr)); }

local_time clock_local(long long seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  struct tm parts = {};
  if (static_cast<long long>(moment) != seconds || localtime_r(&moment, &parts) == nullptr) return local_time{};
  return local_time{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

// Text without a mark is UTF-8 here, or in no code page the system names.
bool file_text_code_page(unsigned short *, char *, size_t) { return false; }
