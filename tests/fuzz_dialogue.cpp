// libFuzzer target: arbitrary bytes as the whole standard input of the
// dialogue, run in memory and checked after every input.
#include <cstdio>
#include <cstdlib>

#include "dialogue_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string problem = check_dialogue(data, size);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
  }
  return 0;
}
