#pragma once
// The term-resolution figures of a persistent store's last bulk load, which the bulk benchmark
// prints (a load itself prints nothing): all zero when none has run.
#include <array>
#include <cstdint>

namespace quarn::store {

struct BulkResolves {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t nanos = 0;
  std::uint64_t skipped = 0;
  std::uint64_t retained = 0;
  std::uint64_t flushes = 0;  // dictionary epochs written as table files and ingested
  // Read latencies under 10 us, under 50 us, under 200 us, and 200 us or more.
  std::array<std::uint64_t, 4> buckets{};

  friend bool operator==(const BulkResolves&, const BulkResolves&) = default;
};

}  // namespace quarn::store
