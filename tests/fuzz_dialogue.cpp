// libFuzzer target: arbitrary bytes as the whole standard input of the
// dialogue, run in memory and checked after every input.
#include <cstdio>
#include <cstdlib>

#include "dialogue_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Reads of 1, 7 and whole-input sizes cover keys and lines split across
  // reads as well as everything at hand at once.
  for (size_t chunk : {size_t{1}, size_t{7}, size + 1}) {
    std::string problem = check_dialogue(data, size, chunk);
    if (!problem.empty()) {
      fprintf(stderr, "reads of %zu bytes: %s\n", chunk, problem.c_str());
      abort();
    }
  }
  return 0;
}
