#include "store/rocks/block_warmer.h"

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include <rocksdb/cache.h>
#include <rocksdb/perf_level.h>

#include "store/rocks/layout.h"

namespace quarn::store::rocks {

namespace {

// Keys read between two looks at the stop request and the cache's fill.
constexpr std::size_t CHECK_EVERY = 4096;

void warm(std::stop_token stop, const RocksHandle& db, std::vector<std::string_view> families,
          std::size_t budget) {
  // Named so that profiles tell its reads from the queries'.
  pthread_setname_np(pthread_self(), "quarn-warm");
  // The perf level is per thread, and counting costs a thread-local lookup per step.
  rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
  const std::shared_ptr<rocksdb::Cache>& cache = block_cache();
  for (std::string_view family : families) {
    auto handle = db.column_family(family);
    if (!handle) continue;
    rocksdb::ReadOptions options;
    options.total_order_seek = true;  // across the prefixes of a prefix-extracted family
    options.readahead_size = std::size_t{2} << 20;
    std::unique_ptr<rocksdb::Iterator> it(db.db().NewIterator(options, *handle));
    std::size_t steps = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      if (++steps % CHECK_EVERY == 0 &&
          (stop.stop_requested() || cache->GetUsage() >= budget)) {
        return;
      }
    }
    // A failed read leaves the rest cold; the queries meet the failure themselves.
  }
}

}  // namespace

BlockWarmer::BlockWarmer(const RocksHandle& db, std::span<const std::string_view> families,
                         std::size_t budget)
    : thread_(warm, std::cref(db), std::vector<std::string_view>(families.begin(), families.end()),
              budget) {}

}  // namespace quarn::store::rocks
