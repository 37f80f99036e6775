// records-dump: shows, checks, exports, selects, sorts and edits the list
// files that records saves, and makes list files from CSV and TSV.
#include <exception>
#include <new>

#include "dump_options.h"
#include "dump_run.h"
#include "message.h"
#include "platform.h"

// Parses the command line and runs it. Returns the exit status.
static int run(int argc, char **argv) {
  dump_options options;
  int status = parse_dump_options(argc, argv, &options);
  if (status < 0) status = run_dump(&options);
  free_selection(&options.selection);
  return status;
}

// No exception leaves the program: whatever throws (the standard
// containers when memory runs out, or anything else) ends here with a
// message and status 1. A list being written with -o is written in full
// before any of this can happen, and its temporary file is removed by
// the save that made it.
int main(int argc, char **argv) {
  // Before any file is opened: a stream closed at the start would give
  // its number to a file read or written.
  platform_open_closed_streams();
  message_program_set("records-dump");
  // Every output past a file size limit is told as a failed write; a
  // reader that stopped reading ends the program, as it ends cat.
  file_size_limit_fails_writes();
  platform_end_at_broken_pipe();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    tell("out of memory");
  } catch (const std::exception &fault) {
    tell("%R", fault.what());
  } catch (...) {
    tell("an unexpected fault");
  }
  return 1;
}
