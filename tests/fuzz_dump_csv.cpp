// libFuzzer target: arbitrary bytes as CSV, imported, exported and read
// back, in memory and checked after every input.
#include <cstdio>
#include <cstdlib>

#include "dump_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string problem = check_csv_import(data, size);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
  }
  return 0;
}
