// The rule that names the files kept beside a list's FILE: the rescue
// file and the journal. The list's file (list_file.h) and the rescue take
// their names from here.
#ifndef RECORDS_SIDE_FILES_H
#define RECORDS_SIDE_FILES_H

#include "platform.h"

// Which file kept beside FILE.
enum side_file {
  SIDE_RESCUE,   // the rescue file, written when a signal ends the program
  SIDE_JOURNAL,  // the journal of the records typed and not saved
};

// Most places a side file is looked for.
const int SIDE_PLACES = 3;

// Numbers tried behind a journal's name at one place (a second records on
// the same FILE takes the next free one), and behind a rescue file's.
const unsigned JOURNAL_NUMBERS = 10;
const unsigned RESCUE_NUMBERS = 1000;

// Rescue files beside FILE that a start tells of, at most.
const unsigned RESCUES_TOLD = 10;

// Puts into places the names to try for kind, in order, without a number
// behind them, and returns how many: for the rescue, FILE.save, then
// records.save in the current directory, then in the home directory; for
// the journal, FILE.journal (records.journal in the current directory
// without FILE), then in the state directory a name that holds the
// absolute path of that one, its separators, : and % written as %XX (one
// form for both separators on Windows), and, where that is longer than a
// file system takes in one name, a digest of it and its end. Names that
// would not fit are left out.
int side_file_places(const char *list_name, side_file kind, char places[SIDE_PLACES][FILE_NAME_CAPACITY]);

// Puts into name (FILE_NAME_CAPACITY bytes) place with the number n behind
// it ("x.save.2"), or place alone for 0. Returns false when it would not
// fit. Safe inside a signal handler.
bool side_file_numbered(const char *place, unsigned n, char *name);

#endif
