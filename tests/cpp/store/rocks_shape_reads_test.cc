// The thread that reads probe shapes whole: reads run one after the other in the order
// queued, `settle` returns once those queued have ended, and `stop` drops the queued ones,
// stops the running one through its token and leaves the reader ready for new reads.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/rocks/shape_reads.h"

namespace quarn::store::rocks {
namespace {

TEST(ShapeReads, RunInOrderAndSettleWaitsForThem) {
  ShapeReads reads;
  std::mutex mutex;
  std::vector<int> done;
  for (int i = 0; i < 5; ++i) {
    reads.post([&, i](std::stop_token) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::lock_guard lock(mutex);
      done.push_back(i);
    });
  }
  reads.settle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ShapeReads, StopEndsTheRunningReadDropsTheQueuedOnesAndLeavesRoomForNewOnes) {
  ShapeReads reads;
  std::atomic<bool> started = false, saw_stop = false, queued_ran = false;
  reads.post([&](std::stop_token stop) {
    started = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saw_stop = true;
  });
  reads.post([&](std::stop_token) { queued_ran = true; });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  reads.stop();
  EXPECT_TRUE(saw_stop);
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
