#include "store/rocks/index_walk.h"

#include <rocksdb/perf_level.h>

#include "store/rocks/write_headroom.h"
#include "util/error.h"

namespace quarn::store::rocks {

StorageResult<std::unique_ptr<IndexWalk>> IndexWalk::open(const RocksHandle& db,
                                                          std::string_view family,
                                                          std::optional<std::string> upper,
                                                          const ScanSettings& settings) {
  QUARN_TRY(auto* handle, db.column_family(family));
  ensure_read_headroom();
  std::unique_ptr<IndexWalk> walk(new IndexWalk());
  IndexWalk& w = *walk;
  w.upper_ = std::move(upper);
  if (w.upper_) {
    w.upper_slice_ = rocksdb::Slice(*w.upper_);
    w.options_.iterate_upper_bound = &w.upper_slice_;
  }
  if (!settings.verify_checksums) w.options_.verify_checksums = false;
  // The walk crosses the prefixes of the family, which only a total-order iterator does;
  // the probes' keys are mostly there, so the prefix filter would seldom spare a read.
  w.options_.total_order_seek = true;
  // The store reads no performance counters: RocksDB's default keeps counting them, a
  // thread-local access at every step and comparison of the walk.
  rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
  w.iterator_.reset(db.db().NewIterator(w.options_, handle));
  return walk;
}

void IndexWalk::reach(std::string_view target) {
  rocksdb::Iterator& it = *iterator_;
  if (!positioned_) {
    positioned_ = true;
    it.Seek(rocksdb::Slice(target));
    return;
  }
  for (int step = 0; step < STEPS; ++step) {
    if (!it.Valid() || it.key().ToStringView() >= target) return;
    it.Next();
  }
  if (it.Valid() && it.key().ToStringView() < target) it.Seek(rocksdb::Slice(target));
}

StorageResult<void> IndexWalk::read(std::string_view prefix,
                                    absl::FunctionRef<void(std::string_view)> key) {
  ensure_read_headroom();
  reach(prefix);
  rocksdb::Iterator& it = *iterator_;
  // An iterator that ran out stays out: every later prefix lies above this one and below
  // the bound, so its keys would have been passed on the way.
  for (; it.Valid(); it.Next()) {
    std::string_view k = it.key().ToStringView();
    if (!k.starts_with(prefix)) break;
    key(k);
  }
  if (!it.status().ok()) return std::unexpected(io_error(it.status()));
  return {};
}

}  // namespace quarn::store::rocks
