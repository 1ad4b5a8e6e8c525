#include "store/rocks/block_warmer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <rocksdb/cache.h>

#include "store/rocks/layout.h"
#include "store/rocks/read_slices.h"
#include "store/rocks/write_headroom.h"
#include "util/side_work.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {

namespace {

// Keys read between two looks at the stop request, the cache's fill and the address space.
constexpr std::size_t CHECK_EVERY = 1024;

// The room the warm-up leaves in the address space: it stops short of it, long before the
// requests' reads would (READ_MARGIN), and starts no thread without it.
constexpr std::size_t WARM_MARGIN = std::size_t{96} << 20;

// Whether the warm-up goes on: not stopped, the cache short of its share (which follows the
// address space's room, fit_block_cache) and the room kept.
bool warming(std::stop_token stop, std::size_t budget) {
  return !stop.stop_requested() && block_cache()->GetUsage() < std::min(budget, warm_budget()) &&
         can_map(WARM_MARGIN);
}

// Reads one family from its first key on; false once the warmer should stop altogether.
bool warm_family(std::stop_token stop, const RocksHandle& db, std::string_view family,
                 std::size_t budget) {
  auto handle = db.column_family(family);
  if (!handle) return true;
  if (!warming(stop, budget)) return false;
  rocksdb::ReadOptions options;
  options.total_order_seek = true;  // across the prefixes of a prefix-extracted family
  options.readahead_size = std::size_t{2} << 20;
  std::unique_ptr<rocksdb::Iterator> it(db.db().NewIterator(options, *handle));
  std::size_t steps = 0;
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    if (++steps % CHECK_EVERY == 0 && !warming(stop, budget)) return false;
  }
  // A failed read leaves the rest cold; the queries meet the failure themselves.
  return true;
}

// As many threads as a large read takes, each with room in the address space.
unsigned warm_threads(std::size_t families) {
  unsigned threads = static_cast<unsigned>(std::min<std::size_t>(read_threads(), families));
  while (threads > 0 && !util::room_for_threads(threads, WARM_MARGIN)) --threads;
  return threads;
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
      threads_.push_back(util::start_thread<util::StackThread>([this, &db, budget,
                                                                stop = stop_.get_token()] {
        start_read_thread("quarn-warm");
        try {
          for (std::size_t i = next_++; i < families_.size(); i = next_++) {
            if (!warm_family(stop, db, families_[i], budget)) break;
          }
        } catch (const std::bad_alloc&) {
          // No memory for the iterator: the store stays as warm as it is.
        }
        util::side_work_ended();
      }));
    } catch (const std::exception&) {
      util::side_work_ended();
      break;
    }
  }
}

BlockWarmer::~BlockWarmer() {
  // Every thread is asked first, so that none reads on while another is joined.
  stop_.request_stop();
}

}  // namespace quarn::store::rocks
