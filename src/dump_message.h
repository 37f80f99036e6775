// records-dump's messages on standard error: "records-dump: NAME: what".
#ifndef RECORDS_DUMP_MESSAGE_H
#define RECORDS_DUMP_MESSAGE_H

#include <string>

// The program's name, as messages begin.
extern const char DUMP_PROGRAM[];

// name as a message shows it (see show_name): with its control bytes
// escaped when standard error is a terminal, so that a crafted file name
// cannot drive it.
std::string shown_name(const char *name);

// Writes "records-dump: NAME: text" and a line end to standard error; an
// empty NAME is shown as ''.
void complain(const char *name, const char *text);

#endif
