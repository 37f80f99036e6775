// The rescue of a list that holds records not yet saved, when a signal
// (a closed terminal, a shutdown, Ctrl-C) ends the program: the whole list
// is written to a new file whose name is told on standard error.
#ifndef RECORDS_RESCUE_H
#define RECORDS_RESCUE_H

#include <csignal>

#include "list_layout.h"

// Names the files to try for the list opened from list_name (null for
// none): list_name.save beside it, else records.save in the current
// directory, else in the home directory; each as NAME.save.1, NAME.save.2
// and so on when the name is taken. Makes the platform's handlers of
// SIGHUP, SIGTERM and SIGINT write the rescue file before they end the
// program, while rescue_list_changed has been called since the last
// rescue_list_saved.
void rescue_prepare(const char *list_name);

// Takes note that list holds a record that is not saved; call it right
// after the record is linked. Until the next call, a rescue writes the
// list as it is now: a signal that comes while a record is being linked
// finds the list as it was before, whole. journal, when not null, names a
// journal on the disk that holds records not saved: with all set every
// one of them, so that a rescue, while that file is still there under
// that name, writes nothing and tells of it; else some of them, told
// should no rescue file be made.
void rescue_list_changed(const head_t *list, const char *journal, bool all);

// Takes note that every record of the list is saved in a file.
void rescue_list_saved();

// The mark that a save sets (save_list's saved_mark) at the moment its
// file holds the whole list, while the signals that end the program are
// held: a rescue then finds nothing to write. Cleared by the next
// rescue_list_changed or rescue_list_saved.
volatile sig_atomic_t *rescue_saved_mark();

// Writes the rescue file now, if there is anything to rescue; what the
// signal handlers call. Returns the rescue file's name, or null when
// nothing was written (nothing to rescue, or no file could be made).
const char *rescue_write();

#endif
