#pragma once
// What the caches of this process's persistent stores hold and how often their reads found
// what they looked for, counted since the process started: for benchmarks that print hit
// rates beside their times.
#include <cstddef>
#include <cstdint>

namespace quarn::store {

struct CacheCounters {
  // Blocks (data, index and filter) found in the shared block cache, and read from files.
  std::uint64_t block_hits = 0;
  std::uint64_t block_misses = 0;
  // Terms found decoded in a store's term cache, and read from the store.
  std::uint64_t row_hits = 0;
  std::uint64_t row_misses = 0;
  std::size_t block_capacity = 0;
  std::size_t block_usage = 0;
  // The bytes one store's term cache holds at the most.
  std::size_t row_capacity = 0;
};

CacheCounters cache_counters();

}  // namespace quarn::store
