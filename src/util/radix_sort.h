#pragma once
// Stable sort of records by an unsigned 64-bit key in linear time: least-significant-digit
// radix passes, one per 11-bit digit among the bits in which the keys differ (ids of one
// kind share their high bits, so a batch of term ids takes two or three passes). A
// comparison sort of n records costs log n comparisons each, which grows with the batch;
// each pass here reads and writes every record once, and its 2,048 counters stay in the
// first-level cache.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::util {

template <class T, class Key>
void radix_sort(std::vector<T>& records, Key key) {
  constexpr unsigned DIGIT_BITS = 11;
  constexpr std::size_t BUCKETS = std::size_t{1} << DIGIT_BITS;
  if (records.size() < 2) return;
  const std::uint64_t first = key(records.front());
  std::uint64_t differing = 0;
  for (const T& r : records) differing |= key(r) ^ first;
  if (differing == 0) return;
  const unsigned low = static_cast<unsigned>(std::countr_zero(differing));
  const unsigned high = 64 - static_cast<unsigned>(std::countl_zero(differing));
  std::vector<T> spare(records.size());
  for (unsigned shift = low; shift < high; shift += DIGIT_BITS) {
    auto digit = [&](const T& r) { return (key(r) >> shift) & (BUCKETS - 1); };
    std::array<std::size_t, BUCKETS> start{};
    for (const T& r : records) ++start[digit(r)];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (T& r : records) spare[start[digit(r)]++] = std::move(r);
    records.swap(spare);
  }
}

}  // namespace quarn::util
