#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "util/radix_sort.h"

namespace quarn::util {
namespace {

using Record = std::pair<std::uint64_t, std::size_t>;  // key, place in the input

// The stable comparison sort the radix sort must agree with, record for record.
std::vector<Record> by_stable_sort(std::vector<Record> records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.first < b.first; });
  return records;
}

TEST(RadixSort, AgreesWithAStableSortOnKeysOfEveryShape) {
  std::mt19937_64 rng(11);
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t high;  // bits every key shares (a term kind's tag)
    std::uint64_t mask;  // bits in which keys may differ
  };
  const Case cases[] = {
      {"empty", 0, 0, ~0ull},
      {"one", 1, 0, ~0ull},
      {"all equal", 500, 7ull << 60, 0},
      {"few distinct, many repeats", 5000, 1ull << 60, 0x7},
      {"ids of one kind", 70000, 1ull << 60, (1ull << 20) - 1},
      {"ids of a larger store: two passes of twelve bits", 70000, 1ull << 60, (1ull << 24) - 1},
      {"thirteen bits: two uneven digits", 9000, 0, (1ull << 13) - 1},
      {"differing bits not at the bottom", 3000, 0, 0xff0ull << 20},
      {"whole 64 bits", 4000, 0, ~0ull},
      {"a digit straddles the top bit", 2000, 0, 0xfffull << 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> records;
    for (std::size_t i = 0; i < c.size; ++i) records.emplace_back(c.high | (rng() & c.mask), i);
    std::vector<Record> expected = by_stable_sort(records);
    radix_sort(records, [](const Record& r) { return r.first; });
    EXPECT_EQ(records, expected);
  }
}

}  // namespace
}  // namespace quarn::util
