/*
 * Splits a batch of point reads into contiguous slices read at the same time, the first by the
 * calling thread and the others by helper threads. Keys, values and statuses are cut at the same
 * offsets, so a result lands at its key's index and the threads write to disjoint ranges without a
 * lock. Small batches stay on the calling thread.
 */
#include "store/rocks/parallel_reads.h"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <rocksdb/perf_level.h>

namespace quarn::store::rocks {

namespace {

void read_slice(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family,
                std::span<const rocksdb::Slice> keys, std::span<rocksdb::PinnableSlice> values,
                std::span<rocksdb::Status> statuses) {
  db.db().MultiGet(rocksdb::ReadOptions(), family, keys.size(), keys.data(), values.data(),
                   statuses.data());
}

unsigned read_threads(std::size_t keys) {
  if (keys < PARALLEL_READ_MIN) return 1;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t by_size = keys / KEYS_PER_THREAD;
  return static_cast<unsigned>(std::min<std::size_t>({MAX_READ_THREADS, hardware, by_size}));
}

}  // namespace

void multi_get(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family,
               std::span<const rocksdb::Slice> keys, std::span<rocksdb::PinnableSlice> values,
               std::span<rocksdb::Status> statuses) {
  const unsigned threads = read_threads(keys.size());
  if (threads <= 1) {
    read_slice(db, family, keys, values, statuses);
    return;
  }
  // Rounded up so that no key is left over: 10 keys on 4 threads are read as 3, 3, 3 and 1.
  const std::size_t share = (keys.size() + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    const std::size_t first = t * share;
    // Rounding up can run out of keys before threads: 5 keys on 4 threads make shares of 2, and
    // the fourth would start at 6.
    if (first >= keys.size()) break;
    const std::size_t count = std::min(share, keys.size() - first);
    // The spans are copied, but `db` and the arrays behind them are the caller's: the join before
    // the return keeps them valid.
    helpers.emplace_back([&db, family, keys, values, statuses, first, count] {
      pthread_setname_np(pthread_self(), "quarn-read");
      // The perf level is per thread; counting costs a thread-local lookup per step.
      rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
      read_slice(db, family, keys.subspan(first, count), values.subspan(first, count),
                 statuses.subspan(first, count));
    });
  }
  const std::size_t own = std::min(share, keys.size());
  read_slice(db, family, keys.first(own), values.first(own), statuses.first(own));
}  // the helpers join as they go out of scope

}  // namespace quarn::store::rocks
