// What malloc reports: the memory a heap holds free behind a chunk still in use counts as free
// room (the heap cannot give it back to the system), in chunks of the size asked for only.
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "util/malloc_report.h"

namespace quarn::util {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

using Sizes = std::array<std::size_t, 2>;
constexpr Sizes BOTH_SIZES{4 * MIB, 128 * MIB};

std::size_t free_in_chunks_of(std::size_t least) {
  std::size_t free = 0;
  main_arena_free({&least, 1}, {&free, 1});
  return free;
}

TEST(MallocReportDeathTest, FreedMemoryBehindAChunkInUseIsFreeRoom) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator takes the place of malloc's arenas";
#endif
  EXPECT_EXIT(
      {
        // Blocks from the heap (not mapped one by one), so that freeing them leaves the room
        // inside it; the last one, taken from the heap's top once the free chunks that could
        // take one are used up, keeps it from shrinking.
        if (::mallopt(M_MMAP_THRESHOLD, 32 * MIB) != 1) std::exit(2);
        std::vector<void*> blocks(65);
        const std::size_t before = free_in_chunks_of(4 * MIB);
        for (void*& block : blocks) block = std::malloc(MIB);
        // Every other block first: those are 1 MiB holes between blocks in use.
        for (std::size_t i = 0; i < 64; i += 2) std::free(blocks[i]);
        const std::size_t holes = free_in_chunks_of(4 * MIB);
        for (std::size_t i = 1; i < 64; i += 2) std::free(blocks[i]);
        ::malloc_trim(0);
        // Both sizes from one report.
        Sizes merged{};
        main_arena_free(BOTH_SIZES, merged);
        const bool counted = merged[0] >= before + 60 * MIB && holes < before + 4 * MIB &&
                             merged[1] < merged[0];
        std::free(blocks[64]);
        std::exit(counted && malloc_arenas() >= 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::util
