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
#include "terminal_text.h"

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

// Numbers tried behind a journal's name at one place (a second records on
// the same FILE takes the next free one).
const unsigned JOURNAL_NUMBERS = 10;

static char journal_places[SIDE_PLACES][FILE_NAME_CAPACITY];  // without a number
static int journal_place_count;

// This run's journal, when input is a terminal.
static journal_writer writer;
static bool journaling;

// An ended run's journal whose records were taken back but are kept in no
// journal of this run: it goes with the next save. Empty for none.
static char recovered_journal[FILE_NAME_CAPACITY];
static file_identity_t recovered_identity;  // that file, as it was read

// The whole list was saved by the save going on.
static bool whole_list_saved;

// Puts into name the journal name number n of place; false when it is none.
static bool journal_name(int place, unsigned n, char *name) {
  return place < journal_place_count && n < JOURNAL_NUMBERS && side_file_numbered(journal_places[place], n, name);
}

/* ===== Journals of other runs =========================================== */

// A journal found at the start.
struct found_journal {
  char name[FILE_NAME_CAPACITY];
  journal_header header;
  journal_state state;
  long records;          // whole records it holds
  unsigned char *bytes;  // its content, from platform_alloc
  size_t size;
  bool locked;           // a run holds its lock: it is still going, wherever its process id points
  file_identity_t identity;  // the file read
};

static void count_record(const info_t *, void *context) { ++*static_cast<long *>(context); }

// Reads the journal called name into *found. Returns 0, or the error that
// kept it from being read (ENOENT: there is none).
static int read_journal(const char *name, found_journal *found) {
  int handle;
  int error = file_open_read_plain(name, &handle);
  if (error != 0) return error;
  strcpy(found->name, name);
  if (file_identify_handle(handle, &found->identity) != 0) found->identity = file_identity_t{};
  found->locked = file_lock(handle, false) == EAGAIN;
  const size_t capacity = JOURNAL_SIZE_MAX + 1;  // one byte more tells one too long
  found->bytes = static_cast<unsigned char *>(platform_alloc(capacity));
  found->size = 0;
  if (found->bytes == nullptr) error = ENOMEM;
  while (error == 0 && found->size < capacity) {
    size_t got;
    error = file_read(handle, found->bytes + found->size, capacity - found->size, &got);
    if (got == 0) break;
    found->size += got;
  }
  file_close(handle);
  if (error != 0) return error;
  found->records = 0;
  found->state = found->size > JOURNAL_SIZE_MAX
                     ? JOURNAL_DAMAGED
                     : journal_parse(found->bytes, found->size, &found->header, count_record, &found->records);
  return 0;
}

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

// True when the journal's run is still going: the journal's lock is held,
// which a process that ended (if only a zombie yet, or its id taken by
// another) holds no more, and this one, only just started, holds none.
// Its process id alone cannot tell: the process may be on another
// machine sharing the directory, or in a container whose ids are not
// seen from here.
static bool run_is_live(const found_journal &journal) { return journal.locked; }

// Tells of the live run of journal.
static void tell_live(const found_journal &journal) {
  char since[32];
  moment_text(journal.header.started, true, since, sizeof since);
  if (list_name != nullptr)
    say("%s is open in another records (process %lu) since %s; saving here may overwrite what it saves",
        message_name(list_name), journal.header.process, since);
  else
    say("another records (process %lu) runs in this directory since %s; its journal is %s", journal.header.process,
        since, message_name(journal.name));
}

// Tells why the file called name, found where a journal would be, is left
// alone.
static void tell_left_alone(const char *name, int error, journal_state state, unsigned version) {
  const char *shown = message_name(name);
  if (error == ELOOP)
    say("%s is a symbolic link, not a journal; left as it is", shown);
  else if (error == EISDIR)
    say("%s is a directory, not a journal; left as it is", shown);
  else if (error == EINVAL)
    say("%s is not a plain file, not a journal; left as it is", shown);
  else if (error != 0)
    say("journal %s cannot be read: %s; left as it is", shown, file_error_text(error));
  else if (state == JOURNAL_FOREIGN)
    say("%s is not a journal of records; left as it is", shown);
  else if (state == JOURNAL_OTHER_VERSION)
    say("%s is a journal of another version (%u) of records; left as it is", shown, version);
  else
    say("journal %s is damaged; left as it is", shown);
}

static void note_linked(const head_t *list, const info_t *record, bool syncing);
static void tell_journal_failed(int error);

// Where the records of a journal taken back go.
struct taking {
  head_t *list;
  long taken;
  bool out_of_room;
};

// Puts record behind list's own, as a record not saved.
static void take_record(const info_t *record, void *context) {
  taking *take = static_cast<taking *>(context);
  if (take->out_of_room || take->list->length >= LIST_CAPACITY) {
    take->out_of_room = true;
    return;
  }
  info_t *copy = static_cast<info_t *>(platform_alloc(sizeof *copy));
  if (copy == nullptr) {
    take->out_of_room = true;
    return;
  }
  *copy = *record;
  if (append(copy, take->list) == 0) {
    platform_release(copy);
    take->out_of_room = true;
    return;
  }
  take->taken++;
  note_linked(take->list, copy, false);  // synced once, when all are in
}

// Takes the records of journal back into list; the journal is removed once
// they are all in this run's own (or, off a terminal, once they are taken).
static void recover(const found_journal &journal, head_t *list) {
  journal_header run;
  taking take = {list, 0, false};
  journal_parse(journal.bytes, journal.size, &run, take_record, &take);
  say("records taken back from %s: %ld; they are not saved yet", message_name(journal.name), take.taken);
  if (take.out_of_room) {
    say("not every record of %s could be taken back (the list is full or memory ran out); it is kept",
        message_name(journal.name));
    return;
  }
  // Until they are in this run's journal, on the disk, or saved, the old
  // one keeps them.
  bool kept_here = journaling && !writer.failed && writer.handle >= 0;
  if (kept_here) {
    const int error = journal_sync(&writer);
    if (error != 0) tell_journal_failed(error);
    kept_here = error == 0;
  }
  if (!kept_here) {
    if (take.taken > 0) {
      strcpy(recovered_journal, journal.name);
      recovered_identity = journal.identity;
    }
    return;
  }
  const int error = file_remove(journal.name);
  if (error != 0) {
    say("%s cannot be removed: %s; its records are offered again at the next start", message_name(journal.name),
        file_error_text(error));
    return;
  }
  file_sync_directory(journal.name);
}

// Where the comparison of a journal's records with the list's last ones
// stands.
struct tail_check {
  const node_t *node;  // the list's record to compare with the journal's next
  bool same;           // every one so far is the same
};

static void compare_record(const info_t *record, void *context) {
  tail_check *check = static_cast<tail_check *>(context);
  if (!check->same || check->node == nullptr) {
    check->same = false;
    return;
  }
  check->same = memcmp(record, check->node->item, sizeof *record) == 0;
  check->node = check->node->next;
}

// True when the records of journal are, byte for byte, the last ones of
// list as read from FILE: the run that ended saved them (it was killed
// between the save and the removal of its journal).
static bool saved_already(const found_journal &journal, const head_t *list) {
  if (journal.records > list->length) return false;
  const node_t *node = list->first;
  for (long skip = list->length - journal.records; skip > 0; skip--) node = node->next;
  tail_check check = {node, true};
  journal_header run;
  journal_parse(journal.bytes, journal.size, &run, compare_record, &check);
  return check.same && check.node == nullptr;
}

// Offers the records of the ended run's journal back, as choice says.
static void offer(const found_journal &journal, head_t *list, journal_choice choice) {
  char from[32];
  moment_text(journal.header.started, false, from, sizeof from);
  const bool changed = list_name != nullptr && journal.header.file_given &&
                       !file_unchanged(journal.header.identity, list_file_origin_state.identity);
  const bool asking = choice == JOURNAL_ASK && platform_input_is_terminal();
  if (changed && saved_already(journal, list)) {
    const int error = file_remove(journal.name);
    if (error == 0)
      say_about(journal.name, "its records are all in %s already, saved by the run that ended; removed",
                message_name(list_name));
    else
      say_about(journal.name,
                "its records are all in %s already, saved by the run that ended; it cannot be removed: %s",
                message_name(list_name), file_error_text(error));
    return;
  }
  if (choice == JOURNAL_ASK && !asking) {
    // Off a terminal, one line, and the dialogue as without a journal.
    if (list_name == nullptr)
      say("%s holds records not saved by a run of records that ended (started %s): %ld; take them back with: "
          "records --recover",
          message_name(journal.name), from, journal.records);
    else if (!changed)
      say("%s holds records not saved by a run of records that ended (started %s): %ld; take them back with: "
          "records --recover %s",
          message_name(journal.name), from, journal.records, shell_word(list_name));
    else
      say("%s holds records not saved by a run of records that ended (started %s): %ld, and %s has changed on disk "
          "since; take them back with: records --recover %s",
          message_name(journal.name), from, journal.records, message_name(list_name), shell_word(list_name));
    return;
  }
  say("%s holds records not saved by a run of records that ended (started %s): %ld", message_name(journal.name), from,
      journal.records);
  if (changed)
    say("%s has changed on disk since that run read it: they go behind its records as they are now",
        message_name(list_name));
  if (!asking) {
    recover(journal, list);
    return;
  }
  const int key = say_question(console_key, "r takes them back, d drops them, any other key leaves them for later: ");
  if (key == 'r') {
    recover(journal, list);
  } else if (key == 'd') {
    const int error = file_remove(journal.name);
    if (error == 0)
      say("%s removed", message_name(journal.name));
    else
      say("%s cannot be removed: %s; left as it is", message_name(journal.name), file_error_text(error));
  } else {
    say("%s is left as it is", message_name(journal.name));
  }
}

/* ===== The moments ====================================================== */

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
      say("%s removed: the temporary file of a save that did not finish", message_name(path));
      removed = true;
    }
    file_close(handle);
  }
  if (removed) file_sync_directory(list_name);
}

void list_file_start(head_t *list, journal_choice choice) {
  run_list = list;
  records_in_file = list->length;
  records_aside = 0;
  saves_seen = list_file_origin_state.saves;
  rescue_prepare(list_name);
  journal_place_count = side_file_places(list_name, SIDE_JOURNAL, journal_places);
  journal_header run = {};
  run.file_given = list_name != nullptr;
  run.identity = list_file_origin_state.identity;
  run.process = process_id();
  run.started = clock_now();
  process_host_name(run.host, sizeof run.host);
  journal_start(&writer, &run);
  journaling = platform_input_is_terminal();
  recovered_journal[0] = '\0';
  whole_list_saved = false;
  remove_save_leftovers();

  bool offered = false;
  for (int place = 0; place < journal_place_count; place++) {
    char name[FILE_NAME_CAPACITY];
    for (unsigned n = 0; journal_name(place, n, name); n++) {
      found_journal found = {};
      const int error = read_journal(name, &found);
      // Nothing there, a place this user may not look into, or a name too
      // long for any file to have.
      if (error == ENOENT || error == ENOTDIR || error == EACCES || error == ENAMETOOLONG) {
        platform_release(found.bytes);
        continue;
      }
      const bool readable = error == 0 && (found.state == JOURNAL_WHOLE || found.state == JOURNAL_TORN);
      if (readable && found.header.file_given != run.file_given) {
        // A run on a FILE called "records" and one without FILE name their
        // journals alike: neither takes the other's.
      } else if (!readable) {
        tell_left_alone(name, error, found.state, journal_version(found.bytes, found.size));
      } else if (run_is_live(found)) {
        tell_live(found);
      } else if (found.records == 0) {
        file_remove(name);  // an ended run's journal with no whole record: nothing to offer
      } else if (!offered) {
        offered = true;
        offer(found, list, choice);
      }
      platform_release(found.bytes);
    }
  }
  if (choice == JOURNAL_RECOVER && !offered)
    say("--recover: no journal of a run that ended is there for %s",
        message_name(list_name != nullptr ? list_name : "records"));
}

// Tells once that no journal can be kept, with the error of the last name
// tried.
static void tell_journal_failed(int error) {
  say("journal %s: %s; records typed from now on are lost if the program is killed before a save",
      message_name(writer.name), file_error_text(error));
  writer.failed = true;
}

// Takes note that record was linked into list: the rescue sees it, and
// it goes into the journal, synced with syncing set.
static void note_linked(const head_t *list, const info_t *record, bool syncing) {
  rescue_list_changed(list);
  if (!journaling || writer.failed) return;
  if (writer.handle >= 0) {
    const int error = journal_add(&writer, record, nullptr, 0, syncing);
    if (error != 0) tell_journal_failed(error);
    return;
  }
  // One place's names at a time: journal_name gives at most JOURNAL_NUMBERS.
  const char *names[JOURNAL_NUMBERS];
  static char storage[JOURNAL_NUMBERS][FILE_NAME_CAPACITY];
  int error = ENAMETOOLONG;  // where no place's name fits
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
        static_assert(sizeof writer.name == sizeof journal_places[place], "a place fits the name of a journal");
        memcpy(writer.name, journal_places[place], sizeof writer.name);
        continue;
      }
    }
    error = journal_add(&writer, record, names, count, syncing);
    if (error == 0) return;
    if (writer.handle >= 0) break;  // made, but a write failed: it is not tried elsewhere
  }
  tell_journal_failed(error);
}

void list_file_record_linked(const head_t *list, const info_t *record) { note_linked(list, record, true); }

void list_file_saved() {
  rescue_list_saved();
  whole_list_saved = true;
}

void list_file_save_ended(bool durable) {
  const bool saved = whole_list_saved;
  whole_list_saved = false;
  if (list_file_origin_state.saves != saves_seen && run_list != nullptr) {
    // FILE holds the whole list now.
    saves_seen = list_file_origin_state.saves;
    records_in_file = run_list->length;
    records_aside = 0;
  }
  if (!saved || !durable) return;  // until a save is on the disk, the journal keeps the records
  journal_finish(&writer, true);
  writer.failed = false;  // a new journal begins with the next record
  if (recovered_journal[0] != '\0') {
    // Unless the save itself put the list at its name.
    file_identity_t now;
    if (file_identify(recovered_journal, &now) == 0 && file_same(now, recovered_identity)) {
      file_remove(recovered_journal);
      file_sync_directory(recovered_journal);
    }
    recovered_journal[0] = '\0';
  }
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

void list_file_tell_merge(const char *name) {
  file_identity_t now;
  if (file_identify(name, &now) == 0 && !now.exists) {
    say("%s is gone: to keep the list, save it under a new name (s, then the name)", message_name(name));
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
    say("no record of this run is missing from %s: as it is now, it is the list to keep", message_name(name));
    return;
  }
  static save_recovery aside;  // large, so not on the stack
  save_list_aside(&added, name, ".added-XXXXXX", &aside);
  if (!aside.written) {
    say("the records of this run cannot be put in a file of their own: %s; to keep them, save the list under a new "
        "name (s, then the name)",
        file_error_text(aside.error));
    return;
  }
  records_aside = added.length;
  static char file_word[SHELL_WORD_CAPACITY], aside_word[SHELL_WORD_CAPACITY];
  snprintf(file_word, sizeof file_word, "%s", shell_word(name));
  snprintf(aside_word, sizeof aside_word, "%s", shell_word(aside.name));
  say("records of this run that %s lacks: %d, saved in %s; to add them to it as it is now: records-dump %s %s -o %s",
      message_name(name), added.length, message_name(aside.name), file_word, aside_word, file_word);
}

void list_file_ending() { journal_finish(&writer, false); }
