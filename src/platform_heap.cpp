// The heap on a POSIX system.
//
// The program obtains two small blocks per record, the record and its
// node, and keeps them until it ends. From malloc each would carry a
// header and be rounded up, a third more memory than the records' own
// bytes. So small blocks are carved from large runs of memory, packed at
// their own size with one pool per size; a block given back goes onto its
// pool's free list and is handed out again. Other blocks come from malloc.
// Under valgrind and AddressSanitizer every block comes from malloc, so
// that those tools watch each block on its own.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_UNDER_SANITIZER 1
#endif
#endif
#ifndef HEAP_UNDER_SANITIZER
#define HEAP_UNDER_SANITIZER 0
#endif

/* ===== Pools ============================================================ */

// Sizes that pools serve: a block must hold the link of a free list.
const size_t POOLED_MIN = sizeof(void *);
const size_t POOLED_MAX = 256;
// Distinct sizes with a pool; the program needs three.
const int POOLS = 8;
// Bytes per run; pages of it count only once they are used.
const size_t RUN_SIZE = size_t{1} << 20;
// Runs that can be told apart on release: 4 GiB of small blocks.
const size_t RUNS_MAX = 4096;
// A pool's memory is backed in steps ahead of its use, one call in place
// of a page fault per page; the steps grow from one page to this, so a
// pool that holds few blocks does not hold much more memory than they need.
const size_t POPULATE_STEP_MAX = size_t{16} << 10;
const size_t PAGE = 4096;

// The blocks of one size.
struct block_pool {
  size_t size;        // bytes per block; 0 while the pool is unused
  char *free_blocks;  // blocks given back, each holding the next one's address
  char *next;         // the first block of the current run never handed out
  char *end;          // end of the current run
  char *populated;    // end of the part of the current run backed by memory
  size_t step;        // bytes backed in the last step; 0 before the first
};

// A run of memory carved into blocks of one pool.
struct heap_run {
  char *start;        // its first byte
  block_pool *owner;  // the pool its blocks belong to
};

static block_pool pools[POOLS];
static heap_run runs[RUNS_MAX];
static size_t run_count;

// True when small blocks come from pools: not under a tool that must see
// every block on its own.
static bool pooling() {
  static const bool pooled = !HEAP_UNDER_SANITIZER && !RUNNING_ON_VALGRIND;
  return pooled;
}

// The pool for blocks of size, taking an unused one for a new size; null
// when every pool serves another size.
static block_pool *pool_for(size_t size) {
  for (block_pool &pool : pools) {
    if (pool.size == size) return &pool;
    if (pool.size == 0) {
      pool.size = size;
      return &pool;
    }
  }
  return nullptr;
}

// Gives pool a new run. Returns false when no run can be obtained.
static bool add_run(block_pool *pool) {
  if (run_count == RUNS_MAX) return false;
  void *memory = mmap(nullptr, RUN_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  char *start = static_cast<char *>(memory);
  runs[run_count++] = heap_run{start, pool};
  pool->next = start;
  pool->populated = start;
  // Blocks lie at multiples of their size from the page-aligned start, so
  // each is aligned as any object of that size needs.
  pool->end = start + RUN_SIZE / pool->size * pool->size;
  return true;
}

// Backs the next step of pool's current run by memory.
static void populate(block_pool *pool) {
  pool->step = pool->step == 0 ? PAGE : pool->step < POPULATE_STEP_MAX ? 2 * pool->step : POPULATE_STEP_MAX;
  size_t length = pool->step;
  if (length > static_cast<size_t>(pool->end - pool->populated)) length = static_cast<size_t>(pool->end - pool->populated);
  // Where the system cannot (Linux can, since 5.14), its pages come by
  // page faults as they are used.
#ifdef MADV_POPULATE_WRITE
  const bool backed = madvise(pool->populated, length, MADV_POPULATE_WRITE) == 0;
#else
  const bool backed = false;
#endif
  if (!backed) {
    pool->populated = pool->end;
    return;
  }
  pool->populated += length;
}

// A block of pool: one given back, else the next one never handed out.
// Returns null when no run can be obtained.
static void *take_block(block_pool *pool) {
  if (char *block = pool->free_blocks) {
    memcpy(&pool->free_blocks, block, sizeof pool->free_blocks);  // blocks need not be aligned for it
    return block;
  }
  if (pool->next == pool->end && !add_run(pool)) return nullptr;
  char *block = pool->next;
  pool->next += pool->size;
  if (pool->next > pool->populated) populate(pool);
  return block;
}

// The pool whose run holds block, or null for a block from malloc.
static block_pool *owner_of(const void *block) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  for (size_t i = run_count; i-- > 0;) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(runs[i].start);
    if (address >= start && address - start < RUN_SIZE) return runs[i].owner;
  }
  return nullptr;
}

/* ===== The heap ========================================================= */

void *platform_alloc(size_t size) {
  if (pooling() && size >= POOLED_MIN && size <= POOLED_MAX) {
    if (block_pool *pool = pool_for(size)) {
      if (void *block = take_block(pool)) return block;
    }
  }
  return malloc(size);
}

void platform_release(void *block) {
  if (block == nullptr) return;
  if (block_pool *pool = owner_of(block)) {
    memcpy(block, &pool->free_blocks, sizeof pool->free_blocks);
    pool->free_blocks = static_cast<char *>(block);
    return;
  }
  free(block);
}
