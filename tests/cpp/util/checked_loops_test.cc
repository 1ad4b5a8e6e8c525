// Loops that a cancel stops: the checked sort gives std::sort's order on inputs of every shape
// (the splits around a pivot, the fallback to the middle where a pivot splits badly, the ranges
// small enough for one std::sort), and both loops stop at their first step once the flag is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "util/checked_loops.h"

namespace quarn::util {
namespace {

using Triple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

TEST(CheckedLoops, TheSortGivesStdSortsOrderOnInputsOfEveryShape) {
  std::mt19937 rng(5);
  struct Case {
    const char* name;
    std::size_t size;
    std::function<Triple(std::size_t)> make;
  };
  const Case cases[] = {
      {"empty", 0, [](std::size_t) { return Triple{}; }},
      {"below one step", 1000, [&](std::size_t) { return Triple{rng(), rng(), rng()}; }},
      {"random, many steps", 300'000, [&](std::size_t) { return Triple{rng() % 5000, rng(), rng()}; }},
      {"all equal", 100'000, [](std::size_t) { return Triple{7, 7, 7}; }},
      {"two values: every pivot splits badly", 100'000,
       [&](std::size_t i) { return Triple{i % 97 == 0, 0, 0}; }},
      {"ascending", 100'000, [](std::size_t i) { return Triple{0, i, 0}; }},
      {"descending", 100'000, [](std::size_t i) { return Triple{0, 0, 1'000'000 - i}; }},
      {"organ pipe", 100'000,
       [](std::size_t i) { return Triple{static_cast<std::uint32_t>(std::min(i, 100'000 - i)), 0, 0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Triple> records(c.size);
    for (std::size_t i = 0; i < c.size; ++i) records[i] = c.make(i);
    std::vector<Triple> expected = records;
    std::sort(expected.begin(), expected.end());
    CancelCheck none;
    EXPECT_TRUE(sort_with_checks(records.begin(), records.end(), none));
    EXPECT_EQ(records, expected);
    // A comparison of its own (descending).
    EXPECT_TRUE(sort_with_checks(records.begin(), records.end(), none, std::greater<>{}));
    EXPECT_TRUE(std::equal(records.begin(), records.end(), expected.rbegin()));
  }
}

TEST(CheckedLoops, BothLoopsStopAtTheirFirstStepOnceTheFlagIsSet) {
  CancelFlag flag;
  std::vector<std::uint32_t> records(200'000);
  std::iota(records.rbegin(), records.rend(), 0u);
  std::vector<std::uint32_t> before = records;
  flag.cancel();
  // A check that has found the flag set stops each loop before its first piece.
  CancelCheck check(&flag);
  while (!check.step()) {
  }
  EXPECT_FALSE(sort_with_checks(records.begin(), records.end(), check));
  EXPECT_EQ(records, before);  // stopped before its first split
  std::size_t handed = 0;
  EXPECT_FALSE(for_each_checked(0, 1'000'000, check, [&](std::size_t) { ++handed; }));
  EXPECT_EQ(handed, 0u);

  // Unset, the loop hands out every index in order.
  CancelFlag unset;
  CancelCheck running(&unset);
  std::vector<std::size_t> seen;
  EXPECT_TRUE(for_each_checked(3, 3 + 3 * CHECKED_BLOCK + 5, running,
                               [&](std::size_t i) { seen.push_back(i); }));
  std::vector<std::size_t> expected(3 * CHECKED_BLOCK + 5);
  std::iota(expected.begin(), expected.end(), 3u);
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quarn::util
