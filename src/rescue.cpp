// The rescue of a list not saved. Everything from rescue_write down runs
// inside a signal handler: it makes async-signal-safe calls only (no
// stdio, no heap, no locale) and reads only what was set up before.
#include "rescue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "list_save.h"
#include "message.h"
#include "platform.h"
#include "side_files.h"

/* ===== State ============================================================ */

static char places[SIDE_PLACES][FILE_NAME_CAPACITY];  // the names to try, without a number
static int place_count;                                // how many of places are set

// The list as it stood when a record was last linked: its first node and
// its length. Of the two, one is in force while the other is filled, so a
// signal finds one whole, never one half written; and a later link
// changes nothing that such a view walks through (a record goes in front
// of its first node or behind its last).
struct list_view {
  const node_t *first;
  int16_t length;
};
static list_view views[2];
static volatile sig_atomic_t view_in_force;  // the index of the view a rescue writes
static volatile sig_atomic_t unsaved;        // the list holds records not saved since the last save

/* ===== Setting up ======================================================= */

// Called by the handlers of the signals that end the program.
static void rescue_on_signal() { rescue_write(); }

void rescue_prepare(const char *list_name) {
  views[view_in_force] = list_view{nullptr, 0};
  unsaved = 0;
  place_count = side_file_places(list_name, SIDE_RESCUE, places);
  platform_error_is_terminal();  // found out here, not first inside a handler
  platform_set_rescue(rescue_on_signal);
}

// The journal that holds records not saved, or "": all of them with
// all_journaled set, else some.
static char journal_name[FILE_NAME_CAPACITY];
static volatile sig_atomic_t all_journaled;
static file_identity_t journal_identity;  // that file, as it was when told

// Set by a save once its file holds the whole list.
static volatile sig_atomic_t saved_mark;

volatile sig_atomic_t *rescue_saved_mark() { return &saved_mark; }

void rescue_list_changed(const head_t *list, const char *journal, bool all) {
  all_journaled = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (journal != nullptr && strcmp(journal, journal_name) != 0)
    snprintf(journal_name, sizeof journal_name, "%s", journal);
  const sig_atomic_t next = 1 - view_in_force;
  views[next] = list_view{list->first, list->length};
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the view is whole before it is in force
  view_in_force = next;
  saved_mark = 0;
  unsaved = 1;
  all_journaled = journal != nullptr && all && file_identify(journal, &journal_identity) == 0 &&
                          journal_identity.exists
                      ? 1
                      : 0;
}

void rescue_list_saved() {
  unsaved = 0;
  saved_mark = 0;
  all_journaled = 0;
  journal_name[0] = '\0';
}

/* ===== Writing ========================================================== */

// Writes the list as the view in force shows it to handle. Returns 0 or
// the error of the first write that failed.
static int write_rescued_list(int handle) {
  const list_view view = views[view_in_force];
  const head_t list = {view.length, const_cast<node_t *>(view.first), nullptr, nullptr};  // only read
  return write_list_records(&list, handle);
}

// Makes the file name, which must not exist, and writes the list to it,
// synced to disk. Returns 0 or the system's error number (EEXIST: the name
// is taken); a file that could not be written whole is removed again.
static int write_rescue_file(const char *name) {
  int handle;
  int error = file_create_exclusive(name, FILE_MODE_OWNER_ONLY, &handle);
  if (error != 0) return error;
  error = write_rescued_list(handle);
  if (error == 0) error = file_sync(handle);
  int close_error = file_close(handle);
  if (error == 0) error = close_error;
  if (error != 0) {
    file_remove(name);
    return error;
  }
  file_sync_directory(name);  // the file is whole; this only makes its name durable
  return 0;
}

// What the rescue tells, ready before any signal: the file it wrote (the
// name where %s stands), or that none could be made.
static const char RESCUED[] = "the list with its records not saved is in '%s'";
static const char NOT_RESCUED[] = "no file could be made for the records not saved; they are lost";
static const char IN_JOURNAL[] = "the records not saved are in the journal '%s': the next start offers them back";
static const char PARTLY_IN_JOURNAL[] =
    "no file could be made for the records not saved; those that the journal '%s' holds are offered back at the "
    "next start, the others are lost";

const char *rescue_write() {
  static char name[FILE_NAME_CAPACITY];
  if (!unsaved || saved_mark) return nullptr;
  // On a terminal the signal may come in the middle of a typed answer: what
  // is told begins a line of its own.
  if (platform_error_is_terminal()) platform_write_error("\n", 1);
  // No second copy of what a journal holds already, while it is there.
  file_identity_t named;
  if (all_journaled && file_identify(journal_name, &named) == 0 && named.exists && file_same(journal_identity, named)) {
    say_from_signal_handler(IN_JOURNAL, journal_name);
    return nullptr;
  }
  for (int place = 0; place < place_count; place++) {
    for (unsigned n = 0; n < RESCUE_NUMBERS && side_file_numbered(places[place], n, name); n++) {
      const int error = write_rescue_file(name);
      if (error == EEXIST) continue;
      if (error != 0) break;  // the next place
      unsaved = 0;
      say_from_signal_handler(RESCUED, name);
      return name;
    }
  }
  if (journal_name[0] != '\0')
    say_from_signal_handler(PARTLY_IN_JOURNAL, journal_name);
  else
    say_from_signal_handler(NOT_RESCUED, nullptr);
  return nullptr;
}
