// A heap that fails on demand.
#include "fake_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

static long requests;     // allocations asked for so far
static long failing;      // the request number that fails; 0 for none

// Writes the number of allocations asked for to the file named by
// RECORDS_ALLOCATION_LOG, when the program ends.
static void write_log() {
  const char *path = getenv("RECORDS_ALLOCATION_LOG");
  if (path == nullptr) return;
  if (FILE *log = fopen(path, "w")) {
    fprintf(log, "%ld\n", requests);
    fclose(log);
  }
}

static void read_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  if (const char *value = getenv("RECORDS_FAIL_ALLOCATION")) failing = strtol(value, nullptr, 10);
  atexit(write_log);
}

void fake_heap_fail_at(long n) {
  read_environment();
  failing = n == 0 ? 0 : requests + n;
}

long fake_heap_requests() { return requests; }

void *platform_alloc(size_t size) {
  read_environment();
  requests++;
  if (requests == failing) return nullptr;
  // Blocks come filled with a pattern, as reused memory would, so that
  // anything left uncleared shows in the tests.
  void *block = malloc(size);
  if (block != nullptr) memset(block, 0xa5, size);
  return block;
}

void platform_release(void *block) { free(block); }
