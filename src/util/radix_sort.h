#pragma once
// Stable sort of records by an unsigned 64-bit key in linear time: least-significant-digit
// radix passes over the bits in which the keys differ (ids of one kind share their high bits,
// so a batch of term ids takes two passes), as few passes as digits of at most MAX_DIGIT_BITS
// allow, the bits shared out evenly among them. A comparison sort of n records costs log n
// comparisons each, which grows with the batch; each pass here reads and writes every record
// once, and its counters (4,096 at most, 32 KiB) stay in the first-level cache. Fewer passes
// matter most where the records outgrow the processor's caches: ids of a store ten times
// larger differ in three or four more bits, which with fixed 11-bit digits took a third pass
// over every record.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::util {

template <class T, class Key>
void radix_sort(std::vector<T>& records, Key key) {
  constexpr unsigned MAX_DIGIT_BITS = 12;
  if (records.size() < 2) return;
  const std::uint64_t first = key(records.front());
  std::uint64_t differing = 0;
  for (const T& r : records) differing |= key(r) ^ first;
  if (differing == 0) return;
  const unsigned low = static_cast<unsigned>(std::countr_zero(differing));
  const unsigned high = 64 - static_cast<unsigned>(std::countl_zero(differing));
  const unsigned passes = (high - low + MAX_DIGIT_BITS - 1) / MAX_DIGIT_BITS;
  const unsigned digit_bits = (high - low + passes - 1) / passes;
  const std::size_t buckets = std::size_t{1} << digit_bits;
  std::vector<T> spare(records.size());
  for (unsigned shift = low; shift < high; shift += digit_bits) {
    auto digit = [&](const T& r) { return (key(r) >> shift) & (buckets - 1); };
    std::array<std::size_t, std::size_t{1} << MAX_DIGIT_BITS> start;
    std::fill_n(start.begin(), buckets, 0);
    for (const T& r : records) ++start[digit(r)];
    std::size_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) sum += std::exchange(start[b], sum);
    for (T& r : records) spare[start[digit(r)]++] = std::move(r);
    records.swap(spare);
  }
}

}  // namespace quarn::util
