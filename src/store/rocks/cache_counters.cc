/*
 * Gathers block cache tickers, term cache counters and both caches' sizes into one value.
 */
#include "store/rocks/cache_counters.h"

#include "store/rocks/layout.h"
#include "store/rocks/row_cache.h"

namespace quarn::store {

CacheCounters cache_counters() {
  const auto& statistics = rocks::read_statistics();
  rocks::RowCache::Counters rows = rocks::RowCache::counters();
  // The values are positional and must follow the field order of CacheCounters; they are read one
  // after another, not as one atomic snapshot.
  return {statistics->getTickerCount(rocksdb::BLOCK_CACHE_HIT),
          statistics->getTickerCount(rocksdb::BLOCK_CACHE_MISS),
          rows.hits,
          rows.misses,
          rocks::block_cache_bytes(),
          rocks::block_cache()->GetUsage(),
          rocks::RowCache::byte_limit()};
}

}  // namespace quarn::store
