#pragma once
// IndexWalk: the keys of many prefixes of one index family, read with one RocksDB iterator
// that only moves forward. A prefix close after the place where the last one ended is
// reached by a few steps, a farther one by a seek; so a batch of probes taken in key order
// pays an index search only where its probes lie apart, and never makes an iterator per
// probe.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <absl/functional/function_ref.h>
#include <rocksdb/db.h>

#include "store/rocks/key_cursor.h"
#include "store/rocks/rocks_handle.h"
#include "store/storage_error.h"

namespace quarn::store::rocks {

class IndexWalk {
 public:
  // Steps tried before a seek: a step within a block costs a few dozen nanoseconds, a seek
  // through the index and the block cache some microseconds.
  static constexpr int STEPS = 0;

  // A walk over the keys of `family` below `upper` (none: to the family's end).
  static StorageResult<std::unique_ptr<IndexWalk>> open(const RocksHandle& db,
                                                        std::string_view family,
                                                        std::optional<std::string> upper,
                                                        const ScanSettings& settings);

  // The iterator reads the bound held here, so a walk never moves.
  IndexWalk(const IndexWalk&) = delete;
  IndexWalk& operator=(const IndexWalk&) = delete;

  // Calls `key` with each key that starts with `prefix`, in key order. Each prefix must lie
  // above the one read before it (not equal to it: its keys are behind the walk by then).
  StorageResult<void> read(std::string_view prefix,
                           absl::FunctionRef<void(std::string_view)> key);

 private:
  IndexWalk() = default;
  // Puts the iterator on the first key at or above `target`.
  void reach(std::string_view target);

  std::optional<std::string> upper_;
  rocksdb::Slice upper_slice_;
  rocksdb::ReadOptions options_;
  std::unique_ptr<rocksdb::Iterator> iterator_;
  bool positioned_ = false;
};

}  // namespace quarn::store::rocks
