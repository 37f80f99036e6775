// libFuzzer target: arbitrary bytes as a list file, its records written in
// every format, in memory and checked after every input.
#include <cstdio>
#include <cstdlib>

#include "dump_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string problem = check_list_formats(data, size);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
  }
  return 0;
}
