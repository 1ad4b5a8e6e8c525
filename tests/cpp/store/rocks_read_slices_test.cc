// Sharing a batch of reads out among threads: every place read exactly once, whatever the
// size, a slice's std::bad_alloc thrown on the calling thread once every slice has ended, and
// the kept threads still serving in a child made by fork.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/rocks/read_slices.h"

namespace quarn::store::rocks {
namespace {

// How often each place of [0, total) was read.
std::vector<int> visits(std::size_t total) {
  std::vector<std::atomic<int>> counts(total);
  read_in_slices(total, [&](std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) counts[i].fetch_add(1);
  });
  std::vector<int> out;
  for (const auto& c : counts) out.push_back(c.load());
  return out;
}

TEST(ReadSlices, EveryPlaceIsReadOnceAtEverySize) {
  for (std::size_t total : {std::size_t{0}, std::size_t{1}, SLICED_READ_MIN - 1, SLICED_READ_MIN,
                            SLICED_READ_MIN + 1, KEYS_PER_THREAD * MAX_READ_THREADS - 1,
                            KEYS_PER_THREAD * MAX_READ_THREADS + 1, std::size_t{100003}}) {
    const std::vector<int> counts = visits(total);
    ASSERT_EQ(counts.size(), total);
    for (std::size_t i = 0; i < total; ++i) {
      ASSERT_EQ(counts[i], 1) << "place " << i << " of " << total;
    }
  }
}

TEST(ReadSlices, ASliceOutOfMemoryFailsTheCallAfterEverySliceHasEnded) {
  // Each slice in turn fails at once (the caller's own first, the pool's after it) while the
  // others take their time; every place is read when the call has thrown.
  constexpr std::size_t TOTAL = KEYS_PER_THREAD * MAX_READ_THREADS;
  for (std::size_t failing : {std::size_t{0}, TOTAL - 1}) {
    std::vector<std::atomic<int>> counts(TOTAL);
    EXPECT_THROW(read_in_slices(TOTAL,
                                [&](std::size_t first, std::size_t count) {
                                  if (first <= failing && failing < first + count) {
                                    for (std::size_t i = first; i < first + count; ++i) {
                                      counts[i].fetch_add(1);
                                    }
                                    throw std::bad_alloc();
                                  }
                                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                  for (std::size_t i = first; i < first + count; ++i) {
                                    counts[i].fetch_add(1);
                                  }
                                }),
                 std::bad_alloc);
    for (std::size_t i = 0; i < TOTAL; ++i) ASSERT_EQ(counts[i].load(), 1) << "place " << i;
  }
}

TEST(ReadSlices, AChildMadeByForkReadsWithThreadsOfItsOwn) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's allocator is not made safe across fork: a parent's thread that was freeing
  // at the fork leaves a lock of it held in the child, whose next allocation waits forever (a
  // child stuck in the allocator, 2 runs in 40 under load).
  GTEST_SKIP() << "fork from a threaded process under AddressSanitizer";
#endif
  visits(4096);  // the parent's threads are running
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's threads do not exist here: waiting for them would never end.
    alarm(20);
    const std::vector<int> counts = visits(4096);
    for (int c : counts) {
      if (c != 1) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quarn::store::rocks
