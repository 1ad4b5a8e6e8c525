/*
 * Walks the keys of one column family between two bounds with a single RocksDB iterator. open
 * positions it on the first key, next_view and next_key hand out one key per call, and reseek aims
 * the same iterator at a new range. The iterator holds pointers to the cursor's own bound slices,
 * so the cursor must stay at one address while it lives.
 */
#include "store/rocks/key_cursor.h"

#include "store/rocks/write_headroom.h"
#include "util/error.h"

namespace quarn::store::rocks {

// Gives the smallest string above every string that starts with these bytes, for use as an
// exclusive upper bound. Trailing 0xFF bytes cannot be raised and are cut first: 61 FF becomes 62.
// Empty or all-0xFF input has no such string and gives nothing.
std::optional<std::string> successor(std::string bytes) {
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xFF) bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) + 1);
  return bytes;
}

StorageResult<std::unique_ptr<KeyCursor>> KeyCursor::open(const RocksHandle& db,
                                                           std::string_view family,
                                                           std::string lower,
                                                           std::optional<std::string> upper,
                                                           bool total_order,
                                                           const ScanSettings& settings) {
  QUARN_TRY(auto* handle, db.column_family(family));
  ensure_read_headroom();
  std::unique_ptr<KeyCursor> cursor(new KeyCursor());
  KeyCursor& c = *cursor;
  c.lower_ = std::move(lower);
  c.upper_ = std::move(upper);
  if (settings.readahead != 0) {
    c.options_.readahead_size = settings.readahead;
    c.options_.async_io = settings.async_io;
  }
  if (!settings.verify_checksums) c.options_.verify_checksums = false;
  c.options_.total_order_seek = total_order;
  if (!c.lower_.empty()) {
    c.lower_slice_ = rocksdb::Slice(c.lower_);
    c.options_.iterate_lower_bound = &c.lower_slice_;
  }
  if (c.upper_) {
    c.upper_slice_ = rocksdb::Slice(*c.upper_);
    c.options_.iterate_upper_bound = &c.upper_slice_;
  }
  // The number is read before the iterator is made: a write landing between the two leaves it too
  // old, never newer than what the iterator sees.
  c.sequence_ = db.db().GetLatestSequenceNumber();
  c.made_ = std::chrono::steady_clock::now();
  c.iterator_.reset(db.db().NewIterator(c.options_, handle));
  if (c.lower_.empty()) {
    c.iterator_->SeekToFirst();
  } else {
    c.iterator_->Seek(c.lower_);
  }
  return cursor;
}

std::optional<StorageResult<std::string_view>> KeyCursor::next_view() {
  if (done_) return std::nullopt;
  // The step past the last key waits until this call, since the view handed out, and the value
  // next_key reads, belong to the iterator's current entry.
  if (advance_) {
    if (++unchecked_steps_ == CHECK_EVERY) {
      unchecked_steps_ = 0;
      ensure_read_headroom();
    }
    iterator_->Next();
    advance_ = false;
  }
  if (!iterator_->Valid()) {
    // Set for an error as well as for the end, so an error is reported once and later calls return
    // nothing until a reseek.
    done_ = true;
    if (!iterator_->status().ok()) {
      return StorageResult<std::string_view>(std::unexpected(io_error(iterator_->status())));
    }
    return std::nullopt;
  }
  advance_ = true;
  return StorageResult<std::string_view>(iterator_->key().ToStringView());
}

std::optional<StorageResult<std::string>> KeyCursor::next_key() {
  auto key = next_view();
  if (!key) return std::nullopt;
  if (!*key) return StorageResult<std::string>(std::unexpected(std::move(*key).error()));
  last_value_ = iterator_->value().ToString();
  return StorageResult<std::string>(std::string(**key));
}

void KeyCursor::reseek(std::string lower, std::string upper) {
  ensure_read_headroom();
  lower_ = std::move(lower);
  upper_ = std::move(upper);
  // The iterator reads the bounds through these slices at every step.
  lower_slice_ = rocksdb::Slice(lower_);
  upper_slice_ = rocksdb::Slice(*upper_);
  // Without this, the next call would step over the first key of the new range.
  advance_ = false;
  done_ = false;
  iterator_->Seek(lower_slice_);
}

}  // namespace quarn::store::rocks
