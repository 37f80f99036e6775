// The list's file for one run, and the files beside it.
#include "list_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "journal.h"
#include "list_read.h"
#include "message.h"
#include "platform.h"
#include "rescue.h"
#include "side_files.h"
#include "windows_names.h"

/* ===== FILE ============================================================= */

// The FILE given on the command line, or null: the list was read from it,
// and an empty answer to the file-name prompt saves to it.
static const char *list_name;

// FILE as it was read or last saved: a save replaces only that state of it.
static list_origin list_file_origin_state;

// The run's list, and how many of its first records FILE holds: those
// read from it, or all that the last save to it held. Those behind are
// this run's own (typed, or taken back from a journal).
static const head_t *run_list;
static int16_t records_in_file;
static unsigned long saves_seen;  // of FILE's origin, when records_in_file was taken
// Records behind records_in_file that the last merge hint put aside, to
// be added to FILE by the command it told.
static int16_t records_aside;

void list_file_take(const char *name) {
  list_name = name;
  list_file_origin_state = list_origin{name, file_identity_t{}};
}

const char *list_file_name() { return list_name; }

list_origin *list_file_origin() { return list_name != nullptr ? &list_file_origin_state : nullptr; }

void list_file_note_identity() {
  if (file_identify(list_name, &list_file_origin_state.identity) != 0)
    list_file_origin_state.identity = file_identity_t{};
}

/* ===== The journal's names ============================================== */

static char journal_places[SIDE_PLACES][FILE_NAME_CAPACITY];  // without a number
static int journal_place_count;

// FILE resolved and from the root, as a journal's header names its list;
// "" without FILE.
static char list_absolute[FILE_NAME_CAPACITY];

// Puts into name the journal name number n of place; false when it is none.
static bool journal_name(int place, unsigned n, char *name) {
  return place < journal_place_count && n < JOURNAL_NUMBERS && side_file_numbered(journal_places[place], n, name);
}

/* ===== The journals this run holds ====================================== */

// Every journal this run holds locked: those of ended runs it took back,
// and the one it made for the records typed. Each record not saved is in
// exactly one of them.
const int JOURNALS_HELD_MOST = SIDE_PLACES * JOURNAL_NUMBERS + 1;
static journal_writer journals_held[JOURNALS_HELD_MOST];
static int held_count;
static int adding = -1;  // the one that records typed go to; -1 until there is one

// What the header of a journal made by this run says.
static journal_header own_run;

// Records typed are journaled (input is a terminal).
static bool journaling;

// A journal could not be written: told once, and records typed since are
// in none, until the next save.
static bool journal_failed;

// FILE's digest as it is now, for a journal's header and for the look at
// ended runs' journals; made at its first use.
static const file_digest &file_digest_now() {
  static file_digest none = {};
  return list_name != nullptr ? origin_digest(&list_file_origin_state) : none;
}

// Tells the rescue how the list stands: whether a journal holds every
// record not saved.
static void tell_rescue(const head_t *list) {
  const journal_writer *journal = adding >= 0 ? &journals_held[adding] : held_count > 0 ? &journals_held[0] : nullptr;
  const bool all = journal != nullptr && journaling && !journal_failed && held_count == 1;
  rescue_list_changed(list, journal != nullptr ? journal->name : nullptr, all);
}

/* ===== Journals of other runs =========================================== */

// Where the look for the records of a journal that FILE holds stands.
struct saved_look {
  const file_digest *now;  // FILE's bytes now
  long records;            // records seen so far
  bool matched;            // a block whose FILE is FILE now was seen
  bool by_save;            // it was a save, which holds records
  long saved_before;       // the records before it
  long left_from, left_to; // of them, those it does not hold
};

// The run that holds a live journal: the last to take it over, else the
// one that made it.
struct journal_owner {
  unsigned long process;
  long long started;
};

// A journal found at the start.
struct found_journal {
  char name[FILE_NAME_CAPACITY];
  journal_reading reading;
  unsigned char *bytes;  // its content as far as it is read, from platform_alloc
  size_t size;
  size_t capacity;       // room at bytes
  bool locked;           // a run holds its lock: it is still going, wherever its process id points
  bool private_to_user;  // this user's, and nobody else's to read or write
  file_identity_t identity;  // the file read
  saved_look look;       // the last of its blocks that tells of FILE as it is now
  journal_owner owner;   // the run that holds it, when live
  long unsaved;          // records not in FILE as it is now
  bool changed;          // FILE has changed since the journal's run last read or saved it
};

// True when the FILE of a point, as digest tells, is FILE now.
static bool same_as_now(const file_digest &digest, const file_digest &now) {
  return digest.known && now.known && digest_same(digest, now);
}

// Takes note of what block of found's journal tells: the saves and
// take-overs that name FILE as it is now, and who took it over last.
static void note_block(const journal_block *block, void *context) {
  found_journal *found = static_cast<found_journal *>(context);
  saved_look *look = &found->look;
  if (block->kind == JOURNAL_RECORD) {
    look->records++;
    return;
  }
  if (block->kind == JOURNAL_TAKEN_OVER) found->owner = journal_owner{block->process, block->started};
  if (!same_as_now(block->digest, *look->now)) return;
  look->matched = true;
  look->by_save = block->kind == JOURNAL_SAVE;
  look->saved_before = look->records;
  look->left_from = block->left_from;
  look->left_to = block->left_to;
}

// Reads the journal open at handle into *found, as far as its size and
// JOURNAL_SIZE_MAX go; blocks beyond are counted from its size.
static int read_open_journal(int handle, found_journal *found) {
  if (file_identify_handle(handle, &found->identity) != 0) found->identity = file_identity_t{};
  const long long size = found->identity.size;
  // Room for what the file holds, a byte at least, a full journal at most.
  const size_t wanted = size >= 0 && static_cast<unsigned long long>(size) < JOURNAL_SIZE_MAX
                            ? static_cast<size_t>(size > 0 ? size : 1)
                            : JOURNAL_SIZE_MAX;
  if (found->bytes == nullptr || found->capacity < wanted) {
    platform_release(found->bytes);
    found->bytes = static_cast<unsigned char *>(platform_alloc(wanted));
    found->capacity = found->bytes != nullptr ? wanted : 0;
  }
  if (found->bytes == nullptr) return ENOMEM;
  found->size = 0;
  int error = 0;
  while (error == 0 && found->size < wanted) {
    size_t got;
    error = file_read(handle, found->bytes + found->size, wanted - found->size, &got);
    if (got == 0) break;
    found->size += got;
  }
  if (error != 0) return error;
  found->look = saved_look{&file_digest_now(), 0, false, false, 0, 0, 0};
  found->owner = journal_owner{};
  journal_read(found->bytes, found->size, &found->reading, note_block, found);
  if (found->owner.process == 0) found->owner = journal_owner{found->reading.header.process, found->reading.header.started};
  // Its size alone never makes it damaged: what lies past the bytes read
  // is counted as blocks that cannot be read.
  journal_reading &reading = found->reading;
  const bool cut_by_the_read = found->identity.size > static_cast<long long>(found->size);
  if (cut_by_the_read && reading.state != JOURNAL_DAMAGED && reading.state != JOURNAL_FOREIGN &&
      reading.state != JOURNAL_OTHER_VERSION) {
    reading.state = JOURNAL_BAD_BLOCK;
    const long long beyond = found->identity.size - static_cast<long long>(reading.whole_size);
    reading.blocks_past = static_cast<long>((beyond + JOURNAL_BLOCK_SIZE - 1) / static_cast<long long>(JOURNAL_BLOCK_SIZE));
  }
  return 0;
}

// Reads the journal called name into *found. Returns 0, or the error that
// kept it from being read (ENOENT: there is none).
static int read_journal(const char *name, found_journal *found) {
  int handle;
  const int error = file_open_read_plain(name, &handle);
  if (error != 0) return error;
  strcpy(found->name, name);
  found->locked = file_lock(handle, false) == EAGAIN;
  found->private_to_user = file_private_to_user(handle);
  const int read_error = read_open_journal(handle, found);
  file_close(handle);
  return read_error;
}

// Puts into keep, by index, the records of found's journal that FILE as it
// is now does not hold: all of them, but those that a save it tells of
// holds when FILE holds that save's bytes. Returns how many; sets
// found->changed when FILE is none that the journal tells of.
static long records_not_saved(found_journal *found, bool *keep) {
  const journal_header &run = found->reading.header;
  const file_digest &now = file_digest_now();
  saved_look look = found->look;
  // Without a later block of FILE as it is now, the header tells: FILE as
  // the run read it.
  if (list_name == nullptr || !run.file_given)
    look.matched = true;
  else if (!look.matched)
    look.matched = run.digest.known && now.known ? digest_same(run.digest, now)
                                                 : file_unchanged(run.identity, list_file_origin_state.identity);
  found->changed = !look.matched;
  long count = 0;
  for (long i = 0; i < found->reading.records && i < LIST_CAPACITY; i++) {
    const bool left = i >= look.left_from && i < look.left_to;
    const bool saved = look.matched && look.by_save && i < look.saved_before && !left;
    keep[i] = !saved;
    if (keep[i]) count++;
  }
  found->unsaved = count;
  return count;
}

// The records of one journal, by index: those not saved.
static bool not_saved[LIST_CAPACITY];

// The local time of seconds as "2026-12-25 10:42", or its time of day alone;
// a moment out of the clock's range (a journal's start time, as it was
// written) is told as unknown, not as some other time.
static const char *moment_text(long long seconds, bool time_only, char *text, size_t size) {
  const local_time t = clock_local(seconds);
  if (t.year == 0)
    snprintf(text, size, "%s", time_only ? "a time not known" : "at a time not known");
  else if (time_only)
    snprintf(text, size, "%02d:%02d", t.hour, t.minute);
  else
    snprintf(text, size, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// Tells of the live run of journal. Its lock tells that it is live, which
// a process that ended (if only a zombie yet, or its id taken by another)
// holds no more; its process id alone cannot tell: the process may be on
// another machine sharing the directory, or in a container whose ids are
// not seen from here.
static void tell_live(const found_journal &journal) {
  const journal_owner &owner = journal.owner;
  char since[32];
  moment_text(owner.started, true, since, sizeof since);
  if (list_name != nullptr)
    tell("%F is open in another records (process %lu) since %R; saving here may overwrite what it saves", list_name,
         owner.process, since);
  else
    tell("another records (process %lu) runs in this directory since %R; its journal is %F", owner.process, since,
         journal.name);
}

// Tells why the file called name, found where a journal would be, is left
// alone.
static void tell_left_alone(const char *name, int error, journal_state state, unsigned version) {
  if (error == ELOOP)
    tell("%F is a symbolic link, not a journal; left as it is", name);
  else if (error == EISDIR)
    tell("%F is a directory, not a journal; left as it is", name);
  else if (error == EINVAL)
    tell("%F is not a plain file, not a journal; left as it is", name);
  else if (error != 0)
    tell("journal %F cannot be read: %R; left as it is", name, file_error_text(error));
  else if (state == JOURNAL_FOREIGN)
    tell("%F is not a journal of records; left as it is", name);
  else if (state == JOURNAL_OTHER_VERSION)
    tell("%F is a journal of another version (%u) of records; left as it is", name, version);
  else
    tell("journal %F is damaged; left as it is", name);
}

// Where the records of journals taken back go.
struct taking {
  head_t *list;
  const bool *keep;  // by index, the records to take
  long index;        // of the next record
  long taken;
  long first_left;   // the first record to take that found no room, or -1
};

// Puts record behind list's own, as a record not saved, when it is one to
// take and there is room.
static void take_record(const journal_block *block, void *context) {
  taking *take = static_cast<taking *>(context);
  if (block->kind != JOURNAL_RECORD) return;
  const long index = take->index++;
  if (index >= LIST_CAPACITY || !take->keep[index] || take->first_left >= 0) return;
  info_t *copy = take->list->length < LIST_CAPACITY ? static_cast<info_t *>(platform_alloc(sizeof *copy)) : nullptr;
  if (copy != nullptr) *copy = block->record;
  if (copy == nullptr || append(copy, take->list) == 0) {
    platform_release(copy);
    take->first_left = index;
    return;
  }
  take->taken++;
}

// Takes the records of the ended run's journal that FILE lacks back into
// list, and makes the journal this run's: locked, the records typed from
// now on going behind them, removed once a save holds them all. None is
// written anywhere else. Records that find no room stay in it alone, to
// be offered again. Returns false when nothing was taken (another run
// took it first, or it cannot be opened).
static bool take_back(found_journal *found, head_t *list) {
  int handle;
  bool writable = found->reading.state != JOURNAL_BAD_BLOCK;  // what cannot be read stays as it is
  int error = writable ? file_open_update(found->name, &handle) : EACCES;
  if (error == EACCES || error == EROFS || error == EPERM) {
    writable = false;
    error = file_open_read_plain(found->name, &handle);
  }
  if (error == ENOENT) {
    tell("%F is gone: another records took it back or dropped it meanwhile", found->name);
    return false;
  }
  if (error != 0) {
    tell("journal %F cannot be opened: %R; left as it is", found->name, file_error_text(error));
    return false;
  }
  file_identity_t opened;
  const bool same = file_identify_handle(handle, &opened) == 0 && file_same(opened, found->identity);
  error = same ? file_lock(handle, true) : 0;
  if (!same || error != 0) {
    file_close(handle);
    if (!same || error == EAGAIN)
      tell("%F was taken by another records meanwhile; left to it", found->name);
    else
      tell("journal %F cannot be locked: %R; left as it is", found->name, file_error_text(error));
    return false;
  }
  // Read again under the lock: another run may have taken it and ended.
  error = read_open_journal(handle, found);
  if (error == 0 && found->reading.state != JOURNAL_WHOLE && found->reading.state != JOURNAL_TORN &&
      found->reading.state != JOURNAL_BAD_BLOCK)
    error = EIO;
  if (error != 0) {
    file_close(handle);
    tell("journal %F cannot be read: %R; left as it is", found->name, file_error_text(error));
    return false;
  }
  // Found damaged now: nothing is written behind what cannot be read.
  if (found->reading.state == JOURNAL_BAD_BLOCK) writable = false;
  records_not_saved(found, not_saved);
  taking take = {list, not_saved, 0, 0, -1};
  journal_reading reading;
  journal_read(found->bytes, found->size, &reading, take_record, &take);
  journal_writer *writer = &journals_held[held_count++];
  journal_take_over(writer, found->name, handle, writable, &found->reading);
  const long left_from = take.first_left >= 0 ? take.first_left : 0;
  const long left_to = take.first_left >= 0 ? found->reading.records : 0;
  error = journal_taken(writer, left_from, left_to, file_digest_now());
  if (error != 0) writer->writable = false;  // held as it was; records typed go to a journal of their own
  tell("records taken back from %F: %ld; they are not saved yet", found->name, take.taken);
  if (take.first_left >= 0)
    tell("not every record of %F could be taken back (the list is full or memory ran out); it is kept", found->name);
  else if (writer->writable)
    adding = held_count - 1;
  return true;
}

// Removes the ended run's journal found, once this run holds it: another
// that took it meanwhile keeps it.
static void drop(const found_journal &found) {
  int handle = -1;
  int error = file_open_read_plain(found.name, &handle);
  file_identity_t opened;
  if (error == 0 && (file_identify_handle(handle, &opened) != 0 || !file_same(opened, found.identity))) error = EAGAIN;
  if (error == 0) error = file_lock(handle, true);
  if (error == 0) error = file_remove(found.name);
  if (error == 0) file_sync_directory(found.name);
  if (handle >= 0) file_close(handle);
  if (error == 0)
    tell("%F removed", found.name);
  else if (error == ENOENT)
    tell("%F is gone: another records took it back or dropped it meanwhile", found.name);
  else if (error == EAGAIN)
    tell("%F was taken by another records meanwhile; left to it", found.name);
  else
    tell("%F cannot be removed: %R; left as it is", found.name, file_error_text(error));
}

// The ended runs' journals of this list found at the start, in the order
// their runs started.
static found_journal *ended[JOURNALS_HELD_MOST];
static int ended_count;

// Tells of the blocks of found's journal that cannot be read.
static void tell_unreadable(const found_journal &found) {
  if (found.reading.state != JOURNAL_BAD_BLOCK) return;
  if (found.reading.blocks_past == 1)
    tell("journal %F is damaged: %ld block after its first %ld cannot be read; they stay in it until its records "
         "are dealt with",
         found.name, found.reading.blocks_past, found.reading.blocks);
  else
    tell("journal %F is damaged: %ld blocks after its first %ld cannot be read; they stay in it until its records "
         "are dealt with",
         found.name, found.reading.blocks_past, found.reading.blocks);
}

// What the ended runs' journals hold, in short, as the start tells it.
struct ended_summary {
  message_text holders;  // "'NAME' holds records not saved by a run", or how many
  const char *started;   // "started", or for several "the first started"
  char from[32];         // when the first of their runs started
  long records;          // records not saved, in all
  bool changed;          // FILE changed since one of their runs read it
};

// Fills summary, whose holders text_free gives back.
static void summarize_ended(ended_summary *summary) {
  const found_journal &first = *ended[0];
  moment_text(first.reading.header.started, false, summary->from, sizeof summary->from);
  summary->records = 0;
  summary->changed = false;
  for (int i = 0; i < ended_count; i++) {
    summary->records += ended[i]->unsaved;
    summary->changed = summary->changed || ended[i]->changed;
  }
  text_start(&summary->holders);
  if (ended_count == 1)
    text_put(&summary->holders, "%F holds records not saved by a run", first.name);
  else
    text_put(&summary->holders, "%d journals hold records not saved by runs", ended_count);
  summary->started = ended_count == 1 ? "started" : "the first started";
}

// Off a terminal: one line, and the dialogue as without a journal.
static void tell_how_to_take_back(const ended_summary &s) {
  if (list_name == nullptr)
    tell("%R of records that ended (%R %R): %ld; take them back with: records --recover", s.holders.bytes, s.started,
         s.from, s.records);
  else if (!s.changed)
    tell("%R of records that ended (%R %R): %ld; take them back with: records --recover %W", s.holders.bytes,
         s.started, s.from, s.records, list_name);
  else
    tell("%R of records that ended (%R %R): %ld, and %F has changed on disk since; take them back with: records "
         "--recover %W",
         s.holders.bytes, s.started, s.from, s.records, list_name, list_name);
}

// Offers the records of the ended runs' journals back, as choice says:
// asked at a terminal, taken with JOURNAL_RECOVER, else told how.
static void offer(head_t *list, journal_choice choice) {
  ended_summary summary;
  summarize_ended(&summary);
  for (int i = 0; i < ended_count; i++) tell_unreadable(*ended[i]);
  const bool asking = choice == JOURNAL_ASK && platform_input_is_terminal();
  if (choice == JOURNAL_ASK && !asking) {
    tell_how_to_take_back(summary);
    text_free(&summary.holders);
    return;
  }
  tell("%R of records that ended (%R %R): %ld", summary.holders.bytes, summary.started, summary.from,
       summary.records);
  text_free(&summary.holders);
  if (ended_count > 1)
    for (int i = 0; i < ended_count; i++) tell("  %F: %ld", ended[i]->name, ended[i]->unsaved);
  if (summary.changed)
    tell("%F has changed on disk since that run read it: they go behind its records as they are now", list_name);
  const int key =
      asking ? ask(console_key, "r takes them back, d drops them, any other key leaves them for later: ") : 'r';
  for (int i = 0; i < ended_count; i++) {
    if (key == 'r')
      take_back(ended[i], list);
    else if (key == 'd')
      drop(*ended[i]);
    else
      tell("%F is left as it is", ended[i]->name);
  }
}

// Looks at the file called name, where a journal of this list would be:
// tells of what is no journal of this user's, of a live run's, removes an
// ended run's that FILE holds whole or that holds nothing, and keeps
// those with records to offer in ended.
static void look_at(const char *name) {
  static found_journal looked;  // large, so not on the stack; kept ones are copied out
  found_journal *found = &looked;
  *found = found_journal{};
  const int error = read_journal(name, found);
  bool kept = false;
  const journal_state state = found->reading.state;
  const bool readable = error == 0 && (state == JOURNAL_WHOLE || state == JOURNAL_TORN || state == JOURNAL_BAD_BLOCK);
  const journal_header &run = found->reading.header;
  if (error == ENOENT || error == ENOTDIR || error == EACCES || error == ENAMETOOLONG) {
    // Nothing there, a place this user may not look into, or a name too
    // long for any file to have.
  } else if (error == 0 && found->private_to_user && !found->locked &&
             journal_header_unfinished(found->bytes, found->size)) {
    // A run of this user's that ended before its first record was whole:
    // nothing to offer.
    if (file_remove(name) == 0) file_sync_directory(name);
  } else if (!readable) {
    tell_left_alone(name, error, state, journal_version(found->bytes, found->size));
  } else if (!found->private_to_user) {
    // Anyone who may write the directory could have put it there.
    tell("%F belongs to another user, or others may read it; left as it is", name);
  } else if (run.file_given != (list_name != nullptr)) {
    // A run on a FILE called "records" and one without FILE name their
    // journals alike: neither takes the other's.
  } else if (run.list[0] != '\0' && strcmp(run.list, list_absolute) != 0 &&
             !(run.identity.exists && list_file_origin_state.identity.exists &&
               run.identity.device == list_file_origin_state.identity.device &&
               run.identity.inode == list_file_origin_state.identity.inode)) {
    tell("%F is the journal of another list, %F; left as it is", name, run.list);
  } else if (found->locked) {
    tell_live(*found);
  } else if (records_not_saved(found, not_saved) == 0 && state == JOURNAL_BAD_BLOCK) {
    tell_left_alone(name, 0, JOURNAL_DAMAGED, 0);
  } else if (found->unsaved == 0) {
    // An ended run's journal whose records FILE holds, or that holds none.
    const int removed = file_remove(name);
    if (removed == 0) file_sync_directory(name);
    if (found->reading.records > 0 && removed == 0)
      tell_about(name, "its records are all in %F already, saved by the run that ended; removed", list_name);
    else if (found->reading.records > 0)
      tell_about(name, "its records are all in %F already, saved by the run that ended; it cannot be removed: %R",
                 list_name, file_error_text(removed));
  } else if (ended_count < JOURNALS_HELD_MOST) {
    found_journal *copy = static_cast<found_journal *>(platform_alloc(sizeof *copy));
    if (copy != nullptr) {
      *copy = *found;
      ended[ended_count++] = copy;
      kept = true;
    }
  }
  if (!kept) platform_release(found->bytes);
}

// Orders the ended journals by their runs' start, the order the records
// were typed in; those of one moment as they were found.
static void order_ended() {
  for (int i = 1; i < ended_count; i++)
    for (int j = i; j > 0 && ended[j - 1]->reading.header.started > ended[j]->reading.header.started; j--) {
      found_journal *swap = ended[j];
      ended[j] = ended[j - 1];
      ended[j - 1] = swap;
    }
}

/* ===== Leftovers of saves ============================================== */

// Most leftovers looked at in one start.
const int LEFTOVERS_MOST = 16;

// The names in FILE's directory that a save's temporary file has.
struct leftovers {
  char names[LEFTOVERS_MOST][32];
  int count;
};

// Takes name when it is one that a save's temporary file has: .records-
// and six letters or digits.
static void take_leftover(void *context, const char *name, bool directory) {
  leftovers *found = static_cast<leftovers *>(context);
  static const char PREFIX[] = ".records-";
  const size_t prefix = sizeof PREFIX - 1;
  if (directory || found->count == LEFTOVERS_MOST || strncmp(name, PREFIX, prefix) != 0 ||
      strlen(name) != prefix + 6)
    return;
  for (const char *c = name + prefix; *c != '\0'; c++)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return;
  strcpy(found->names[found->count++], name);
}

// Removes the temporary files of saves beside FILE that a kill left
// between the write and the rename: a plain file of that name that holds
// bytes and that no lock holds. A save going on holds its temporary
// locked from before its first byte (file_hold_temporary) until it is
// renamed or removed, so that none of its is taken.
static void remove_save_leftovers() {
  if (list_name == nullptr) return;
  char directory[FILE_NAME_CAPACITY];
  const size_t length = path_directory_length(list_name);
  memcpy(directory, list_name, length);
  directory[length] = '\0';
  leftovers found = {};
  if (platform_list_directory(directory, take_leftover, &found) != 0) return;
  bool removed = false;
  for (int i = 0; i < found.count; i++) {
    char path[FILE_NAME_CAPACITY];
    if (length + strlen(found.names[i]) >= sizeof path) continue;
    memcpy(path, directory, length);
    strcpy(path + length, found.names[i]);
    int handle;
    if (file_open_read_plain(path, &handle) != 0) continue;
    file_identity_t held, named;
    const bool left = file_identify_handle(handle, &held) == 0 && held.regular && held.size > 0 &&
                      file_lock(handle, false) == 0 && file_identify(path, &named) == 0 && file_same(held, named);
    if (left && file_remove(path) == 0) {
      tell("%F removed: the temporary file of a save that did not finish", path);
      removed = true;
    }
    file_close(handle);
  }
  if (removed) file_sync_directory(list_name);
}

// Tells of the lists that a signal rescued beside FILE, which no start
// takes back by itself: how to add their records.
static void tell_rescued_lists() {
  if (list_name == nullptr) return;
  char places[SIDE_PLACES][FILE_NAME_CAPACITY];
  if (side_file_places(list_name, SIDE_RESCUE, places) == 0) return;
  char name[FILE_NAME_CAPACITY];
  for (unsigned n = 0; n < RESCUES_TOLD && side_file_numbered(places[0], n, name); n++) {
    file_identity_t there;
    if (file_identify(name, &there) != 0 || !there.exists || !there.regular) continue;
    tell("%F holds the list that a signal rescued from a run of records; to add the records it has that %F lacks: "
         "records-dump -u %W %W -o %W",
         name, list_name, list_name, name, list_name);
  }
}

// Reads the list saved in name into the empty list; a name that does not
// exist starts a new list. Returns false, with the reason told, when name
// cannot be read as a list (list is then still empty).
static bool read_list_file(const char *name, head_t *list) {
  // Taken before the reading: should the file change meanwhile, a save
  // finds it changed.
  list_file_note_identity();
  list_fault fault;
  const bool read = read_list(name, list, &fault);
  const bool missing = !read && fault.kind == LIST_UNREADABLE && fault.error == ENOENT;
  if (read || missing) origin_holds_list(list_file_origin(), read ? list : nullptr);
  if (read) return true;
  if (!missing) {
    message_text what;
    text_start(&what);
    describe_list_fault(&fault, &what);
    tell_about(name, "%R", what.bytes);
    text_free(&what);
  } else if (save_directory_missing(name)) {
    tell_about(name, "new list, but its directory does not exist: a save to it will fail");
  } else {
    tell_about(name, "new list, not saved yet");
  }
  file_status_t status;
  if (fault.kind != LIST_UNREADABLE && file_status(name, &status) == 0 && status.regular)
    tell("what is readable can be recovered with: records-dump --salvage %W -o NEW", name);
  return missing;
}

int16_t list_file_start(head_t *list, journal_choice choice) {
  run_list = list;
  records_in_file = list->length;
  records_aside = 0;
  saves_seen = list_file_origin_state.saves;
  rescue_prepare(list_name);
  // Every spelling of one list finds the same journals.
  if (list_name == nullptr || file_absolute_name(list_name, list_absolute, sizeof list_absolute) != 0)
    list_absolute[0] = '\0';
  journal_place_count = side_file_places(list_name, SIDE_JOURNAL, journal_places);
  held_count = 0;
  adding = -1;
  journal_failed = false;
  own_run = journal_header{};
  own_run.file_given = list_name != nullptr;
  own_run.identity = list_file_origin_state.identity;
  own_run.process = process_id();
  own_run.started = clock_now();
  process_host_name(own_run.host, sizeof own_run.host);
  snprintf(own_run.list, sizeof own_run.list, "%s", list_absolute);
  journaling = platform_input_is_terminal();
  remove_save_leftovers();
  tell_rescued_lists();

  ended_count = 0;
  for (int place = 0; place < journal_place_count; place++) {
    char name[FILE_NAME_CAPACITY];
    for (unsigned n = 0; journal_name(place, n, name); n++) look_at(name);
  }
  order_ended();
  if (ended_count > 0) offer(list, choice);
  if (choice == JOURNAL_RECOVER && ended_count == 0)
    tell("--recover: no journal of a run that ended is there for %F", list_name != nullptr ? list_name : "records");
  for (int i = 0; i < ended_count; i++) {
    platform_release(ended[i]->bytes);
    platform_release(ended[i]);
  }
  ended_count = 0;
  if (held_count > 0) {
    // Records taken back are on the disk in the journals held.
    tell_rescue(list);
  }
  return list->length;
}

int16_t list_file_open(const char *name, head_t *list, journal_choice choice) {
  list_file_take(name);
  if (name != nullptr && !read_list_file(name, list)) return -1;
  return list_file_start(list, choice);
}

// Tells once that no journal can be kept, with the error and the name of
// the journal that failed.
static void tell_journal_failed(const char *name, int error) {
  tell("journal %F: %R; records typed from now on are lost if the program is killed before a save", name,
       file_error_text(error));
  journal_failed = true;
}

// Makes this run's own journal for record, at the first place whose names
// take it. Returns 0, or the error to tell with the name in *told.
static int make_own_journal(const info_t *record, const char **told) {
  journal_writer *writer = &journals_held[held_count];
  own_run.digest = file_digest_now();
  journal_start(writer, &own_run);
  // One place's names at a time: journal_name gives at most JOURNAL_NUMBERS.
  const char *names[JOURNAL_NUMBERS];
  static char storage[JOURNAL_NUMBERS][FILE_NAME_CAPACITY];
  int error = ENAMETOOLONG;  // where no place's name fits
  *told = journal_places[0];
  for (int place = 0; place < journal_place_count; place++) {
    int count = 0;
    for (unsigned n = 0; journal_name(place, n, storage[count]); n++) names[count] = storage[count], count++;
    // The state directory is made only when the journal goes there.
    if (place > 0) {
      char directory[FILE_NAME_CAPACITY];
      const size_t length = path_directory_length(journal_places[place]);
      memcpy(directory, journal_places[place], length);
      directory[length > 0 ? length - 1 : 0] = '\0';
      const int made = file_make_directories(directory);
      if (made != 0) {
        // What is told is the last place tried, and why it failed.
        error = made;
        *told = journal_places[place];
        continue;
      }
    }
    error = journal_add(writer, record, names, count, true);
    *told = writer->name;
    if (error == 0 || writer->handle >= 0) {
      adding = held_count++;
      return error;
    }
  }
  return error;
}

void list_file_record_linked(const head_t *list, const info_t *record) {
  if (journaling && !journal_failed) {
    const char *told = nullptr;
    int error = 0;
    if (adding >= 0) {
      error = journal_add(&journals_held[adding], record, nullptr, 0, true);
      told = journals_held[adding].name;
    } else if (held_count < JOURNALS_HELD_MOST) {
      error = make_own_journal(record, &told);
    } else {
      error = EMFILE;
    }
    if (error != 0) tell_journal_failed(told != nullptr ? told : "", error);
  }
  tell_rescue(list);
}

save_result list_file_save(const char *name) {
  // Each journal is told what the save will hold before it is made, so
  // that a start after a kill between the save and the journal's removal
  // finds the records saved by the bytes of FILE, not by their look.
  if (held_count > 0 && run_list != nullptr) {
    const file_digest saving = digest_of_list(run_list);
    for (int i = 0; i < held_count; i++)
      if (journals_held[i].writable) journal_mark_save(&journals_held[i], saving);
  }
  list_origin *origin = list_file_origin();  // null without FILE
  // Set by the save at the moment its file holds the whole list, so that a
  // signal it held off finds the list saved.
  volatile sig_atomic_t *saved_mark = rescue_saved_mark();
  *saved_mark = 0;
  const save_result saved = save_list(run_list, name, origin, origin != nullptr ? 1 : 0, nullptr, saved_mark);
  const bool saved_whole = *saved_mark != 0;
  if (saved_whole) rescue_list_saved();
  if (list_file_origin_state.saves != saves_seen && run_list != nullptr) {
    // FILE holds the whole list now.
    saves_seen = list_file_origin_state.saves;
    records_in_file = run_list->length;
    records_aside = 0;
  }
  // Until a save is on the disk, name and all, the journals keep the records.
  if (!saved_whole || saved.outcome != SAVE_DONE) return saved;
  for (int i = 0; i < held_count; i++) {
    journal_writer *writer = &journals_held[i];
    if (writer->left_to > writer->left_from) {
      // The records not taken back stay, alone, to be offered again, in a
      // journal that begins from what was saved.
      writer->header.identity = list_file_origin_state.identity;
      writer->header.digest = list_file_origin_state.digest;
      const int error = journal_keep_left(writer);
      if (error != 0)
        tell("journal %F cannot be written anew: %R; its records taken back and saved are offered again at the next "
             "start",
             writer->name, file_error_text(error));
      journal_finish(writer, false);
    } else {
      journal_finish(writer, true);
    }
  }
  held_count = 0;
  adding = -1;
  journal_failed = false;  // a new journal begins with the next record
  // It begins from what was saved.
  own_run.identity = list_file_origin_state.identity;
  return saved;
}

// "standard output" or "standard error" when name is the plain file that
// that stream of the program writes to, where what follows would go into
// the list saved there (or over it); else null.
static const char *own_stream_of(const char *name) {
  file_identity_t file, stream;
  if (file_identify(name, &file) != 0 || !file.regular) return nullptr;
  if (file_identify_handle(STANDARD_OUTPUT, &stream) == 0 && file_same(file, stream)) return "standard output";
  if (file_identify_handle(STANDARD_ERROR, &stream) == 0 && file_same(file, stream)) return "standard error";
  return nullptr;
}


// True when the list file name ends with the count records of list that
// follow its first from ones, byte for byte: the command that a merge
// hint told has added them.
static bool ends_with_records(const char *name, const head_t *list, int16_t from, int16_t count) {
  head_t found = {};
  list_fault fault;
  if (!read_list(name, &found, &fault)) return false;
  bool same = found.length >= count;
  const node_t *theirs = found.first;
  for (int16_t i = 0; same && i < found.length - count; i++) theirs = theirs->next;
  const node_t *ours = list->first;
  for (int16_t i = 0; same && i < from; i++) ours = ours->next;
  for (int16_t i = 0; same && i < count; i++, theirs = theirs->next, ours = ours->next)
    same = memcmp(theirs->item, ours->item, sizeof(info_t)) == 0;
  release(&found);
  return same;
}

// Tells how to keep everything when a save to name, FILE by one of its
// names, was refused because another program changed FILE since: the
// records of this run that FILE lacks (those behind the ones it held when
// read or last saved) are put in a new file beside it, and the command
// that adds them to FILE as it is now is told; those that an earlier hint
// put aside, and its command added, are in FILE then. When FILE is gone,
// how to save the list under a new name instead.
static void tell_merge(const char *name) {
  file_identity_t now;
  if (file_identify(name, &now) == 0 && !now.exists) {
    tell("%F is gone: to keep the list, save it under a new name (s, then the name)", name);
    return;
  }
  // Records that an earlier hint put aside and that its command has added
  // are in FILE now: they go aside no more, or the next merge would add
  // them twice.
  if (records_aside > 0 && ends_with_records(name, run_list, records_in_file, records_aside))
    records_in_file = static_cast<int16_t>(records_in_file + records_aside);
  records_aside = 0;
  head_t added = {};
  if (run_list != nullptr && run_list->length > records_in_file) {
    added.first = run_list->first;
    for (int16_t i = 0; i < records_in_file; i++) added.first = added.first->next;
    added.last = run_list->last;
    added.length = static_cast<int16_t>(run_list->length - records_in_file);
  }
  if (added.length == 0) {
    tell("no record of this run is missing from %F: as it is now, it is the list to keep", name);
    return;
  }
  static save_recovery aside;  // large, so not on the stack
  save_list_aside(&added, name, ".added-XXXXXX", &aside);
  if (!aside.written) {
    tell("the records of this run cannot be put in a file of their own: %R; to keep them, save the list under a new "
         "name (s, then the name)",
         file_error_text(aside.error));
    return;
  }
  records_aside = added.length;
  tell("records of this run that %F lacks: %d, saved in %F; to add them to it as it is now: records-dump %W %W -o %W",
       name, int{added.length}, aside.name, name, aside.name, name);
}

void list_file_ending() {
  for (int i = 0; i < held_count; i++) journal_finish(&journals_held[i], false);
  held_count = 0;
  adding = -1;
}

void list_file_save_as(const char *typed) {
  const char *name = typed[0] == '\0' && list_name != nullptr ? list_name : typed;
  if (holds_illegal_character_here(name)) {
    tell("%F: a file name on Windows cannot hold %R; nothing saved", name, WINDOWS_ILLEGAL_CHARACTERS);
    return;
  }
  if (const char *stream = own_stream_of(name)) {
    tell("cannot save to %F: it is %R, which this run writes to; nothing saved", name, stream);
    return;
  }
  const save_result saved = list_file_save(name);
  if (saved.outcome == SAVE_DONE) return;
  say_save_failure(saved, name);
  if (saved.outcome == SAVE_DAMAGED) tell("the list is still here, whole: save it under another name");
  if (saved.refusal == REFUSED_CHANGED && saved.behind) {
    // The list is there whole, another program's bytes behind it.
    tell("to keep the records of both, take the sound ones into it: records-dump --salvage %W -o %W", name, name);
  } else if (saved.refusal == REFUSED_CHANGED) {
    tell_merge(name);
  }
}
