// The count of the heap's free chunks that the room checks share: a count serves for a while
// after its walk (twenty times what the walk took), but what a request that ran out of memory
// freed is counted at the next check, however long the last walk took.
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "store/rocks/heap_free.h"

namespace quarn::store::rocks {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

TEST(HeapFreeDeathTest, WhatAFailedRequestFreedIsCountedAtTheNextCheck) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator takes the place of malloc's arenas";
#endif
  EXPECT_EXIT(
      {
        // Chunks of a MiB from the heap, as a request's are, not mappings of their own.
        if (::mallopt(M_MMAP_THRESHOLD, 64 * MIB) != 1) std::exit(2);
        // A heap of many small free chunks, which a walk takes tens of milliseconds over: its
        // count then serves for about a second.
        std::vector<void*> small(100000);
        std::vector<void*> pins(small.size() + 40);
        for (std::size_t i = 0; i < small.size(); ++i) {
          small[i] = std::malloc(48 + (i * 7919) % 4000);
          pins[i] = std::malloc(32);
        }
        for (void* chunk : small) std::free(chunk);
        // The request's chunks, each kept apart from the next by one still in use (larger than
        // the free ones, so that it comes from the heap's top too).
        std::vector<void*> taken(40);
        for (std::size_t i = 0; i < taken.size(); ++i) {
          taken[i] = std::malloc(MIB);
          pins[small.size() + i] = std::malloc(8192);
        }
        const std::size_t before = heap_free().blocks;
        for (void* chunk : taken) std::free(chunk);
        heap_freed();
        const std::size_t after = heap_free().blocks;
        std::exit(after >= before + 32 * MIB ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::store::rocks
