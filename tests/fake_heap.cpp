// A heap that fails on demand.
#include "fake_heap.h"

#include <cstdlib>
#include <cstring>

#include "platform.h"

static long requests;     // allocations asked for so far
static long failing_from; // first request number that fails; 0 for none

static void read_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  if (const char *value = getenv("RECORDS_FAIL_ALLOCATION")) failing_from = strtol(value, nullptr, 10);
}

void fake_heap_fail_at(long n) {
  read_environment();
  failing_from = n == 0 ? 0 : requests + n;
}

long fake_heap_requests() { return requests; }

void *platform_alloc(size_t size) {
  read_environment();
  requests++;
  if (failing_from != 0 && requests >= failing_from) return nullptr;
  // Blocks come filled with a pattern, as reused memory would, so that
  // anything left uncleared shows in the tests.
  void *block = malloc(size);
  if (block != nullptr) memset(block, 0xa5, size);
  return block;
}
