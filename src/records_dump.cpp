// records-dump: shows, checks, exports, selects, sorts and edits the list
// files that records saves, and makes list files from CSV.
#include <cstdio>
#include <new>

#include "dump_message.h"
#include "dump_options.h"
#include "dump_run.h"

int main(int argc, char **argv) {
  try {
    dump_options options;
    int status = parse_dump_options(argc, argv, &options);
    if (status < 0) status = run_dump(&options);
    free_selection(&options.selection);
    return status;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "%s: out of memory\n", DUMP_PROGRAM);
    return 1;
  }
}
