// libFuzzer target: arbitrary bytes read as a journal, checked after every
// input.
#include <cstdio>
#include <cstdlib>

#include "journal_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string problem = check_journal(data, size);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
  }
  return 0;
}
