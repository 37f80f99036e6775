// The save of a list file: whether the list replaces the file of a name or
// is written into it, what the file keeps, and how a failure leaves it.
// The file is never lost: either it holds the whole new list, or it holds
// what it held before, or the message says plainly that it does not.
#ifndef RECORDS_LIST_SAVE_H
#define RECORDS_LIST_SAVE_H

#include <csignal>
#include <cstddef>

#include "list_layout.h"
#include "message.h"
#include "platform.h"
#include "sha256.h"

/* ===== Results ========================================================== */

// How a save ended.
enum save_outcome {
  SAVE_DONE,         // the file holds the list, on the disk
  SAVE_DONE_UNSURE,  // the file holds the list, but it may not survive a crash (error says why)
  SAVE_REFUSED,      // nothing was written (refusal says why)
  SAVE_FAILED,       // nothing was saved (error says why); the file is as it was
  SAVE_DAMAGED,      // a save into the file failed (error), and so did writing its old bytes back (restore_error)
                     // (never over what another program wrote)
};

// Why a save was refused before anything was written.
enum save_refusal {
  REFUSED_NONE,                   // not refused
  REFUSED_NO_NAME,                // the name is empty
  REFUSED_READ_ONLY,              // the file exists and may not be written
  REFUSED_READ_ONLY_FILE_SYSTEM,  // the file lies on a file system mounted read-only
  REFUSED_NO_READER,              // the file is a named pipe that no process reads
  REFUSED_BLOCK_DEVICE,           // the file is a disk or a part of one
  REFUSED_CHANGED,                // a file that was read has changed on disk since
                                  // (with SAVE_FAILED: changed while the list was written into
                                  // it, and left as the other program made it)
  REFUSED_UNREADABLE,             // it must be written in place, but its bytes cannot be read to be kept
  REFUSED_DEVICE_NAME,            // the name is one that the system keeps for a device (NUL, COM1, ...)
};

// What a save did.
struct save_result {
  save_outcome outcome;
  save_refusal refusal;  // for SAVE_REFUSED; REFUSED_CHANGED also for a save into a file changed meanwhile
  int error;             // the system's error number, for SAVE_DONE_UNSURE, SAVE_FAILED and SAVE_DAMAGED
  int restore_error;     // for SAVE_DAMAGED: why the old bytes could not be written back
  bool behind = false;   // for SAVE_FAILED with REFUSED_CHANGED: another program's bytes lie behind the list's
};

/* ===== What a save keeps to ============================================= */


// A list file as it was when it was read, so that a save replaces only
// that state of it and not one that another program left since. The
// identity is the first look (a file of another size has changed); the
// bytes, when their digest is known, are the last word, so that neither a
// change that leaves the times as they were nor a new name or mode that
// leaves the bytes as they were is taken for what it is not.
struct list_origin {
  const char *name;          // as given
  file_identity_t identity;  // what was there when it was read (exists false: nothing was)
  file_digest digest = {};   // of the bytes read or last saved
  unsigned long saves = 0;   // saves that left a list there
  // The list read from it, whose first read_count records it held; their
  // digest is made when a save first needs it, so that a start does not
  // wait for it. Null once made.
  const head *read_list = nullptr;
  int16_t read_count = 0;
};

// Notes in origin that its file held list, read whole from it (null: that
// nothing was there): a sound list file holds exactly the bytes that the
// list is written as. The list may grow behind those records, but they
// must stay as they are until the next save.
void origin_holds_list(list_origin *origin, const head *list);

// The digest of the bytes origin's file held when read or last saved,
// made now if it was left for later (unknown when its bytes were not read).
const file_digest &origin_digest(list_origin *origin);

// The digest of list written as a list file.
file_digest digest_of_list(const head *list);

// Where the list goes when a save damaged the file it was written into,
// or a list put aside.
struct save_recovery {
  bool written;                   // the list was written to a new file, called name
  int error;                      // else the system's error number of the last place tried
  char name[FILE_NAME_CAPACITY];  // the new file
};

/* ===== Saving =========================================================== */

// Writes list to the file filename, replacing it only once the new content
// is complete on disk. A file that a new one cannot stand in for (one with
// several names, one whose owner a new file cannot have, one in a directory
// that takes no new names) is written in place instead: the room for the
// list is reserved first, the old bytes are kept until the new ones are
// synced and written back when a step fails, and the signals that end the
// program wait until the file is whole. A character device or a pipe is
// written directly; a block device, a read-only file (also one that no
// permission bit lets anyone write, for root too), an empty name, a name
// that the system keeps for a device (windows_names.h) and a file that is
// one of origins (by name, by the name resolved, or by identity) and holds
// other bytes since are refused. A save that changes the file updates
// those origins. A save into a file that another program changes
// meanwhile leaves what that program wrote and fails; a step of its own
// that fails gets the file's old bytes back.
// When the file is damaged and recovery is given, the list is written to a
// new file that recovery names. saved_mark, when given, is set to 1 once
// the file holds the whole list, before any signal that the save held off
// takes effect (a rescue reads it to find the list saved); never for a
// device or a pipe, which keep no list to come back to. list is never
// changed.
save_result save_list(const head *list, const char *filename, list_origin *origins, size_t origin_count,
                      save_recovery *recovery, volatile sig_atomic_t *saved_mark = nullptr);

// Saves the program's list (header, dlist.h) to the file filename, by the
// rules of save_list: the entry point of the menu's save (records-dump
// saves lists of its own with save_list).
save_result write_list(const char *filename, list_origin *origins = nullptr, size_t origin_count = 0,
                       save_recovery *recovery = nullptr, volatile sig_atomic_t *saved_mark = nullptr);

// Writes list to a new file of mode 0600 named after filename and ending
// (its trailing XXXXXX made unique), beside filename, else in the current
// directory, else in FILE_LAST_RESORT_DIRECTORY; where tells which, or
// why none took it. For records to be kept apart from filename.
void save_list_aside(const head *list, const char *filename, const char *ending, save_recovery *where);

// Writes list as a list file to handle: its count and every record, in
// list order, in blocks of RECORDS_PER_WRITE. Returns 0 or the error of
// the first write that failed.
int write_list_records(const head *list, int handle);

// Adds to text the message for result, a result of save_list, about the
// file filename: where it was saved, or why not or not surely.
void describe_save_result(const save_result &result, const char *filename, message_text *text);

// Says that message on standard error, the name shown as messages show
// names.
void say_save_failure(const save_result &result, const char *filename);

// True when filename lies in a directory that does not exist, so that no
// save to it can work.
bool save_directory_missing(const char *filename);

#endif
