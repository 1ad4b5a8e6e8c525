#pragma once
// Long loops that a cancel stops, for the bulk passes of a request (a model's copy, its sorts):
// each takes a step of the request's CancelCheck (util/cancel_flag.h) between pieces of a few
// milliseconds at most, so that the flag is read at the first piece after each tick, and
// nothing is added to the work of a single item.
//
// for_each_checked hands out indices in blocks of CHECKED_BLOCK. sort_until (and
// sort_with_checks, which steps a CancelCheck) gives
// std::sort's order: a range of more than SORT_STEP records is split around a pivot (the median
// of three of its records) by one std::partition pass, or, where that pivot splits it badly,
// at its middle by std::nth_element, and its two sides are sorted in turn; a range of at most
// SORT_STEP records is sorted whole by std::sort (well under a millisecond). The splits do
// about the work of std::sort's own first partitions.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "util/cancel_flag.h"

namespace quarn::util {

inline constexpr std::size_t CHECKED_BLOCK = 4096;

// f(i) for each i in [begin, end) in order: false once a step found the flag set (the indices
// after that step are not handed out).
template <class F>
bool for_each_checked(std::size_t begin, std::size_t end, CancelCheck& cancel, F f) {
  for (std::size_t at = begin; at < end;) {
    if (cancel.stop_step()) return false;
    const std::size_t stop = std::min(end, at + CHECKED_BLOCK);
    for (; at < stop; ++at) f(at);
  }
  return true;
}

// Sorts [first, last) by `less`: false, with the range in no particular order, once stop()
// answered true (asked before each piece).
template <class It, class Stop, class Less = std::less<>>
bool sort_until(It first, It last, Stop stop, Less less = {}) {
  constexpr std::ptrdiff_t SORT_STEP = std::ptrdiff_t{1} << 14;
  using Record = typename std::iterator_traits<It>::value_type;
  std::vector<std::pair<It, It>> ranges{{first, last}};
  while (!ranges.empty()) {
    auto [begin, end] = ranges.back();
    ranges.pop_back();
    if (stop()) return false;
    const std::ptrdiff_t n = end - begin;
    if (n <= SORT_STEP) {
      std::sort(begin, end, less);
      continue;
    }
    Record a = begin[n / 4], b = begin[n / 2], c = begin[3 * n / 4];
    if (less(b, a)) std::swap(a, b);
    if (less(c, b)) b = less(c, a) ? a : c;
    const Record pivot = b;
    It middle = std::partition(begin, end, [&](const Record& r) { return less(r, pivot); });
    if (std::min(middle - begin, end - middle) < n / 16) {
      middle = begin + n / 2;
      std::nth_element(begin, middle, end, less);
    }
    ranges.push_back({middle, end});
    ranges.push_back({begin, middle});
  }
  return true;
}

// sort_until with a step of the request's check before each piece: false, with the range in no
// particular order, once a step found the flag set.
template <class It, class Less = std::less<>>
bool sort_with_checks(It first, It last, CancelCheck& cancel, Less less = {}) {
  return sort_until(first, last, [&] { return cancel.stop_step(); }, less);
}

}  // namespace quarn::util
