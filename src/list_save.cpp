// The save of a list file.
#include "list_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dlist.h"
#include "list_layout.h"
#include "platform.h"
#include "windows_names.h"

/* ===== Results ========================================================== */

const save_result SAVED = {SAVE_DONE, REFUSED_NONE, 0, 0};

// A save refused for refusal.
static save_result refused(save_refusal refusal) { return {SAVE_REFUSED, refusal, 0, 0}; }

// A save that failed with error and left the file as it was.
static save_result failed(int error) { return {SAVE_FAILED, REFUSED_NONE, error, 0}; }

/* ===== Paths ============================================================ */

// Puts into name (capacity bytes) the directory part of path, then tail.
// Returns false when that would not fit.
static bool beside(const char *path, const char *tail, char *name, size_t capacity) {
  const size_t kept = path_directory_length(path);
  const size_t tail_size = strlen(tail) + 1;
  if (kept + tail_size > capacity) return false;
  memcpy(name, path, kept);
  memcpy(name + kept, tail, tail_size);
  return true;
}

bool save_directory_missing(const char *filename) {
  char path[FILE_NAME_CAPACITY], directory[FILE_NAME_CAPACITY];
  if (file_resolve(filename, path, sizeof path) != 0 || !beside(path, ".", directory, sizeof directory)) return false;
  file_identity_t found;
  return file_identify(directory, &found) == 0 && !found.exists;
}

/* ===== Writing the list ================================================= */

// Hands list to take as a list file's bytes: its count and every record,
// in list order, in blocks of RECORDS_PER_WRITE. Returns 0 or the first
// error that take returned.
template <typename Take>
static int encode_list(const head *list, Take take) {
  unsigned char block[LIST_FILE_COUNT_SIZE + RECORDS_PER_WRITE * sizeof(info_t)];
  encode_count(list->length, block);
  size_t used = LIST_FILE_COUNT_SIZE;
  const node_t *node = list->first;
  for (int16_t counter = 0; counter < list->length; counter++, node = node->next) {
    if (used + sizeof(info_t) > sizeof block) {
      if (int error = take(block, used)) return error;
      used = 0;
    }
    memcpy(block + used, node->item, sizeof(info_t));
    used += sizeof(info_t);
  }
  return take(block, used);
}

int write_list_records(const head *list, int handle) {
  return encode_list(list, [handle](const unsigned char *bytes, size_t count) {
    return file_write(handle, bytes, count);
  });
}

/* ===== What a file holds ================================================ */

// The digest of nothing there.
static file_digest nothing_there() { return file_digest{true, false, 0, {}}; }

// The digest that no plain file's matches: something else is there.
static file_digest no_plain_file() { return file_digest{true, true, -1, {}}; }

file_digest digest_of_list(const head *list) {
  digest_taking taking;
  digest_start(&taking);
  encode_list(list, [&taking](const unsigned char *bytes, size_t count) {
    digest_take(&taking, bytes, count);
    return 0;
  });
  return digest_finish(&taking);
}

void origin_holds_list(list_origin *origin, const head *list) {
  origin->digest = list != nullptr ? file_digest{} : nothing_there();
  origin->read_list = list;
  origin->read_count = list != nullptr ? list->length : 0;
}

// Makes the digest that origin_holds_list left for later: that of the
// first records of the list read, as its file held them.
static void settle_origin(list_origin *origin) {
  if (origin->read_list == nullptr) return;
  head read = {};
  read.first = origin->read_list->first;
  read.length = origin->read_count;
  origin->digest = digest_of_list(&read);
  origin->read_list = nullptr;
}

const file_digest &origin_digest(list_origin *origin) {
  settle_origin(origin);
  return origin->digest;
}

// Puts into digest the bytes of the file behind handle from its read
// position to its end, or to limit bytes when limit is not -1. Returns 0
// or the system's error number.
static int digest_handle(int handle, file_digest *digest, long long limit = -1) {
  static unsigned char block[1 << 16];
  digest_taking taking;
  digest_start(&taking);
  for (;;) {
    size_t want = sizeof block;
    if (limit >= 0 && static_cast<long long>(want) > limit - taking.size)
      want = static_cast<size_t>(limit - taking.size);
    size_t got = 0;
    if (want > 0)
      if (int error = file_read(handle, block, want, &got)) return error;
    if (got == 0) break;
    digest_take(&taking, block, got);
  }
  *digest = digest_finish(&taking);
  return 0;
}

// Puts into digest the bytes of the file at path; nothing there is not an
// error, and anything but a plain file matches no digest of one. Returns 0
// or the system's error number.
static int digest_file(const char *path, file_digest *digest) {
  int handle;
  int error = file_open_read_without_waiting(path, &handle);
  if (error == ENOENT) *digest = nothing_there();
  if (error != 0) return error == ENOENT ? 0 : error;
  file_identity_t identity;
  error = file_identify_handle(handle, &identity);
  if (error == 0 && identity.regular) error = digest_handle(handle, digest);
  if (error == 0 && !identity.regular) *digest = no_plain_file();
  const int close_error = file_close(handle);
  return error != 0 ? error : close_error;
}

/* ===== Recovery ========================================================= */

// Writes list to a new file of mode 0600 made from name_template (its
// trailing XXXXXX replaced in place). Returns 0 once it is on disk and
// kept, else the error of the step that failed, with nothing left.
static int write_recovery_file(const head *list, char *name_template) {
  int handle;
  int error = file_create_temporary(name_template, &handle);
  if (error != 0) return error;
  error = write_list_records(list, handle);
  if (error == 0) error = file_sync(handle);
  const int close_error = file_close(handle);
  if (error == 0) error = close_error;
  if (error != 0) {
    file_remove(name_template);
    return error;
  }
  file_keep_temporary(name_template);
  return 0;
}

// Writes list to a new file of mode 0600 named after path and ending (its
// trailing XXXXXX made unique): beside it, else in the current directory,
// else in FILE_LAST_RESORT_DIRECTORY, as the first place that takes it.
// Where path's own name is too long to take the ending, a short name
// stands in.
static void write_aside(const head *list, const char *path, const char *ending, save_recovery *recovery) {
  *recovery = save_recovery{};
  char own[FILE_NAME_CAPACITY], short_tail[64];
  const int length = snprintf(own, sizeof own, "%s%s", path + path_directory_length(path), ending);
  snprintf(short_tail, sizeof short_tail, "records%s", ending);
  for (const char *place : {path, "", FILE_LAST_RESORT_DIRECTORY}) {
    for (const char *tail : {length < static_cast<int>(sizeof own) ? own : short_tail, short_tail}) {
      int error = beside(place, tail, recovery->name, sizeof recovery->name)
                      ? write_recovery_file(list, recovery->name)
                      : ENAMETOOLONG;
      recovery->written = error == 0;
      recovery->error = error;
      if (error != ENAMETOOLONG) break;
    }
    if (recovery->written) return;
  }
}

// Writes list to the recovery file of path, when a save damaged path.
static void write_recovery(const head *list, const char *path, save_recovery *recovery) {
  write_aside(list, path, ".recovered-XXXXXX", recovery);
}

void save_list_aside(const head *list, const char *filename, const char *ending, save_recovery *where) {
  char path[FILE_NAME_CAPACITY];
  const int error = file_resolve(filename, path, sizeof path);
  if (error != 0) {
    *where = save_recovery{};
    where->error = error;
    return;
  }
  write_aside(list, path, ending, where);
}

/* ===== What the file was =============================================== */

// What the file that a save lands on must still be for the save to go
// ahead: as it was then, and holding the bytes that digest tells of when
// it is known (else the identity alone tells).
struct expected_file {
  file_identity_t identity;
  file_digest digest;
};

// True when a file is no longer as expected says: by its bytes when their
// digest is known (bytes: the digest of what it holds now, or null when
// its size alone shows them changed), else by its identity now.
static bool not_as_expected(const expected_file &expected, const file_identity_t &now, const file_digest *bytes) {
  if (!expected.digest.known) return !file_unchanged(expected.identity, now);
  return bytes == nullptr || !digest_same(expected.digest, *bytes);
}

// Puts into *changed whether the file at path is no longer as expected
// says: another program has changed it. A file gone, come, or of another
// size is told at the first look; else its bytes are read. Returns 0, or
// the system's error number when it could not be looked at.
static int find_change(const expected_file &expected, const char *path, bool *changed) {
  file_identity_t now;
  if (int error = file_identify(path, &now)) return error;
  const file_digest &digest = expected.digest;
  file_digest bytes = nothing_there();
  const bool same_size = digest.exists && now.exists && now.size == digest.size;
  if (digest.known && same_size) {
    if (int error = digest_file(path, &bytes)) return error;
  }
  *changed = not_as_expected(expected, now, same_size || !now.exists ? &bytes : nullptr);
  return 0;
}

/* ===== Writing in place ================================================= */

// The bytes of a file written in place, as they were before, kept until
// the new ones are on disk.
struct kept_bytes {
  unsigned char *bytes;  // from the heap; null when size is 0
  size_t size;
};

// Reads the whole file behind handle into kept. Returns 0 or the system's
// error number (ENOMEM when no memory holds it).
static int keep_bytes(int handle, kept_bytes *kept) {
  *kept = kept_bytes{};
  file_identity_t identity;
  if (int error = file_identify_handle(handle, &identity)) return error;
  const size_t size = static_cast<size_t>(identity.size);
  if (size == 0) return 0;
  kept->bytes = static_cast<unsigned char *>(platform_alloc(size));
  if (kept->bytes == nullptr) return ENOMEM;
  while (kept->size < size) {  // fewer when the file has shrunk meanwhile
    size_t got;
    if (int error = file_read(handle, kept->bytes + kept->size, size - kept->size, &got)) return error;
    if (got == 0) break;
    kept->size += got;
  }
  return 0;
}

// Gives the file behind handle its kept bytes back, when a save into it
// failed: the whole of them when any was written over, else only its old
// size, should the reservation have made it longer. Returns 0 once they
// are on disk, or the error of the step that failed.
static int restore(int handle, const kept_bytes &kept, bool overwritten) {
  if (!overwritten) {
    file_identity_t now;
    if (int error = file_identify_handle(handle, &now)) return error;
    if (static_cast<size_t>(now.size) == kept.size) return 0;
  }
  int error = overwritten ? file_rewind(handle) : 0;
  if (error == 0 && overwritten) error = file_write(handle, kept.bytes, kept.size);
  if (error == 0) error = file_cut(handle, static_cast<long long>(kept.size));
  if (error == 0) error = file_sync(handle);
  return error;
}

// What a save into a file found there once it had written the list.
enum written_state {
  WRITTEN_AS_LISTED,  // the list's bytes, no more
  WRITTEN_BEHIND,     // the list's bytes, and another program's behind them
  WRITTEN_OVER,       // bytes that another program wrote over the list's or in place of them
};

// Puts into *state what the file behind handle holds, read from its
// start, against written, the digest of the list's bytes. Returns 0 or
// the system's error number.
static int check_written(int handle, const file_digest &written, written_state *state) {
  file_digest now;
  int error = file_rewind(handle);
  if (error == 0) error = digest_handle(handle, &now, written.size);
  file_identity_t whole;
  if (error == 0) error = file_identify_handle(handle, &whole);
  if (error != 0) return error;
  if (!digest_same(now, written))
    *state = WRITTEN_OVER;
  else
    *state = whole.size > written.size ? WRITTEN_BEHIND : WRITTEN_AS_LISTED;
  return 0;
}

// What one save is asked to do, as save_list hands it to the ways of
// writing below.
struct save_request {
  const head *list;               // the list saved
  const char *path;               // where a write to the file's name lands, resolved
  const file_status_t *old;       // what is at path before the save
  const expected_file *expected;  // what the file must still be; null where anything may be replaced
  save_recovery *recovery;        // where the list goes should the file be left damaged; may be null
  volatile sig_atomic_t *saved_mark;  // set once the list is saved; may be null
  file_identity_t *after;         // gets what the file is once written
  file_digest *list_digest;       // the digest of the list's bytes, once made (else not known)
};

// The digest of the list that request saves, made at its first use only:
// a list of 4.4 MB is encoded once for it per save.
static const file_digest &digest_of_request(const save_request *request) {
  if (!request->list_digest->known) *request->list_digest = digest_of_list(request->list);
  return *request->list_digest;
}

// Writes the list into the existing plain file at path instead of
// replacing it; when expected is given, only while the file is as it says.
// From the reservation of its room to its last sync no signal can end the
// program; once synced, the file is read back, and what another program
// wrote meanwhile is left as it is, the list not saved. A failure of a
// step of its own gets the old bytes back. saved_mark as for
// save_list. On success and on any failure after the open, *after is what
// the file is then.
static save_result write_in_place(const save_request *request) {
  const head *list = request->list;
  const char *path = request->path;
  const file_status_t &old = *request->old;
  const expected_file *expected = request->expected;
  file_identity_t *after = request->after;
  int handle;
  int error = file_open_update(path, &handle);
  if (error == EACCES) return refused(REFUSED_UNREADABLE);
  if (error != 0) return failed(error);
  kept_bytes kept;
  error = keep_bytes(handle, &kept);
  // The bytes kept must be the ones that were read, or a failed save
  // would bring another program's back.
  bool changed = false;
  if (error == 0 && expected != nullptr) {
    file_identity_t now = {};
    file_digest bytes = nothing_there();
    if (expected->digest.known) {
      digest_taking taking;
      digest_start(&taking);
      digest_take(&taking, kept.bytes, kept.size);
      bytes = digest_finish(&taking);
    } else
      error = file_identify_handle(handle, &now);
    changed = error == 0 && not_as_expected(*expected, now, &bytes);
  }
  save_result result = error != 0 ? failed(error) : changed ? refused(REFUSED_CHANGED) : SAVED;
  // The bits first, so that the new content never has them.
  if (result.outcome == SAVE_DONE && (old.mode & FILE_SET_ID_BITS) != 0) {
    error = file_set_mode(handle, old.mode & ~FILE_SET_ID_BITS);
    if (error != 0) result = failed(error);
  }
  if (result.outcome == SAVE_DONE) {
    file_hold_signals(true);
    const long long size = list_record_offset(list->length);
    const long long old_size = static_cast<long long>(kept.size);
    bool overwritten = false;
    written_state state = WRITTEN_AS_LISTED;
    // Room for the old bytes too, so that they can always be written back.
    const long long room = size > old_size ? size : old_size;
    error = file_reserve(handle, room);
    if (error == 0) error = file_rewind(handle);
    if (error == 0) {
      overwritten = true;
      error = write_list_records(list, handle);
    }
    // Bytes that another program wrote behind the room would go with the
    // cut, so the file is looked at before it.
    file_identity_t now;
    if (error == 0) error = file_identify_handle(handle, &now);
    if (error == 0 && now.size > room) error = check_written(handle, digest_of_request(request), &state);
    // Cut only now: until the last write the old bytes beyond stay.
    if (state == WRITTEN_AS_LISTED && error == 0) error = file_cut(handle, size);
    if (state == WRITTEN_AS_LISTED && error == 0) error = file_sync(handle);
    // Another program may have cut or written the file meanwhile.
    if (state == WRITTEN_AS_LISTED && error == 0) error = check_written(handle, digest_of_request(request), &state);
    if (error == 0 && state != WRITTEN_AS_LISTED) {
      // What another program wrote is its own save, or part of one: the
      // old bytes never go back over it.
      result = save_result{SAVE_FAILED, REFUSED_CHANGED, 0, 0, state == WRITTEN_BEHIND};
    } else if (error != 0) {
      const int restore_error = restore(handle, kept, overwritten);
      result = restore_error == 0 ? failed(error) : save_result{SAVE_DAMAGED, REFUSED_NONE, error, restore_error};
      if (restore_error != 0 && request->recovery != nullptr) write_recovery(list, path, request->recovery);
    }
    // Before the signals held meanwhile take effect, so that they find the
    // list saved.
    if (result.outcome == SAVE_DONE && request->saved_mark != nullptr) *request->saved_mark = 1;
    file_hold_signals(false);
  }
  if (file_identify_handle(handle, after) != 0) *after = file_identity_t{};
  const int close_error = file_close(handle);
  if (result.outcome == SAVE_DONE && close_error != 0) result = {SAVE_DONE_UNSURE, REFUSED_NONE, close_error, 0};
  platform_release(kept.bytes);
  return result;
}

// Writes list into the character device or named pipe at path. It keeps
// no list to come back to (/dev/null least of all): saved_mark is not set.
static save_result write_into_device(const head *list, const char *path, const file_status_t &old) {
  int handle;
  int error = file_open_existing(path, &handle);
  if (error == ENXIO && old.fifo) return refused(REFUSED_NO_READER);
  if (error != 0) return failed(error);
  error = write_list_records(list, handle);
  const int close_error = file_close(handle);
  if (error == 0) error = close_error;
  return error == 0 ? SAVED : failed(error);
}

/* ===== Replacing ======================================================== */

// Writes the list to a new file beside path and renames it over path once
// it is complete on disk, so that path always holds a whole list file. The
// new file gets the old one's owner, group, extended attributes and
// permission bits; where the system will not give it that owner, or path
// is a mount point, the list is written into the old file instead. When
// expected is given, path is replaced only while it is as expected says;
// saved_mark as for save_list. *after is what path is once the list is
// there.
static save_result write_replacing(const save_request *request) {
  const char *path = request->path;
  const file_status_t &old = *request->old;
  char temporary[TEMPORARY_NAME_CAPACITY];
  if (!beside(path, ".records-XXXXXX", temporary, sizeof temporary)) return failed(ENAMETOOLONG);
  int handle;
  int error = file_create_temporary(temporary, &handle);
  if (error != 0) return failed(error);
  // Held until it is renamed or removed, so that a start of records that
  // removes what a kill left sees this save going on.
  int hold;
  if (file_hold_temporary(temporary, &hold) != 0) hold = -1;

  if (old.exists) error = file_set_owner(handle, old.owner, old.group);
  // EINVAL: an owner that this user namespace has no id for.
  const bool owner_refused = error == EPERM || error == EINVAL;
  if (error == 0 && old.exists) error = file_copy_attributes(path, handle);
  if (error == 0) error = write_list_records(request->list, handle);
  // The bits before the sync, so that they are on disk with the content.
  if (error == 0) error = file_set_mode(handle, old.exists ? old.mode & ~FILE_SET_ID_BITS : file_default_mode());
  if (error == 0) error = file_sync(handle);
  const int close_error = file_close(handle);
  if (error == 0) error = close_error;
  // Looked at last, so that a change during the writes and the sync is seen.
  bool changed = false;
  if (error == 0 && request->expected != nullptr) error = find_change(*request->expected, path, &changed);
  // From the rename until the list is noted saved, so that a signal
  // between finds it saved.
  if (error == 0 && !changed) {
    file_hold_signals(true);
    error = file_rename(temporary, path);
    // The name is taken as the file is once renamed; nothing is between.
    if (error == 0 && file_identify(path, request->after) != 0) *request->after = file_identity_t{};
    if (error == 0 && request->saved_mark != nullptr) *request->saved_mark = 1;
    file_hold_signals(false);
  }
  // EBUSY from the rename: path is a mount point, which only its content
  // can be given.
  const bool in_place = owner_refused || (error == EBUSY && old.exists);
  if (error != 0 || changed) {
    file_remove(temporary);
    if (hold >= 0) file_unlock_save(hold);
    if (changed) return refused(REFUSED_CHANGED);
    return in_place ? write_in_place(request) : failed(error);
  }
  if (hold >= 0) file_unlock_save(hold);
  // The new file is in place; this only makes its name durable.
  error = file_sync_directory(path);
  return error == 0 ? SAVED : save_result{SAVE_DONE_UNSURE, REFUSED_NONE, error, 0};
}

/* ===== The save ========================================================= */

// True when the resolved names a and b name one place: the same last name
// (as the system compares names) in the same directory, however the
// directory's name is spelled.
static bool same_place(const char *a, const char *b) {
  if (!same_file_name_here(a + path_directory_length(a), b + path_directory_length(b))) return false;
  char a_directory[FILE_NAME_CAPACITY], b_directory[FILE_NAME_CAPACITY];
  file_identity_t a_found, b_found;
  return beside(a, ".", a_directory, sizeof a_directory) && beside(b, ".", b_directory, sizeof b_directory) &&
         file_identify(a_directory, &a_found) == 0 && file_identify(b_directory, &b_found) == 0 &&
         file_same(a_found, b_found);
}

// True when origin is the file that a save to filename, which lands at
// path where current is, would write: the same name as given or as
// resolved, or the same file under another name.
static bool is_origin(const list_origin &origin, const char *filename, const char *path,
                      const file_identity_t &current) {
  if (strcmp(origin.name, filename) == 0 || file_same(origin.identity, current)) return true;
  char resolved[FILE_NAME_CAPACITY];
  return file_resolve(origin.name, resolved, sizeof resolved) == 0 &&
         (strcmp(resolved, path) == 0 || same_place(resolved, path));
}

// Takes the lock that the saves of both programs hold on the plain file
// at path from their first look at it to their last, waiting (and saying
// so, about filename) while another program holds it. Returns the handle
// that holds it, to be closed at the end of the save; or -1 where there
// is no plain file to lock, it cannot be read, or its file system takes
// no locks: the looks before and after the write guard it then, as they
// do against programs that take no lock.
static int lock_for_save(const char *path, const char *filename) {
  bool told = false;
  // Each round is another file put at the name while this one waited.
  for (int round = 0; round < 100; round++) {
    file_identity_t named;
    if (file_identify(path, &named) != 0 || !named.exists || !named.regular) return -1;
    int handle;
    if (file_open_read_without_waiting(path, &handle) != 0) return -1;
    int error = file_lock_save(handle, false);
    if (error == EAGAIN) {
      if (!told) say("%s is locked by another program; waiting until it lets go", message_name(filename));
      told = true;
      error = file_lock_save(handle, true);
    }
    file_identity_t locked;
    if (error == 0) error = file_identify_handle(handle, &locked);
    if (error == 0) error = file_identify(path, &named);
    if (error == 0 && file_same(locked, named)) return handle;
    file_unlock_save(handle);
    if (error != 0) return -1;
  }
  return -1;
}

static save_result save_locked(const head *list, const char *filename, const char *path, list_origin *origins,
                               size_t origin_count, save_recovery *recovery, volatile sig_atomic_t *saved_mark);

save_result save_list(const head *list, const char *filename, list_origin *origins, size_t origin_count,
                      save_recovery *recovery, volatile sig_atomic_t *saved_mark) {
  if (filename[0] == '\0') return refused(REFUSED_NO_NAME);
  if (is_device_name_here(filename)) return refused(REFUSED_DEVICE_NAME);
  char path[FILE_NAME_CAPACITY];
  int error = file_resolve(filename, path, sizeof path);
  if (error != 0) return failed(error);
  const int lock = lock_for_save(path, filename);
  const save_result result = save_locked(list, filename, path, origins, origin_count, recovery, saved_mark);
  if (lock >= 0) file_unlock_save(lock);
  return result;
}

// save_list once the file is locked, where it can be.
static save_result save_locked(const head *list, const char *filename, const char *path, list_origin *origins,
                               size_t origin_count, save_recovery *recovery, volatile sig_atomic_t *saved_mark) {
  for (size_t i = 0; i < origin_count; i++) settle_origin(&origins[i]);
  file_status_t status;
  int error = file_status(path, &status);
  if (error != 0) return failed(error);
  if (status.block_device) return refused(REFUSED_BLOCK_DEVICE);
  if (status.read_only_file_system) return refused(REFUSED_READ_ONLY_FILE_SYSTEM);
  // Refused as opening it for writing would be, though a rename could.
  if (status.exists && status.read_only) return refused(REFUSED_READ_ONLY);

  file_identity_t current;
  error = file_identify(path, &current);
  if (error != 0) return failed(error);
  // A device or a pipe holds no state that another program could change.
  const bool stateful = !status.exists || status.regular;
  bool read_before = false;  // the file is one of origins: it must stay as it is now until replaced
  expected_file expected = {current, {}};
  for (size_t i = 0; stateful && i < origin_count; i++) {
    if (!is_origin(origins[i], filename, path, current)) continue;
    bool changed;
    error = find_change({origins[i].identity, origins[i].digest}, path, &changed);
    if (error != 0) return failed(error);
    if (changed) return refused(REFUSED_CHANGED);
    if (origins[i].digest.known) expected.digest = origins[i].digest;
    read_before = true;
  }
  const expected_file *kept_to = read_before ? &expected : nullptr;

  file_identity_t after = current;
  file_digest list_digest = {};
  const save_request request = {list, path, &status, kept_to, recovery, saved_mark, &after, &list_digest};
  save_result result;
  if (!status.exists)
    result = write_replacing(&request);
  else if (!status.regular)
    result = write_into_device(list, path, status);
  // A rename would split the names of a file with several, and a new file
  // cannot appear in a directory that takes none.
  else if (status.links > 1 || status.directory_locked)
    result = write_in_place(&request);
  else
    result = write_replacing(&request);
  if (result.outcome == SAVE_REFUSED && result.refusal == REFUSED_CHANGED) return result;
  // What this save left is what the next one may replace: the list's bytes
  // once saved, the old ones after a failure that put them back, and only
  // the identity of a file that is damaged.
  const bool saved = result.outcome == SAVE_DONE || result.outcome == SAVE_DONE_UNSURE;
  const file_digest written = saved && stateful && origin_count > 0 ? digest_of_request(&request) : file_digest{};
  for (size_t i = 0; i < origin_count; i++) {
    if (!is_origin(origins[i], filename, path, current)) continue;
    origins[i].identity = after;
    if (saved) origins[i].digest = written;
    if (saved) origins[i].saves++;
    if (result.outcome == SAVE_DAMAGED) origins[i].digest.known = false;
  }
  return result;
}

/* ===== Messages ========================================================= */

// The reason in words for a refusal.
static const char *refusal_reason(save_refusal refusal) {
  switch (refusal) {
    case REFUSED_READ_ONLY:
      return "the file is read-only";
    case REFUSED_READ_ONLY_FILE_SYSTEM:
      return "read-only file system";
    case REFUSED_NO_READER:
      return "no process is reading it";
    case REFUSED_BLOCK_DEVICE:
      return "it is a block device (a disk), not a file";
    case REFUSED_UNREADABLE:
      return "it cannot be read, so its content could not be kept while it is written over";
    case REFUSED_NONE:
    case REFUSED_NO_NAME:
    case REFUSED_CHANGED:
    case REFUSED_DEVICE_NAME:
      break;
  }
  return "refused";
}

// The reason in words for the system's error number error.
static const char *error_reason(int error) { return error == EROFS ? "read-only file system" : file_error_text(error); }

void describe_save_result(const save_result &result, const char *filename, message_text *text) {
  switch (result.outcome) {
    case SAVE_DONE:
      text_add(text, "saved to '%s'", filename);
      break;
    case SAVE_DONE_UNSURE:
      text_add(text, "saved to '%s', but it may not survive a crash: %s", filename, error_reason(result.error));
      break;
    case SAVE_REFUSED:
      if (result.refusal == REFUSED_NO_NAME)
        text_add(text, "no file name given; nothing saved");
      else if (result.refusal == REFUSED_CHANGED)
        text_add(text, "%s: changed on disk since it was read; nothing saved", filename);
      else if (result.refusal == REFUSED_DEVICE_NAME)
        text_add(text, "'%s' is a device on Windows, not a file; nothing saved", filename);
      else
        text_add(text, "cannot save to '%s': %s", filename, refusal_reason(result.refusal));
      break;
    case SAVE_FAILED:
      if (result.refusal == REFUSED_CHANGED && result.behind)
        text_add(text,
                 "%s: another program wrote behind the list while it was written into it; both are left there as "
                 "they are, nothing saved",
                 filename);
      else if (result.refusal == REFUSED_CHANGED)
        text_add(text,
                 "%s: another program changed it while the list was written into it; what that program wrote is "
                 "left as it is, nothing saved",
                 filename);
      else
        text_add(text, "cannot save to '%s': %s", filename, error_reason(result.error));
      break;
    case SAVE_DAMAGED: {
      message_text first;  // the system's text may live in one buffer for all its texts
      text_start(&first);
      text_add(&first, "%s", error_reason(result.error));
      text_add(text, "'%s' is now damaged: the save into it failed (%s), and so did writing its old content back (%s)",
               filename, first.bytes, error_reason(result.restore_error));
      text_free(&first);
      break;
    }
  }
}

void say_save_failure(const save_result &result, const char *filename) {
  message_text message;
  text_start(&message);
  describe_save_result(result, message_name(filename), &message);
  say("%s", message.bytes);
  text_free(&message);
}

/* ===== Saving the program's list ======================================== */

save_result write_list(const char *filename, list_origin *origins, size_t origin_count, save_recovery *recovery,
                       volatile sig_atomic_t *saved_mark) {
  return save_list(&header, filename, origins, origin_count, recovery, saved_mark);
}
