// The cancel flag is read once per CHECK_INTERVAL steps and after each tick, and its poll at most
// once per interval.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "util/cancel_flag.h"

namespace quarn::util {
namespace {

// The number of steps a check takes to answer true.
int steps_until_stop(CancelCheck& check, int limit) {
  for (int i = 1; i <= limit; ++i)
    if (check.step()) return i;
  return 0;
}

// Waits until the ticker has ticked since the call. The ticker ticks every TICK while a flag
// with a poll exists, but a loaded machine may leave its thread unscheduled for many ticks:
// a fixed sleep would not make sure of one.
void wait_for_a_tick() {
  const std::uint64_t epoch = tick_epoch.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tick_epoch.load() == epoch && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(CancelFlag::TICK / 10);
  ASSERT_NE(tick_epoch.load(), epoch) << "the ticker did not tick";
}

TEST(CancelFlag, TheFlagIsReadEveryIntervalOfSteps) {
  CancelFlag flag;
  CancelCheck check(&flag);
  EXPECT_EQ(steps_until_stop(check, 3 * CancelFlag::CHECK_INTERVAL), 0);
  flag.cancel();
  EXPECT_EQ(steps_until_stop(check, 3 * CancelFlag::CHECK_INTERVAL), CancelFlag::CHECK_INTERVAL);
  EXPECT_TRUE(check.now());
  CancelCheck none;
  EXPECT_EQ(steps_until_stop(none, 3 * CancelFlag::CHECK_INTERVAL), 0);
  EXPECT_FALSE(none.now());
}

TEST(CancelFlag, APollRunsAtMostOncePerIntervalAndCancelsForGood) {
  int polls = 0;
  bool answer = false;
  CancelFlag hourly([&] { ++polls; return answer; }, std::chrono::hours(1));
  EXPECT_FALSE(hourly.cancelled());
  EXPECT_FALSE(hourly.cancelled());
  EXPECT_EQ(polls, 1);

  CancelFlag eager([&] { ++polls; return answer; }, std::chrono::steady_clock::duration::zero());
  polls = 0;
  EXPECT_FALSE(eager.cancelled());
  answer = true;
  EXPECT_TRUE(eager.cancelled());
  answer = false;
  EXPECT_TRUE(eager.cancelled());  // set by the poll: not asked again
  EXPECT_EQ(polls, 2);
}

// While a flag with a poll exists the ticker runs: a check then reads its flag at the first step
// after each tick, however few steps were made, and the thread's current flag answers too.
TEST(CancelFlag, AFewSlowStepsCannotHideTheFlag) {
  bool answer = false;
  CancelFlag polled([&] { return answer; }, std::chrono::steady_clock::duration::zero());
  CancelCheck check(&polled);
  ASSERT_NO_FATAL_FAILURE(wait_for_a_tick());
  EXPECT_FALSE(check.step());
  EXPECT_FALSE(current_cancelled());
  {
    CurrentCancelFlag current(&polled);
    EXPECT_FALSE(current_cancelled());
    answer = true;
    ASSERT_NO_FATAL_FAILURE(wait_for_a_tick());
    EXPECT_TRUE(check.step());  // the first step after a tick
    EXPECT_TRUE(current_cancelled());
    EXPECT_TRUE(current_cancel_flag_set());
  }
  EXPECT_EQ(current_cancel_flag(), nullptr);
}

}  // namespace
}  // namespace quarn::util
