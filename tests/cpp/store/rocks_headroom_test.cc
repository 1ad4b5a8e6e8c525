// The room checks before reads and writes under an address-space limit (RLIMIT_AS) count what
// the process maps against the limit and map nothing themselves: a check on one thread never
// takes the room another thread's check or allocation needs.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
  EXPECT_EXIT(
      {
        std::atomic<bool> limited{false};
        std::atomic<bool> done{false};
        // Started, and its malloc arena made, before the limit: the room is all the checks'.
        std::thread warm([&] {
          while (!limited.load()) std::this_thread::yield();
          while (!done.load()) (void)can_map(96 * MIB);
        });
        if (!limit_address_space(110 * MIB)) std::exit(2);
        limited.store(true);
        int short_reads = 0;
        for (int i = 0; i < 20'000; ++i) short_reads += can_map(READ_MARGIN) ? 0 : 1;
        done.store(true);
        warm.join();
        std::exit(short_reads == 0 && can_map(100 * MIB) && !can_map(120 * MIB) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::store::rocks
