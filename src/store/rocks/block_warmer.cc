#include "store/rocks/block_warmer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rocksdb/cache.h>

#include "store/rocks/layout.h"
#include "store/rocks/read_slices.h"
#include "util/side_work.h"

namespace quarn::store::rocks {

namespace {

// Keys read between two looks at the stop request and the cache's fill.
constexpr std::size_t CHECK_EVERY = 4096;

// Reads one family from its first key on; false once the warmer should stop altogether.
bool warm_family(std::stop_token stop, const RocksHandle& db, std::string_view family,
                 std::size_t budget) {
  auto handle = db.column_family(family);
  if (!handle) return true;
  const std::shared_ptr<rocksdb::Cache>& cache = block_cache();
  rocksdb::ReadOptions options;
  options.total_order_seek = true;  // across the prefixes of a prefix-extracted family
  options.readahead_size = std::size_t{2} << 20;
  std::unique_ptr<rocksdb::Iterator> it(db.db().NewIterator(options, *handle));
  std::size_t steps = 0;
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    if (++steps % CHECK_EVERY == 0 && (stop.stop_requested() || cache->GetUsage() >= budget)) {
      return false;
    }
  }
  // A failed read leaves the rest cold; the queries meet the failure themselves.
  return true;
}

unsigned warm_threads(std::size_t families) {
  return static_cast<unsigned>(std::min<std::size_t>(read_threads(), families));
}

}  // namespace

BlockWarmer::BlockWarmer(const RocksHandle& db, std::span<const std::string_view> families,
                         std::size_t budget)
    : families_(families.begin(), families.end()) {
  const unsigned threads = warm_threads(families_.size());
  threads_.reserve(threads);
  // A thread the system refuses leaves its families to the others (with none, the store
  // stays cold: warming is only a head start). Each thread is the process's side work from
  // before it starts until its reads, and the iterator they use, have ended: an exit while it
  // reads would destroy the block cache and RocksDB's clock under the iterator.
  for (unsigned t = 0; t < threads; ++t) {
    util::side_work_queued();
    try {
      threads_.emplace_back([this, &db, budget](std::stop_token stop) {
        start_read_thread("quarn-warm");
        for (std::size_t i = next_++; i < families_.size(); i = next_++) {
          if (!warm_family(stop, db, families_[i], budget)) break;
        }
        util::side_work_ended();
      });
    } catch (const std::exception&) {
      util::side_work_ended();
      break;
    }
  }
}

BlockWarmer::~BlockWarmer() {
  // Every thread is asked first, so that none reads on while another is joined.
  for (std::jthread& thread : threads_) thread.request_stop();
}

}  // namespace quarn::store::rocks
