#include "store/rocks/key_cursor.h"

#include "util/error.h"

namespace quarn::store::rocks {

std::optional<std::string> successor(std::string bytes) {
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xFF) bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) + 1);
  return bytes;
}

StorageResult<std::unique_ptr<KeyCursor>> KeyCursor::open(const Database& db, std::string_view family,
                                         std::string lower, std::optional<std::string> upper,
                                         bool total_order, const ScanSettings& settings) {
  QUARN_TRY(auto* handle, db.column_family(family));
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
  c.iterator_.reset(db.db().NewIterator(c.options_, handle));
  if (c.lower_.empty()) {
    c.iterator_->SeekToFirst();
  } else {
    c.iterator_->Seek(c.lower_);
  }
  return cursor;
}

std::optional<StorageResult<std::string>> KeyCursor::next_key() {
  if (done_) return std::nullopt;
  if (!iterator_->Valid()) {
    done_ = true;
    if (!iterator_->status().ok()) {
      return StorageResult<std::string>(std::unexpected(io_error(iterator_->status())));
    }
    return std::nullopt;
  }
  std::string key = iterator_->key().ToString();
  last_value_ = iterator_->value().ToString();
  iterator_->Next();
  return StorageResult<std::string>(std::move(key));
}

}  // namespace quarn::store::rocks
