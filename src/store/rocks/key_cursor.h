#pragma once
// KeyCursor: a RocksDB iterator over one column family between an optional lower and upper
// key bound, with the read options and bound buffers it needs kept alive beside it.
// Index scans and the dictionary walk read through it. Opening, reseeking and every
// CHECK_EVERY steps check the address space for the room a read keeps (write_headroom.h) and
// throw std::bad_alloc without it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <rocksdb/db.h>

#include "store/rocks/rocks_handle.h"
#include "store/storage_error.h"

namespace quarn::store::rocks {

// How scan iterators read: read-ahead bytes (0 = not set; asynchronous I/O applies only with
// read-ahead) and checksum verification.
struct ScanSettings {
  std::uint64_t readahead = 0;
  bool async_io = false;
  bool verify_checksums = true;
};

// The successor of a byte string: trailing 0xFF bytes dropped and the last remaining byte
// raised by one; nothing for an empty or all-0xFF string.
std::optional<std::string> successor(std::string bytes);

class KeyCursor {
 public:
  // Positioned on the first key at or above `lower` (the first key of the family when
  // `lower` is empty) and stopping before `upper`. Total-order seek makes the walk cross
  // the prefixes of a prefix-extracted family.
  static StorageResult<std::unique_ptr<KeyCursor>> open(const RocksHandle& db,
                                                         std::string_view family, std::string lower,
                                                         std::optional<std::string> upper,
                                                         bool total_order,
                                                         const ScanSettings& settings);

  // The iterator points at the bound slices held here, so a cursor never moves.
  KeyCursor(const KeyCursor&) = delete;
  KeyCursor& operator=(const KeyCursor&) = delete;

  // One step: the next key, nothing at the end, or the iterator's error (after which the
  // cursor is at its end).
  std::optional<StorageResult<std::string>> next_key();
  // The value of the key that next_key returned last.
  std::string_view value() const { return last_value_; }
  // One step without a copy: the key stays valid until the next step or reseek.
  std::optional<StorageResult<std::string_view>> next_view();

  // Whether the cursor has both bounds and so can be moved to another range by reseek.
  bool reseekable() const { return !lower_.empty() && upper_.has_value(); }
  // Whether the iterator may serve another scan: the database has taken no write since it
  // was made, so it reads the data as it is now, and it is young enough not to hold on to
  // table files that a compaction has replaced since.
  bool current(const RocksHandle& db) const {
    return db.db().GetLatestSequenceNumber() == sequence_ &&
           std::chrono::steady_clock::now() - made_ < MAX_AGE;
  }
  // The same iterator over a new range of its family (bounds of the same kind: a lower
  // bound and an upper bound), positioned on its first key.
  void reseek(std::string lower, std::string upper);

 private:
  KeyCursor() = default;

  std::string lower_;
  std::optional<std::string> upper_;
  rocksdb::Slice lower_slice_;
  rocksdb::Slice upper_slice_;
  rocksdb::ReadOptions options_;
  std::unique_ptr<rocksdb::Iterator> iterator_;
  rocksdb::SequenceNumber sequence_ = 0;
  std::chrono::steady_clock::time_point made_;
  static constexpr std::chrono::seconds MAX_AGE{1};
  static constexpr std::uint32_t CHECK_EVERY = 1024;
  std::string last_value_;
  // The iterator still stands on the key returned last; the next step moves it on first.
  bool advance_ = false;
  bool done_ = false;
  // Steps since the address space was last checked for room (write_headroom.h).
  std::uint32_t unchecked_steps_ = 0;
};

}  // namespace quarn::store::rocks
