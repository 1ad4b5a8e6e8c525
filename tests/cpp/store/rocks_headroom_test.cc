// The room checks before reads and writes under an address-space limit (RLIMIT_AS) count what
// the process maps against the limit and map nothing themselves: a check on one thread never
// takes the room another thread's check or allocation needs.
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/rocks/write_headroom.h"

namespace quarn::store::rocks {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// Limits the address space to what the process maps now plus `room`; false when it cannot.
bool limit_address_space(std::size_t room) {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  const bool read = statm && std::fscanf(statm, "%lu", &pages) == 1;
  if (statm) std::fclose(statm);
  rlimit limit{};
  if (!read || getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = pages * 4096 + room;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The warm-up checks for 96 MiB every thousand keys on each of its threads while requests
// read. Under a limit that leaves 110 MiB, a check that mapped what it asked about left a
// request's check of READ_MARGIN short whenever it met one (a small query after a failed scan
// raised MemoryError for as long as the warm-up read); a counted check leaves every one its room,
// and answers for the room there is.
TEST(HeadroomDeathTest, ACheckOnAnotherThreadLeavesEveryReadItsRoom) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator takes the place of malloc's arenas, and maps and "
                  "unmaps on its own";
#endif
  EXPECT_EXIT(
      {
        std::atomic<bool> ready{false};
        std::atomic<bool> limited{false};
        std::atomic<bool> done{false};
        // The system's overcommit mode is read once, by the first check: on this thread, in its
        // malloc arena, not in one the other thread's first check would make under the limit.
        (void)can_map(0);
        // Started, and its malloc arena made (its first allocation), before the limit: the room
        // is all the checks'. A thread's first call into malloc, a free too (its exit frees the
        // thread's state), makes its arena: under the limit, malloc tries a 64 MiB reservation
        // and keeps it where it falls on a 64 MiB boundary (1 in 32 at the kernel's 2 MiB
        // alignment), and the room counted at the end was short. The chunk is freed after the
        // join: the compiler drops an allocation freed at once, and with it the arena.
        void* first_chunk = nullptr;
        std::thread warm([&] {
          first_chunk = std::malloc(64);
          ready.store(true);
          while (!limited.load()) std::this_thread::yield();
          while (!done.load()) (void)can_map(96 * MIB);
        });
        while (!ready.load()) std::this_thread::yield();
        if (!limit_address_space(110 * MIB)) std::exit(2);
        limited.store(true);
        int short_reads = 0;
        for (int i = 0; i < 20'000; ++i) short_reads += can_map(READ_MARGIN) ? 0 : 1;
        done.store(true);
        warm.join();
        std::free(first_chunk);
        // Each way to fail exits with a status of its own: a read left short, then too little
        // or too much room counted at the end.
        std::exit(short_reads != 0 ? 3 : !can_map(100 * MIB) ? 4 : can_map(120 * MIB) ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// After a request ran out of memory, what it freed lies in the heap between chunks still in
// use (the blocks it read into the cache), in chunks mostly smaller than the largest piece a
// read allocates (2 MiB). With less than READ_MARGIN left to map, a check that counted only
// chunks that take such a piece found no room for any read after it; chunks that take a block
// count, and without them the check still finds too little room.
struct FreedChunks {
  const char* name;
  std::size_t chunk;  // 0: none freed
  bool room;
};

class ReadRoomDeathTest : public ::testing::TestWithParam<FreedChunks> {};

TEST_P(ReadRoomDeathTest, CountsTheFreeChunksThatTakeABlock) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator takes the place of malloc's arenas";
#endif
  const FreedChunks& freed = GetParam();
  EXPECT_EXIT(
      {
        // Chunks of a MiB from the heap, as a request's are, not mappings of their own.
        mallopt(M_MMAP_THRESHOLD, 64 * MIB);
        (void)read_headroom();  // the block cache is made before the limit
        std::vector<void*> chunks;
        std::vector<void*> pins;  // small chunks in use between them keep them apart
        for (int i = 0; freed.chunk != 0 && i < 40; ++i) {
          chunks.push_back(std::malloc(freed.chunk));
          pins.push_back(std::malloc(64));
        }
        for (void* chunk : chunks) std::free(chunk);
        if (!limit_address_space(12 * MIB)) std::exit(2);
        // Past the interval in which a thread's check that passed stands.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::exit(read_headroom() == freed.room ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Heap, ReadRoomDeathTest,
                         ::testing::Values(FreedChunks{"MiBChunks", MIB, true},
                                           FreedChunks{"NoneFreed", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::store::rocks
