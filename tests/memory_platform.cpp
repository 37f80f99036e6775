// The whole platform in memory.
#include "memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "kept_console.h"
#include "platform.h"

namespace {

// The state below is shared by the heap, console and file functions. A handle leads to a name in
// open_files, and the name leads to the content in files, so a handle holds no content of its own
// and sees whatever the map has under that name at the time of the call.
std::string input;                           // the whole of standard input
size_t input_taken;                          // bytes of it already read
size_t chunk_size = 1;                       // most bytes one read delivers
std::vector<void *> blocks;                  // every block handed out
std::map<std::string, std::string> files;    // the files that exist
std::map<int, std::string> open_files;       // the name behind each handle
std::map<int, size_t> read_positions;        // where each handle reads next
// A reset does not restart this count, so a handle kept from before a reset is never given out
// again and gets EBADF instead of reaching a newer file.
int next_handle = 3;                         // the next handle to give out
unsigned temporary_names;                    // temporary names made so far
size_t file_chunk = SIZE_MAX;                // most bytes one read of a file delivers

}  // namespace

void memory_platform_reset(const std::string &new_input, size_t chunk, bool failing_output) {
  input = new_input;
  kept_console_reset(failing_output);
  input_taken = 0;
  // A chunk of 0 would make every read deliver nothing, which looks like the end of input, so it
  // becomes 1.
  chunk_size = chunk == 0 ? 1 : chunk;
  // Frees whatever the last run did not release; pointers it got from platform_alloc are dangling
  // after this.
  for (void *block : blocks) free(block);
  blocks.clear();
  files.clear();
  open_files.clear();
  read_positions.clear();
  file_chunk = SIZE_MAX;
}

void memory_write_file(const std::string &path, const std::string &content) { files[path] = content; }

void memory_file_chunk(size_t chunk) { file_chunk = chunk == 0 ? 1 : chunk; }

const std::string &memory_output() { return kept_output(); }

const std::string &memory_errors() { return kept_errors(); }

const std::map<std::string, std::string> &memory_files() { return files; }

/* ===== Console ========================================================== */

// Standard input is scripted here; the rest of the console, which keeps
// both output streams, is kept_console.cpp.
long platform_read_input(char *buffer, size_t capacity, bool) {
  // With 6 bytes of input, a chunk of 4 and room for 10, successive reads deliver 4, 2 and then 0,
  // the end of input. input_taken grows only by what was delivered, so the subtraction cannot
  // wrap.
  size_t count = std::min({capacity, chunk_size, input.size() - input_taken});
  memcpy(buffer, input.data() + input_taken, count);
  input_taken += count;
  return static_cast<long>(count);
}

/* ===== Heap ============================================================= */

void *platform_alloc(size_t size) {
  void *block = malloc(size);
  if (block != nullptr) {
    memset(block, 0xa5, size);  // as reused memory would be
    blocks.push_back(block);
  }
  return block;
}

void platform_release(void *block) {
  // A pointer that is not in the list, null included, is ignored. The last block fills the gap, so
  // the order of the list is not kept, and the loop must return at once because pop_back ends the
  // range it walks.
  for (void *&held : blocks)
    if (held == block) {
      free(block);
      held = blocks.back();
      blocks.pop_back();
      return;
    }
}

/* ===== Files ============================================================ */

int file_absolute_name(const char *name, char *absolute, size_t capacity, char *resolved) {
  if (resolved != nullptr) {
    if (strlen(name) >= capacity) return ENAMETOOLONG;
    strcpy(resolved, name);
  }
  if (strlen(name) + 1 >= capacity) return ENAMETOOLONG;
  snprintf(absolute, capacity, "%s%s", name[0] == '/' ? "" : "/", name);
  return 0;
}

bool file_private_to_user(int) { return true; }

int file_resolve(const char *name, char *resolved, size_t capacity) {
  // A length equal to the capacity is refused too, as the terminating zero needs a byte: a name of
  // 7 characters needs room for 8.
  if (strlen(name) >= capacity) return ENAMETOOLONG;
  strcpy(resolved, name);
  return 0;
}

// The streams are the kept console's: none is ever closed.
void platform_open_closed_streams() {}

int file_status(const char *path, file_status_t *status) {
  *status = {};
  // A missing file is no error here: the call succeeds and exists is false.
  status->exists = files.count(path) != 0;
  status->regular = status->exists;
  status->mode = 0644;
  return 0;
}

int file_create_temporary(char *name_template, int *handle) {
  size_t length = strlen(name_template);
  // The length is tested first, so that the pointer to the last six characters cannot fall before
  // the start of the name.
  if (length < 6 || strcmp(name_template + length - 6, "XXXXXX") != 0) return EINVAL;
  // Like the real one, it takes the next name when one is taken.
  do snprintf(name_template + length - 6, 7, "%06u", temporary_names++ % 1000000u);
  while (files.count(name_template) != 0);
  // Naming the key creates an empty file, which keeps the name from being chosen again. The digits
  // replace the X's in the caller's buffer: with the count at 12, "list.XXXXXX" becomes
  // "list.000012".
  files[name_template];
  *handle = next_handle++;
  open_files[*handle] = name_template;
  return 0;
}

int file_create_exclusive(const char *path, unsigned, int *handle) {
  if (files.count(path) != 0) return EEXIST;
  files[path];
  *handle = next_handle++;
  open_files[*handle] = path;
  return 0;
}

// A file's identity in memory: its name stands for its inode.
static void identity_of(const std::string &path, file_identity_t *identity) {
  *identity = {};
  auto found = files.find(path);
  if (found == files.end()) return;
  identity->exists = true;
  identity->regular = true;
  // The same path gives the same number however its content changes, while a renamed file gets the
  // number of its new name.
  identity->inode = std::hash<std::string>{}(path);
  identity->size = static_cast<long long>(found->second.size());
}

int file_identify(const char *path, file_identity_t *identity) {
  identity_of(path, identity);
  return 0;
}

int file_identify_handle(int handle, file_identity_t *identity) {
  // The number of the handle serves as the inode, which keeps input and output apart; regular
  // stays unset.
  if (handle == STANDARD_INPUT || handle == STANDARD_OUTPUT) {  // pipes
    *identity = {};
    identity->exists = true;
    identity->inode = static_cast<unsigned long long>(handle);
    return 0;
  }
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  identity_of(open->second, identity);
  return 0;
}

int file_open_read(const char *path, int *handle) {
  if (files.count(path) == 0) return ENOENT;
  *handle = next_handle++;
  open_files[*handle] = path;
  // The position belongs to the handle, so two handles on one path read independently.
  read_positions[*handle] = 0;
  return 0;
}

int file_open_read_without_waiting(const char *path, int *handle) { return file_open_read(path, handle); }

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  if (handle == STANDARD_INPUT) {  // the scripted input, as the console reads it
    *got = static_cast<size_t>(platform_read_input(static_cast<char *>(buffer), capacity, false));
    return 0;
  }
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  const std::string &content = files[open->second];
  // A reference, so that adding to it below moves the handle on. With 10 bytes of content, a
  // position of 8 and room for 4, this read gets 2 bytes and the next gets 0, the end of the file.
  size_t &position = read_positions[handle];
  *got = std::min({capacity, file_chunk, content.size() - std::min(position, content.size())});
  memcpy(buffer, content.data() + position, *got);
  position += *got;
  return 0;
}

int file_bytes_left(int handle, long *left) {
  *left = -1;
  // Leaves -1, for an amount that cannot be known, and still reports success.
  if (handle == STANDARD_INPUT) return 0;  // a pipe
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  const size_t size = files[open->second].size(), position = read_positions[handle];
  *left = static_cast<long>(size - std::min(position, size));
  return 0;
}

int file_open_existing(const char *, int *) { return ENOENT; }

// Files here have one name in a directory that takes new ones: no save is
// ever written in place.
int file_open_update(const char *, int *) { return ENOENT; }

// Nothing needs setting aside, since file_write grows the string; only the handle is checked.
int file_reserve(int handle, long long) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_rewind(int handle) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_seek(int handle, long long) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_cut(int handle, long long) { return open_files.count(handle) != 0 ? 0 : EBADF; }

void file_hold_signals(bool) {}

void file_keep_temporary(const char *) {}

int file_set_owner(int handle, unsigned, unsigned) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_copy_attributes(const char *, int handle) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_write(int handle, const void *bytes, size_t count) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return EBADF;
  // Bytes go to the end of the content whatever the handle's read position is.
  files[open->second].append(static_cast<const char *>(bytes), count);
  return 0;
}

int file_sync(int handle) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_set_mode(int handle, unsigned) { return open_files.count(handle) != 0 ? 0 : EBADF; }

int file_close(int handle) {
  // A handle opened for writing may have no position, and erasing none is harmless. The result
  // comes from open_files, so a second close gives EBADF.
  read_positions.erase(handle);
  return open_files.erase(handle) != 0 ? 0 : EBADF;
}

int file_rename(const char *from, const char *to) {
  auto found = files.find(from);
  if (found == files.end()) return ENOENT;
  // The content is taken out before the erase, which makes found invalid. Storing it afterwards
  // replaces a file already at the new name, and a rename to the same name keeps the file.
  std::string content = std::move(found->second);
  files.erase(found);
  files[to] = std::move(content);
  return 0;
}

int file_remove(const char *path) { return files.erase(path) != 0 ? 0 : ENOENT; }

int file_sync_directory(const char *) { return 0; }

const char *file_home_directory() { return nullptr; }

unsigned file_default_mode() { return 0644; }

const char *file_error_text(int error) { return strerror(error); }

int file_open_read_plain(const char *path, int *handle) { return file_open_read(path, handle); }

int file_lock(int handle, bool) { return open_files.count(handle) != 0 ? 0 : EBADF; }
int file_lock_save(int handle, bool) { return file_lock(handle, true); }
void file_unlock_save(int handle) { file_close(handle); }

// Nothing else looks at temporaries here: none is held.
int file_hold_temporary(const char *, int *handle) {
  *handle = -1;
  return 0;
}

int file_sync_data(int handle) { return file_sync(handle); }

int file_current_directory(char *path, size_t capacity) {
  // The slash and its terminating zero take 2 bytes.
  if (capacity < 2) return ERANGE;
  strcpy(path, "/");
  return 0;
}

int file_make_directories(const char *) { return 0; }

// No state directory: every file stays in the map's one directory.
const char *file_state_directory() { return nullptr; }

// Text without a mark is read as it is elsewhere than on Windows.
bool file_text_code_page(unsigned short *, char *, size_t) { return false; }

unsigned long process_id() { return 1; }

void process_host_name(char *name, size_t capacity) {
  if (capacity > 0) name[0] = '\0';
}


// The clock stands still, so that times in the output are the same on every run.
long long clock_now() { return 0; }

local_time clock_local(long long) { return local_time{1970, 1, 1, 0, 0}; }
