// A files layer in memory that records every step a save takes.
#include "recording_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform.h"

// Stands in for the platform's file, process and clock calls with files held in memory, so that a
// test can see, fail or interrupt the steps of a save. An open or create gives out a handle that
// is tied to a path, and later calls go from handle to path to the entry in recorded.files. Calls
// that count as steps pass through step(), which logs them and decides whether they fail. Syncs
// mark what is durable, and recording_files_power_cut() then drops or restores the rest. All of
// this state is global, so recording_files_reset() must run before each independent use.
recording_files recorded;

namespace {

// A handle follows the path and not the file: file_rename and file_remove leave this map alone, so
// a handle should be closed before its file is renamed or removed.
std::map<int, std::string> open_files;  // the path behind each handle
// Some opens and creates set no entry here; operator[] then starts them at 0 on first use.
std::map<int, size_t> positions;        // where each handle reads or writes next
// The presence of the key is what counts. It lets file_bytes_left accept the handle and makes
// file_close leave no step.
std::map<int, bool> reading_only;       // the handle is open for reading only
std::map<int, std::string> lock_holders;  // the handles that hold an exclusive lock, and their files
// Only counts up between resets, so a stale handle is never mistaken for a newer one.
int next_handle;                        // the next handle to give out
unsigned temporary_names;               // temporary names made so far

// Records a step. Returns the error when it is the step to fail, else 0.
int step(const char *name, const std::string &path, const std::string &detail = "") {
  // Cleared before change() runs, so the change happens once and may itself take steps of the same
  // name. It runs before the step is logged and before the caller acts, as if another process had
  // got in just ahead.
  if (recorded.changing_step == name) {
    recorded.changing_step.clear();
    recorded.change();
  }
  // Logged before the failure is decided, so a failing step shows too: a failed write of 12 bytes
  // to a.dat reads "write a.dat 12 failed".
  recorded.steps.push_back(std::string(name) + " " + path + (detail.empty() ? "" : " " + detail));
  if (recorded.failing_step != name) return 0;
  // By default a failure strikes once and a retry of the same step succeeds; keep_failing makes
  // every later one fail as well.
  if (!recorded.keep_failing) recorded.failing_step.clear();
  recorded.steps.back() += " failed";
  return recorded.failing_error;
}

// The file behind handle, or null.
recorded_file *file_of(int handle) {
  auto open = open_files.find(handle);
  // Null means the handle is not open. The pointer stays good while other files are added to the
  // map, but not once this entry is erased.
  return open == open_files.end() ? nullptr : &recorded.files[open->second];
}

}  // namespace

void recording_files_reset() {
  recorded = recording_files{};
  open_files.clear();
  positions.clear();
  reading_only.clear();
  lock_holders.clear();
  next_handle = 3;
  temporary_names = 0;
}

// Names are as spelled: the fake has no links, and its current
// directory is recorded.current_directory.
int file_absolute_name(const char *name, char *absolute, size_t capacity, char *resolved) {
  // Filled before the absolute name is checked, so resolved may be set even when the call returns
  // ENAMETOOLONG. The capacity counts the closing zero, hence >= and not >.
  if (resolved != nullptr) {
    if (strlen(name) >= capacity) return ENAMETOOLONG;
    strcpy(resolved, name);
  }
  const std::string &here = recorded.current_directory;
  // The root already ends in a slash: "x.dat" gives "/x.dat" there and "/home/x.dat" in "/home".
  // Dots and double slashes are kept as they are.
  const std::string full = name[0] == '/' ? std::string(name) : here + (here.ends_with('/') ? "" : "/") + name;
  if (full.size() >= capacity) return ENAMETOOLONG;
  strcpy(absolute, full.c_str());
  return 0;
}

// The user's own: a file made by the saver, or one a test gave its id, of
// mode 0600.
bool file_private_to_user(int handle) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return false;
  const recorded_file &file = recorded.files[open->second];
  // No bit for group or others may be set: 0600 & 077 is 0, while 0640 & 077 is 040 and fails.
  return file.owner == RECORDING_SAVER_ID && (file.mode & 077) == 0;
}

int file_resolve(const char *name, char *resolved, size_t capacity) {
  if (strlen(name) >= capacity) return ENAMETOOLONG;
  strcpy(resolved, name);
  return 0;
}

int file_status(const char *path, file_status_t *status) {
  *status = {};
  auto found = recorded.files.find(path);
  // A missing file is no error: the caller gets 0 and a status with everything cleared.
  if (found == recorded.files.end()) return 0;
  // The initializer below goes by position, so it must keep the order of the fields in
  // file_status_t.
  const recorded_file &file = found->second;
  *status = {true,       !file.fifo && !file.block_device, file.fifo,  file.read_only, recorded.directory_locked,
             file.mode, file.owner, file.group, file.links, file.block_device, file.read_only_file_system};
  return 0;
}

int file_create_temporary(char *name_template, int *handle) {
  size_t length = strlen(name_template);
  if (length < 6 || strcmp(name_template + length - 6, "XXXXXX") != 0) return EINVAL;
  // Seven bytes hold six digits and the closing zero; the remainder keeps the number at six
  // digits. The first name after a reset ends in 000000, the next in 000001. A failed create uses
  // up its number too.
  snprintf(name_template + length - 6, 7, "%06u", temporary_names++ % 1000000u);
  if (int error = step("create", name_template)) return error;
  const char *slash = strrchr(name_template, '/');
  // Only the part after the last slash is measured, and only after the step is logged, so the
  // attempt can be seen in the steps.
  if (strlen(slash == nullptr ? name_template : slash + 1) > 255) return ENAMETOOLONG;  // as the system's limit
  if (recorded.directory_locked) return EACCES;
  recorded_file made;
  made.mode = 0600;
  made.owner = made.group = RECORDING_SAVER_ID;
  made.made_here = true;
  // Until file_sync_directory runs for this directory, a power cut removes the file altogether,
  // even if its bytes were synced.
  made.name_durable = false;
  recorded.files[name_template] = made;
  *handle = next_handle++;
  open_files[*handle] = name_template;
  return 0;
}

int file_create_exclusive(const char *path, unsigned mode, int *handle) {
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", mode);
  // The mode is part of the logged step and is given to the file as it stands, with no umask
  // applied.
  if (int error = step("create-exclusive", path, octal)) return error;
  if (recorded.files.count(path) != 0) return EEXIST;
  if (recorded.directory_locked) return EACCES;
  recorded_file made;
  made.mode = mode;
  made.owner = made.group = RECORDING_SAVER_ID;
  made.made_here = true;
  made.name_durable = false;
  recorded.files[path] = made;
  *handle = next_handle++;
  open_files[*handle] = path;
  return 0;
}

// Reads are no steps of a save and are not recorded.
// A file's identity in memory: its name stands for its inode.
static void identity_of(const std::string &path, file_identity_t *identity) {
  *identity = {};
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return;
  identity->exists = true;
  identity->regular = !found->second.fifo;
  // Since the inode comes from the name, a file renamed onto path has the same inode as the one it
  // replaced; only size and changes can tell them apart.
  identity->inode = std::hash<std::string>{}(path);
  identity->size = static_cast<long long>(found->second.content.size());
  // A counter serves as both times, so a rewrite of equal length still shows as a change.
  identity->modified = identity->changed = found->second.changes;
}

// The error of an identify that is made to fail, else 0.
static int identify_failure() {
  const std::string &after = recorded.identify_failing_after;
  if (after.empty()) return 0;
  // The space after the name makes the match exact: "sync" does not match a "sync-data" step. Once
  // such a step is logged, failed or not, every later identify fails.
  for (const std::string &taken : recorded.steps)
    if (taken.starts_with(after + " ")) return recorded.identify_error;
  return 0;
}

int file_identify(const char *path, file_identity_t *identity) {
  identity_of(path, identity);
  if (int error = identify_failure()) {
    *identity = {};
    return error;
  }
  return 0;
}

int file_identify_handle(int handle, file_identity_t *identity) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  identity_of(open->second, identity);
  if (int error = identify_failure()) {
    *identity = {};
    return error;
  }
  return 0;
}

int file_open_read(const char *path, int *handle) {
  if (recorded.files.count(path) == 0) return ENOENT;
  *handle = next_handle++;
  open_files[*handle] = path;
  positions[*handle] = 0;
  reading_only[*handle] = true;
  return 0;
}

// Waiting is not modelled: a pipe opens like any other file, and FILE_NO_WRITER is never returned.
int file_open_read_without_waiting(const char *path, int *handle) { return file_open_read(path, handle); }

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  recorded_file *file = file_of(handle);
  *got = 0;
  if (file == nullptr) return EBADF;
  if (file->read_error != 0) return file->read_error;
  // A reference, so the addition below moves the handle on. With 10 bytes, offset 8 and capacity
  // 4, a read gives 2 bytes and the next gives 0, which is the end. An offset past the end also
  // gives 0.
  size_t &offset = positions[handle];
  *got = std::min(capacity, file->content.size() - std::min(offset, file->content.size()));
  memcpy(buffer, file->content.data() + offset, *got);
  offset += *got;
  return 0;
}

int file_bytes_left(int handle, long *left) {
  recorded_file *file = file_of(handle);
  *left = -1;
  // Handles from file_open_update are refused as well, though they can be read.
  if (file == nullptr || reading_only.count(handle) == 0) return EBADF;
  const size_t size = file->content.size(), offset = positions[handle];
  // For a pipe, left stays -1 and the call still succeeds: the amount is unknown, which is no
  // error.
  if (!file->fifo) *left = static_cast<long>(size - std::min(offset, size));
  return 0;
}

int file_open_existing(const char *path, int *handle) {
  if (int error = step("open", path)) return error;
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return ENOENT;
  // A pipe without a reader refuses the open, as a real open for writing that does not wait does.
  if (found->second.fifo && !found->second.reader) return ENXIO;
  *handle = next_handle++;
  open_files[*handle] = path;
  return 0;
}

int file_open_update(const char *path, int *handle) {
  if (int error = step("open", path)) return error;
  auto found = recorded.files.find(path);
  if (found == recorded.files.end()) return ENOENT;
  if (found->second.fifo || found->second.block_device) return EINVAL;
  // An update handle also reads the old content, so it needs read permission; file_open_existing
  // makes no such check.
  if (found->second.unreadable) return EACCES;
  *handle = next_handle++;
  open_files[*handle] = path;
  positions[*handle] = 0;
  return 0;
}

int file_reserve(int handle, long long size) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  // The error is kept and not returned at once, because the file grows either way. Reserving 100
  // for a 10-byte file leaves 90 zero bytes at its end even when the step fails; a file of 120
  // bytes stays as it is.
  const int error = step("reserve", open_files[handle], std::to_string(size));
  // A real reservation makes a shorter file that long, with zero bytes,
  // and one that fails may have done so too: taken as the worst case.
  if (file->content.size() < static_cast<size_t>(size)) {
    file->content.resize(static_cast<size_t>(size));
    file->changes++;
  }
  return error;
}

int file_rewind(int handle) {
  if (file_of(handle) == nullptr) return EBADF;
  if (int error = step("rewind", open_files[handle])) return error;
  positions[handle] = 0;
  return 0;
}

// Not a step: where a write goes is seen in what it leaves.
int file_seek(int handle, long long offset) {
  if (file_of(handle) == nullptr) return EBADF;
  positions[handle] = static_cast<size_t>(offset);
  return 0;
}

int file_cut(int handle, long long size) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("cut", open_files[handle], std::to_string(size))) return error;
  // The handle's position does not move, so a later write beyond the new end fills the gap with
  // zero bytes.
  file->content.resize(static_cast<size_t>(size));
  file->changes++;
  return 0;
}

// Only logged: signals are not really held, and an error set for this step is marked in the log
// but reaches no caller.
void file_hold_signals(bool holding) { step(holding ? "hold" : "release", "signals"); }

void file_keep_temporary(const char *path) { step("keep", path); }

int file_set_owner(int handle, unsigned owner, unsigned group) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("owner", open_files[handle], std::to_string(owner) + ":" + std::to_string(group)))
    return error;
  // Setting the owner and group the file already has succeeds, as only a real change is refused.
  // The log says "refused" here, apart from the "failed" of an injected error.
  if (recorded.owner_refused && (owner != file->owner || group != file->group)) {
    recorded.steps.back() += " refused";
    return EPERM;
  }
  file->owner = owner;
  file->group = group;
  file->changes++;
  return 0;
}

int file_copy_attributes(const char *path, int handle) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("attributes", open_files[handle], std::string("from ") + path)) return error;
  file->attributes = recorded.files[path].attributes;
  return 0;
}

int file_write(int handle, const void *bytes, size_t count) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step("write", open_files[handle], std::to_string(count))) return error;
  // Over the bytes at the handle's place, as a write to a file that was
  // not cut goes.
  size_t &at = positions[handle];
  // Writing "ab" at 0 over "0123456789" leaves "ab23456789". At 12 the file first grows to 14
  // bytes, with zeros at 10 and 11.
  if (file->content.size() < at + count) file->content.resize(at + count);
  file->content.replace(at, count, static_cast<const char *>(bytes), count);
  at += count;
  file->changes++;
  return 0;
}

// The step name of a sync of handle's file: its bytes are then what a
// power cut leaves of it.
static int sync_step(int handle, const char *name) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (int error = step(name, open_files[handle])) return error;
  // A copy of the whole content at this moment; writes made after it are lost in a power cut until
  // the next sync.
  file->durable = file->content;
  return 0;
}

int file_sync(int handle) { return sync_step(handle, "sync"); }

int file_sync_data(int handle) { return sync_step(handle, "sync-data"); }

int file_lock(int handle, bool) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  // The locked flag stands for another process's lock. Nothing is taken or logged here, and the
  // waiting argument makes no difference.
  return file->locked ? EAGAIN : 0;
}

// The other process that holds the lock lets go of it in the change of
// the step "wait-lock", if the test gives one; else at once.
int file_lock_save(int handle, bool waiting) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  if (file->locked && !waiting) return EAGAIN;
  if (file->locked) {
    if (int error = step("wait-lock", open_files[handle])) return error;
    // Looked up afresh, since the change run within the step may have replaced the entry.
    file = file_of(handle);
    file->locked = false;
  }
  // Locks taken here are noted only in this map and do not block one another.
  lock_holders[handle] = open_files[handle];
  return 0;
}

// Letting go of the lock closes the handle, so it must not be used or closed again. A handle not
// opened for reading only logs a "close" step by this.
void file_unlock_save(int handle) { file_close(handle); }

// Nothing else looks at temporaries here: none is held.
int file_hold_temporary(const char *, int *handle) {
  *handle = -1;
  return 0;
}

bool recording_files_locked_here(const std::string &path) {
  for (const auto &[handle, locked_path] : lock_holders)
    if (open_files.count(handle) != 0 && open_files[handle] == path) return true;
  return false;
}

int file_set_mode(int handle, unsigned mode) {
  recorded_file *file = file_of(handle);
  if (file == nullptr) return EBADF;
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", mode);
  if (int error = step("mode", open_files[handle], octal)) return error;
  file->mode = mode;
  file->changes++;
  return 0;
}

int file_close(int handle) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  const bool reading = reading_only.erase(handle) != 0;
  positions.erase(handle);
  // Dropped before the "close" step, so a change run at that step already finds the file unlocked.
  lock_holders.erase(handle);
  if (reading) {
    open_files.erase(open);
    return 0;
  }
  int error = step("close", open->second);
  // The handle is gone even when the close fails; a second close gives EBADF.
  open_files.erase(open);
  return error;
}

int file_rename(const char *from, const char *to) {
  if (int error = step("rename", from, to)) return error;
  auto found = recorded.files.find(from);
  if (found == recorded.files.end()) return ENOENT;
  // Copied before the erase, which ends the found entry; this also keeps the file when from and to
  // are the same name.
  recorded_file moved = found->second;
  recorded.files.erase(found);
  // The file that was at the target is gone at once, and name_durable moves along with the new
  // one. A power cut before the directory sync therefore leaves neither, the worst case.
  recorded.files[to] = moved;
  return 0;
}

int file_remove(const char *path) {
  if (int error = step("remove", path)) return error;
  return recorded.files.erase(path) != 0 ? 0 : ENOENT;
}

// The directory part of path, "" for the current directory.
static std::string directory_part(const std::string &path) {
  const size_t slash = path.rfind('/');
  // The slash is kept, so "/x.dat" gives "/" and differs from "x.dat", which gives "".
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Takes the path of a file in the directory, not of the directory: "/home/list.dat" covers names
// directly in "/home/", but none in its subdirectories.
int file_sync_directory(const char *path) {
  if (int error = step("sync-directory", path)) return error;
  for (auto &[name, file] : recorded.files)
    if (directory_part(name) == directory_part(path)) file.name_durable = true;
  return 0;
}

void recording_files_power_cut() {
  for (auto file = recorded.files.begin(); file != recorded.files.end();) {
    // Files the test put there itself are not made_here and keep their present content, synced or
    // not.
    if (file->second.made_here && !file->second.name_durable) {
      file = recorded.files.erase(file);
      continue;
    }
    if (file->second.made_here) file->second.content = file->second.durable;
    ++file;
  }
}

int file_open_read_plain(const char *path, int *handle) {
  auto found = recorded.files.find(path);
  if (found != recorded.files.end() && found->second.symbolic_link) return ELOOP;
  if (found != recorded.files.end() && found->second.directory) return EISDIR;
  if (found != recorded.files.end() && found->second.fifo) return EINVAL;
  return file_open_read(path, handle);
}

int file_current_directory(char *path, size_t capacity) {
  if (recorded.current_directory.size() >= capacity) return ERANGE;
  strcpy(path, recorded.current_directory.c_str());
  return 0;
}

// Logged only; no directory appears in recorded.files, and files can be created without it.
int file_make_directories(const char *path) { return step("make-directories", path); }

const char *file_state_directory() {
  // Points into recorded, so it holds only until state_directory is changed or reset.
  return recorded.state_directory.empty() ? nullptr : recorded.state_directory.c_str();
}

unsigned long process_id() { return recorded.process; }

void process_host_name(char *name, size_t capacity) { snprintf(name, capacity, "%s", recorded.host.c_str()); }

// Time stands still unless the test changes recorded.now.
long long clock_now() { return recorded.now; }

// The clock's time zone is UTC.
local_time clock_local(long long seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  struct tm parts = {};
#ifdef _WIN32
  if (gmtime_s(&parts, &moment) != 0) return local_time{};
#else
  if (gmtime_r(&moment, &parts) == nullptr) return local_time{};
#endif
  // The C library counts years from 1900 and months from 0: a moment of 0 gives 1970, 1, 1, 0, 0.
  return local_time{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

void file_remove_unfinished() {}

const char *file_home_directory() { return nullptr; }

// Fixed, so results do not vary with the umask the tests run under.
unsigned file_default_mode() { return 0644; }

const char *file_error_text(int error) { return strerror(error); }
