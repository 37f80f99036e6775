// records-dump's flow: reads the inputs in order and shows, counts, checks
// or writes the selected records.
#ifndef RECORDS_DUMP_RUN_H
#define RECORDS_DUMP_RUN_H

#include "dump_options.h"

// Runs the command that options describe. Returns the exit status: 0 when
// every input was sound (or --salvage took what it could) and everything
// was written, otherwise 1.
int run_dump(const dump_options *options);

#endif
