#pragma once
// A stable sort of a large range that asks `stop` between its pieces, so that a cancelled
// bulk load leaves a sort of millions of rows within milliseconds rather than at its end:
// pieces of PIECE elements are sorted one by one, then merged pairwise, a level at a time.
// Stopping leaves the range in some order of the same elements.
#include <algorithm>
#include <cstddef>
#include <iterator>

namespace quarn::store::rocks::bulk {

inline constexpr std::size_t SORT_PIECE = 1 << 16;

// Sorts [first, last) by `less`, keeping equal elements in their order; false once `stop()`
// said true (checked before each piece and each merge).
template <std::random_access_iterator It, class Less, class Stop>
bool interruptible_sort(It first, It last, Less less, Stop stop) {
  const auto n = static_cast<std::size_t>(last - first);
  for (std::size_t at = 0; at < n; at += SORT_PIECE) {
    if (stop()) return false;
    std::stable_sort(first + at, first + std::min(n, at + SORT_PIECE), less);
  }
  for (std::size_t width = SORT_PIECE; width < n; width *= 2) {
    for (std::size_t at = 0; at + width < n; at += 2 * width) {
      if (stop()) return false;
      std::inplace_merge(first + at, first + at + width, first + std::min(n, at + 2 * width),
                         less);
    }
  }
  return true;
}

}  // namespace quarn::store::rocks::bulk
