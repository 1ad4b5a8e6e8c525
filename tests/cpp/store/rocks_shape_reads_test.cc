// The threads that read probe shapes whole: reads run side by side up to a bound, `settle`
// returns once those queued have ended, and `stop` drops the queued ones, stops the running
// one through its token and leaves the reader ready for new reads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/rocks/shape_reads.h"

namespace quarn::store::rocks {
namespace {

TEST(ShapeReads, ReadsRunSideBySideUpToTheThreadsAndSettleWaitsForThem) {
  ShapeReads reads;
  std::mutex mutex;
  std::vector<int> done;
  std::atomic<int> inside = 0, most = 0;
  std::atomic<bool> met = true;
  const int count = 2 * static_cast<int>(ShapeReads::THREADS) + 1;
  for (int i = 0; i < count; ++i) {
    reads.post([&, i](std::stop_token) {
      const int now = ++inside;
      for (int seen = most; seen < now && !most.compare_exchange_weak(seen, now);) {
      }
      if (i < 2) {
        // The first two meet: a small read is not held up behind a long one.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (most < 2 && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (most < 2) met = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --inside;
      std::lock_guard lock(mutex);
      done.push_back(i);
    });
  }
  reads.settle();
  EXPECT_TRUE(met);
  EXPECT_LE(most, static_cast<int>(ShapeReads::THREADS));
  std::lock_guard lock(mutex);
  std::sort(done.begin(), done.end());
  std::vector<int> all(count);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(done, all);
}

TEST(ShapeReads, StopEndsTheRunningReadsDropsTheQueuedOnesAndLeavesRoomForNewOnes) {
  ShapeReads reads;
  std::atomic<int> started = 0, saw_stop = 0;
  std::atomic<bool> queued_ran = false;
  // Every thread busy with a read that ends only when stopped, and one more read queued.
  for (std::size_t i = 0; i < ShapeReads::THREADS; ++i) {
    reads.post([&](std::stop_token stop) {
      ++started;
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++saw_stop;
    });
  }
  while (started < static_cast<int>(ShapeReads::THREADS)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reads.post([&](std::stop_token) { queued_ran = true; });
  reads.stop();
  EXPECT_EQ(saw_stop, static_cast<int>(ShapeReads::THREADS));
  reads.settle();
  EXPECT_FALSE(queued_ran);
  // A stopped reader takes reads again, on a new thread.
  std::atomic<bool> later_ran = false;
  reads.post([&](std::stop_token) { later_ran = true; });
  reads.settle();
  EXPECT_TRUE(later_ran);
  EXPECT_FALSE(queued_ran);
}

TEST(ShapeReads, TheDestructorStopsAReadThatWouldNotEndByItself) {
  std::atomic<bool> started = false, saw_stop = false;
  {
    ShapeReads reads;
    reads.post([&](std::stop_token stop) {
      started = true;
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(saw_stop);
}

}  // namespace
}  // namespace quarn::store::rocks
