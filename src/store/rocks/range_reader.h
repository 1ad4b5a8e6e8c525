#pragma once
// RangeReader: the rows of a key range of one column family, read ahead on worker threads in
// parts of about equal size, all from one snapshot, and handed to the calling thread part by
// part in key order. A long scan costs a few hundred nanoseconds per key inside RocksDB (the
// table, block and merging iterators); reading the parts at once divides that wall time,
// while the caller turns the rows of one part into its own values.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <rocksdb/db.h>

#include "store/rocks/key_cursor.h"
#include "store/rocks/rocks_handle.h"
#include "store/storage_error.h"
#include "util/stack_thread.h"

namespace quarn::store::rocks {

// The rows of one part: keys and values packed into one buffer.
class RowBatch {
 public:
  std::size_t size() const { return rows_.size(); }
  std::string_view key(std::size_t i) const {
    return std::string_view(bytes_).substr(rows_[i].begin, rows_[i].key_size);
  }
  std::string_view value(std::size_t i) const {
    return std::string_view(bytes_).substr(rows_[i].begin + rows_[i].key_size,
                                           rows_[i].value_size);
  }
  void add(std::string_view key, std::string_view value) {
    rows_.push_back({bytes_.size(), static_cast<std::uint32_t>(key.size()),
                     static_cast<std::uint32_t>(value.size())});
    bytes_.append(key);
    bytes_.append(value);
  }

 private:
  struct Row {
    std::size_t begin;
    std::uint32_t key_size, value_size;
  };
  std::string bytes_;
  std::vector<Row> rows_;
};

// A key range of a family: the keys `prefix` + 8 bytes from `prefix` + u64(lowest) up to
// `prefix` + u64(highest) (nothing: to the end of the prefix, or of the family), read in
// total order when `total_order` (across the prefixes of a prefix-extracted family).
struct KeyRange {
  std::string_view family;
  std::string prefix;
  std::uint64_t lowest = 0;
  std::optional<std::uint64_t> highest;
  bool total_order = false;
};

class RangeReader {
 public:
  // Starts reading `range`, cut into parts of at least `min_part_bytes` of table data (by
  // the store's size estimate), at most `threads` at a time; a range smaller than two parts
  // is read as one part. With one thread or one part, the caller reads each part when it asks.
  static StorageResult<std::unique_ptr<RangeReader>> open(const RocksHandle& db,
                                                          const KeyRange& range,
                                                          const ScanSettings& settings,
                                                          std::size_t threads,
                                                          std::uint64_t min_part_bytes);
  RangeReader(const RangeReader&) = delete;
  RangeReader& operator=(const RangeReader&) = delete;
  // Stops the workers and waits for them.
  ~RangeReader();

  // The next part's rows in key order (waiting for them), nothing after the last part, or
  // the error that ended the reading of the part.
  std::optional<StorageResult<RowBatch>> next();
  std::size_t parts() const { return parts_.size(); }

 private:
  // Written by the one worker that claimed it, read by the caller once it is ready.
  struct Part {
    std::string lower;
    std::optional<std::string> upper;
    RowBatch rows;
    std::optional<StorageError> error;
    // A worker's failure to allocate (or to find the room a read keeps), thrown again by the
    // caller's next(): a worker must not end the process.
    std::exception_ptr failed;
  };

  RangeReader(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family, bool total_order,
              const ScanSettings& settings);
  void work();
  void read_part(Part& part);

  const RocksHandle& db_;
  rocksdb::ColumnFamilyHandle* family_;
  bool total_order_;
  ScanSettings settings_;
  rocksdb::ManagedSnapshot snapshot_;
  std::vector<Part> parts_;
  absl::Mutex mutex_;
  std::vector<char> ready_ ABSL_GUARDED_BY(mutex_);  // by part: read to its end
  std::size_t claimed_ ABSL_GUARDED_BY(mutex_) = 0;  // parts handed to workers
  std::size_t handed_ = 0;                           // parts handed to the caller
  std::atomic<bool> stop_ = false;
  std::vector<util::StackThread> workers_;
};

}  // namespace quarn::store::rocks
