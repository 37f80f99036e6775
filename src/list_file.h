// The list's file for one run: FILE's name and its identity as read, the
// files kept beside it (the rescue file and the journal) with the rule
// that names them, and the moments that matter to them: a record linked,
// a save of the whole list done, the program ending.
#ifndef RECORDS_LIST_FILE_H
#define RECORDS_LIST_FILE_H

#include <cstddef>

#include "dlist.h"
#include "list_save.h"
#include "side_files.h"

/* ===== FILE ============================================================= */

// Takes name (null for none) as the run's FILE.
void list_file_take(const char *name);

// The run's FILE, or null.
const char *list_file_name();

// FILE as it was read or last saved, for a save that must replace only
// that state of it; null without FILE.
list_origin *list_file_origin();

// Takes FILE's identity as it is now; call it before FILE is read, so that
// a change made meanwhile is found by the save.
void list_file_note_identity();

/* ===== The moments ====================================================== */

// What the start does with an ended run's journal.
enum journal_choice {
  JOURNAL_ASK,      // on a terminal ask, else tell how to take it back
  JOURNAL_RECOVER,  // take its records back without asking (--recover)
};

// Readies the files beside FILE once FILE is read into list: the rescue
// and, when input is a terminal, this run's journal. First looks for the
// journals of other runs: tells of one that is live, and offers back (or
// with choice JOURNAL_RECOVER takes back) the records of those that
// ended, putting them behind list's own. Returns how many records list
// holds then: the next record typed goes behind them.
int16_t list_file_start(head_t *list, journal_choice choice);

// Opens name (null for none) as the run's FILE: reads its list into the
// empty list (a name where nothing is starts a new one), then readies the
// files beside it as list_file_start does. Returns what list_file_start
// returns, or -1 when FILE cannot be read as a list (told; list is still
// empty).
int16_t list_file_open(const char *name, head_t *list, journal_choice choice);

// Takes note that record was just linked into list and is not saved: the
// rescue sees the list with it, and it is in the journal, on the disk,
// before this returns.
void list_file_record_linked(const head_t *list, const info_t *record);

// Saves the run's list (the one list_file_start was given) to name, FILE
// or another, as save_list does; each journal held is told first what the save will
// hold, and once the whole list is on the disk, name and all, they go
// (the records of an ended run's that found no room in the list stay in
// it), and the next record begins a new one. A signal that the save held
// off finds the list saved.
save_result list_file_save(const char *name);

// Saves the run's list, as the menu's save does, to typed: FILE when it is
// empty and there is one. Refuses a name that Windows takes no file by,
// and the file of this run's own standard output or error; tells what
// came of a save that did not finish, and how to keep everything when
// another program changed FILE since.
void list_file_save_as(const char *typed);

// Takes note that the program ends: a journal with records not saved is
// kept for the next start.
void list_file_ending();

#endif
