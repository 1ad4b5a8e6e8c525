#pragma once
// How a run on several threads cuts the focus nodes of one shape into ranges checked side by
// side: about RANGES_PER_THREAD ranges per thread (so that a thread finishing early takes
// another), of at least MIN_RANGE_NODES nodes (so that a range is worth its task). The work of
// a node is not known beforehand (a node may have one value to check or a long path to
// follow): the calling thread checks ranges alone at first, and threads start by what is left
// past its first ranges, a thread per CHECK_WORK_PER_THREAD of CPU time that the ranges left
// should take at the pace of those it checked (util::run_parallel_tasks): a validation that one
// CPU ends within twice CHECK_WORK_PER_THREAD starts none.
#include <algorithm>
#include <chrono>
#include <cstddef>

namespace quarn::shacl {

inline constexpr std::size_t MIN_RANGE_NODES = 64;
inline constexpr std::size_t RANGES_PER_THREAD = 8;
inline constexpr std::chrono::milliseconds CHECK_WORK_PER_THREAD{4};

// The nodes of each range of `total` on `threads` threads: all of them on one.
inline std::size_t focus_range_size(std::size_t total, std::size_t threads) {
  if (threads <= 1) return std::max<std::size_t>(total, 1);
  return std::max(MIN_RANGE_NODES, total / (threads * RANGES_PER_THREAD) + 1);
}

}  // namespace quarn::shacl
