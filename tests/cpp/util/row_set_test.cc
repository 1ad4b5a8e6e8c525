// The set of rows behind DISTINCT: each row is new once, whatever its width, across the blocks
// the rows are kept in and the parts the index is split into.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "util/row_set.h"

namespace quarn::util {
namespace {

TEST(RowSet, EachRowIsNewOnceAtEveryWidth) {
  for (std::size_t width : {0u, 1u, 3u}) {
    RowSet set(width);
    // Enough rows to fill several blocks and grow every part of the index more than once;
    // the rows differ in one column only, then in another.
    const std::uint64_t n = 300'000;
    std::vector<std::uint64_t> row(width);
    std::size_t added = 0;
    for (int round = 0; round < 2; ++round) {
      for (std::uint64_t i = 0; i < n; ++i) {
        if (width) row[i % width] = i;
        const bool fresh = set.insert(row);
        if (width) row[i % width] = 0;
        added += fresh;
      }
      // The second round finds every row of the first.
      ASSERT_EQ(added, width ? n : 1) << "width " << width << " round " << round;
    }
    EXPECT_EQ(set.size(), added);
  }
}

TEST(RowSet, RowsWithTheSameIdsInAnotherOrderDiffer) {
  RowSet set(2);
  EXPECT_TRUE(set.insert(std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(set.insert(std::vector<std::uint64_t>{2, 1}));
  EXPECT_FALSE(set.insert(std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(set.insert(std::vector<std::uint64_t>{~std::uint64_t{0}, 1}));
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace quarn::util
