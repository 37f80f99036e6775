// The real heap: small blocks from pools, larger ones from malloc, and
// blocks given back handed out again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace {

// True when the heap passes every block to malloc, as it does under
// valgrind and AddressSanitizer so that they watch each block.
bool blocks_from_malloc() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
#ifdef RUNNING_ON_VALGRIND
  if (RUNNING_ON_VALGRIND) return true;
#endif
  return false;
}

// The alignment any object of size may need.
uintptr_t alignment_for(size_t size) {
  uintptr_t alignment = 1;
  while (alignment < alignof(max_align_t) && size % (alignment * 2) == 0) alignment *= 2;
  return alignment;
}

struct held_block {
  unsigned char *bytes;
  size_t size;
  unsigned char pattern;
};

// Sizes as the program asks for them (record, node, head) and others,
// small and large, mixed.
const size_t SIZES[] = {133, 16, 32, 8, 24, 40, 256, 257, 1000, 100000};

TEST(Heap, BlocksAreAlignedApartAndKeepTheirBytes) {
  std::vector<held_block> held;
  // Enough of the program's sizes to fill several runs of a pool.
  for (int round = 0; round < 12000; round++) {
    for (size_t size : SIZES) {
      if (size > 256 && round % 500 != 0) continue;
      auto *bytes = static_cast<unsigned char *>(platform_alloc(size));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignment_for(size), 0u) << size;
      unsigned char pattern = static_cast<unsigned char>(held.size() * 31 + 7);
      memset(bytes, pattern, size);
      held.push_back({bytes, size, pattern});
    }
  }
  // Blocks that overlapped would have overwritten each other's pattern.
  for (const held_block &block : held) {
    for (size_t i = 0; i < block.size; i++) {
      if (block.bytes[i] != block.pattern) {
        ADD_FAILURE() << "a block of " << block.size << " bytes was overwritten at byte " << i;
        break;
      }
    }
  }
  for (const held_block &block : held) platform_release(block.bytes);
  platform_release(nullptr);
}

TEST(Heap, BlocksGivenBackAreHandedOutAgain) {
  if (blocks_from_malloc()) GTEST_SKIP() << "every block comes from malloc under this tool";
  // Records and nodes of a list given back, as records-dump does per file:
  // a second list of the same size takes the same memory, so memory stays
  // flat over many lists.
  for (size_t size : {size_t{133}, size_t{16}}) {
    SCOPED_TRACE(size);
    std::set<void *> first;
    for (int i = 0; i < 20000; i++) first.insert(platform_alloc(size));
    ASSERT_EQ(first.size(), 20000u);
    for (void *block : first) platform_release(block);
    std::set<void *> second;
    for (int i = 0; i < 20000; i++) second.insert(platform_alloc(size));
    EXPECT_EQ(second, first);
    for (void *block : second) platform_release(block);
  }
}

}  // namespace
