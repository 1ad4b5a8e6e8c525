/*
 * Sizes up a key range with RocksDB's own estimates, cuts it where the estimate reaches equal
 * shares, and fills one RowBatch per part from a shared snapshot. open() completes parts_ and
 * ready_ before the first worker starts, and neither changes length afterwards, so references into
 * them stay valid. Workers claim indices under mutex_, read without it, then raise the part's
 * ready flag. next() waits for the flags in index order, or reads the part itself when there are
 * no workers; it is for one thread, since no lock guards handed_.
 */
#include "store/rocks/range_reader.h"

#include <algorithm>

#include "store/rocks/bytes.h"
#include "store/rocks/read_slices.h"
#include "store/rocks/write_headroom.h"
#include "util/error.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {
namespace {

// Both the search for cuts and the bounds of the parts need these keys to sort bytewise in the
// numeric order of v.
std::string range_key(const std::string& prefix, std::uint64_t v) {
  std::string key = prefix;
  append_u64(key, v);
  return key;
}

// The store's estimate of the table and memtable bytes of the keys in [lower, upper).
std::uint64_t estimated_bytes(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family,
                              const std::string& lower, const std::string& upper) {
  rocksdb::SizeApproximationOptions options;
  options.include_memtables = true;
  options.include_files = true;
  rocksdb::Range range(lower, upper);
  std::uint64_t size = 0;
  // A failed estimate counts as no bytes: for the whole range that leaves one part, for a probe it
  // only moves a cut, so no rows are lost.
  if (!db.db().GetApproximateSizes(options, family, &range, 1, &size).ok()) return 0;
  return size;
}

}  // namespace

RangeReader::RangeReader(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family,
                         bool total_order, const ScanSettings& settings)
    : db_(db),
      family_(family),
      total_order_(total_order),
      settings_(settings),
      snapshot_(&db.db()) {}

RangeReader::~RangeReader() {
  // Set before the join, so that a worker gives up at its next claim or within 1024 more rows;
  // otherwise the join would wait for every remaining part.
  stop_ = true;
  workers_.clear();  // joins
}

StorageResult<std::unique_ptr<RangeReader>> RangeReader::open(const RocksHandle& db,
                                                              const KeyRange& range,
                                                              const ScanSettings& settings,
                                                              std::size_t threads,
                                                              std::uint64_t min_part_bytes) {
  QUARN_TRY(auto* family, db.column_family(range.family));
  std::unique_ptr<RangeReader> reader(
      new RangeReader(db, family, range.total_order, settings));
  const std::uint64_t last = range.highest.value_or(~std::uint64_t{0});
  // The upper key is exclusive: lowest 5 and highest 9 read the numbers 5 to 8.
  std::optional<std::string> upper =
      range.highest        ? std::optional(range_key(range.prefix, *range.highest))
      : range.prefix.empty() ? std::nullopt
                             : successor(range.prefix);
  // The cuts: the least leading u64 whose keys before it hold a part's share of the bytes.
  std::vector<std::uint64_t> cuts;
  if (threads > 1) {
    const std::string lower_key = range_key(range.prefix, range.lowest);
    // Without an upper key, nine 0xFF bytes serve for the estimates, since they sort after any
    // 8-byte key; the read itself stays unbounded.
    const std::string end_key = upper.value_or(std::string(9, '\xFF'));
    std::uint64_t total = estimated_bytes(db, family, lower_key, end_key);
    // Up to four parts per thread let a worker that ends early take another. With 4 threads, 256
    // KiB parts and 3 MiB in total this is min(16, 12) = 12; less than two full parts makes no
    // cut.
    std::uint64_t parts =
        std::min<std::uint64_t>(4 * threads, total / std::max<std::uint64_t>(min_part_bytes, 1));
    for (std::uint64_t i = 1; parts >= 2 && i < parts; ++i) {
      std::uint64_t want = total / parts * i;
      std::uint64_t lo = cuts.empty() ? range.lowest : cuts.back(), hi = last;
      while (lo < hi) {
        std::uint64_t mid = lo + (hi - lo) / 2;
        if (estimated_bytes(db, family, lower_key, range_key(range.prefix, mid)) >= want) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      // A cut at either end of the range or at the previous cut would make an empty part, so it is
      // dropped and fewer parts result.
      if (lo > range.lowest && lo < last && (cuts.empty() || lo > cuts.back())) cuts.push_back(lo);
    }
  }
  std::string lower = range_key(range.prefix, range.lowest);
  for (std::uint64_t cut : cuts) {
    std::string next = range_key(range.prefix, cut);
    reader->parts_.push_back({std::move(lower), next, {}, {}});
    lower = std::move(next);
  }
  reader->parts_.push_back({std::move(lower), std::move(upper), {}, {}});
  {
    absl::MutexLock lock(&reader->mutex_);
    reader->ready_.assign(reader->parts_.size(), 0);
  }
  // One thread or one part: the caller reads each part when it asks for it.
  std::size_t parts = reader->parts_.size();
  std::size_t workers = threads <= 1 || parts == 1 ? 0 : std::min(threads, parts);
  // Fewer workers when the system refuses threads or memory is short for them; with none,
  // the caller reads every part.
  try {
    reader->workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      if (!util::room_for_threads(1, READ_MARGIN)) break;
      reader->workers_.push_back(
          util::start_thread<util::StackThread>([r = reader.get()] { r->work(); }));
    }
  } catch (const std::exception&) {
  }
  return reader;
}

void RangeReader::work() {
  start_read_thread("quarn-range");
  for (;;) {
    std::size_t index;
    {
      absl::MutexLock lock(&mutex_);
      if (stop_ || claimed_ == parts_.size()) return;
      index = claimed_++;
    }
    try {
      read_part(parts_[index]);
    } catch (...) {
      parts_[index].failed = std::current_exception();
    }
    absl::MutexLock lock(&mutex_);
    // Raised after a failure too, or next() would wait forever; releasing the lock also makes the
    // part's contents visible to the caller.
    ready_[index] = 1;
  }
}

void RangeReader::read_part(Part& part) {
  rocksdb::ReadOptions options;
  options.snapshot = snapshot_.snapshot();
  options.total_order_seek = total_order_;
  if (settings_.readahead != 0) {
    options.readahead_size = settings_.readahead;
    options.async_io = settings_.async_io;
  }
  if (!settings_.verify_checksums) options.verify_checksums = false;
  // The options keep pointers to these slices, so both must outlive the iterator.
  rocksdb::Slice lower(part.lower), upper;
  options.iterate_lower_bound = &lower;
  if (part.upper) {
    upper = rocksdb::Slice(*part.upper);
    options.iterate_upper_bound = &upper;
  }
  ensure_read_headroom();
  std::unique_ptr<rocksdb::Iterator> it(db_.db().NewIterator(options, family_));
  std::size_t steps = 0;
  for (it->Seek(lower); it->Valid(); it->Next()) {
    part.rows.add(it->key().ToStringView(), it->value().ToStringView());
    if ((++steps & 0x3FF) == 0) {
      if (stop_) return;
      ensure_read_headroom();
    }
  }
  // The loop ends the same way at the bound and at a read error; only the status tells them apart.
  if (!it->status().ok()) part.error = io_error(it->status());
}

std::optional<StorageResult<RowBatch>> RangeReader::next() {
  if (handed_ == parts_.size()) return std::nullopt;
  const std::size_t index = handed_++;
  Part& part = parts_[index];
  if (workers_.empty()) {
    read_part(part);
  } else {
    absl::MutexLock lock(&mutex_);
    mutex_.Await(absl::Condition(+[](char* ready) { return *ready != 0; }, &ready_[index]));
  }
  if (part.failed) {
    // Later calls then answer with nothing instead of parts beyond the gap.
    handed_ = parts_.size();
    std::rethrow_exception(part.failed);
  }
  if (part.error) {
    handed_ = parts_.size();
    return StorageResult<RowBatch>(std::unexpected(std::move(*part.error)));
  }
  return StorageResult<RowBatch>(std::move(part.rows));
}

}  // namespace quarn::store::rocks
