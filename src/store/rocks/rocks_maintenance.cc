// Counters, flush, checkpoint, disk usage, the compaction switch of bulk loads, and the caches
// let go after a request ran out of memory.
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <span>

#include <rocksdb/cache.h>
#include <rocksdb/utilities/checkpoint.h>

#include "store/rocks/bytes.h"
#include "store/rocks/heap_free.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/tidy.h"
#include "util/dir_entries.h"
#include "util/error.h"

namespace quarn::store {

using core::TermId;
using rocks::io_error;
using rocks::WriteOp;

std::uint64_t RocksStorage::predicate_count(TermId predicate) const {
  return count_of(predicate_counts_, predicate);
}

std::vector<std::pair<TermId, std::uint64_t>> RocksStorage::predicate_counts() const {
  return sorted_counts(predicate_counts_);
}

StorageResult<void> RocksStorage::flush() {
  if (bulk_) QUARN_CHECK(finish_bulk());
  // A store that a full disk stopped flushes once the disk has room again, as its next write
  // would (what it holds is in its logs meanwhile).
  QUARN_CHECK(recover());
  // Before the flush: the file it adds to level 0 then starts no compaction, which the store,
  // about to close, would abort.
  rocks::compact_crowded_levels(db_, /*opening=*/false);
  rocksdb::Status status = rocks::flush_every_family(db_);
  if (!status.ok()) return std::unexpected(io_error(status));
  return {};
}

namespace {

// Whether the disk has room for an open of the store: the tables its logs are flushed to at
// the open, and a MiB for its manifest, options and info log. An open that a full disk cuts
// short may leave the store's files such that no later open succeeds; on a disk without that
// room the database stays stopped, and the request's writes fail as the disk is full.
bool room_to_reopen(const std::filesystem::path& path) {
  constexpr std::uint64_t SPARE = std::uint64_t{1} << 20;
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return false;
  std::uint64_t logs = 0;
  util::for_each_entry(path, [&](const std::filesystem::path& file) {
    std::error_code size_error;
    if (file.extension() == ".log") {
      const std::uintmax_t size = std::filesystem::file_size(file, size_error);
      if (!size_error) logs += size;
    }
    return true;
  });
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >= logs + SPARE;
}

}  // namespace

void RocksStorage::drop_caches() const noexcept {
  // What the request freed is counted at the next room check, not the count taken before.
  rocks::heap_freed();
  probe_cache_.drop_held();
  rows_.clear();
  // The block cache is every store's: their blocks go too, and come back as they are read. It
  // lists the blocks it lets go (a small list: the request's memory is free by now); a failed
  // allocation for the list ends the dropping there.
  try {
    rocks::block_cache()->EraseUnRefEntries();
  } catch (const std::bad_alloc&) {
  }
}

StorageResult<void> RocksStorage::recover() {
  if (!db_.stopped() || scope_ || bulk_ || !room_to_reopen(path_)) return {};
  join_bulk_release();
  warmer_.reset();
  probe_cache_.clear();  // first: its shape reads stop, and give back their cursors
  rows_.clear();
  cursors_.clear();
  return db_.reopen();
}

StorageResult<void> RocksStorage::checkpoint(const std::filesystem::path& directory) {
  if (bulk_) {
    return std::unexpected(StorageError::unsupported(
        "a bulk load is in progress; its writes are buffered outside RocksDB, so a checkpoint "
        "taken now would be consistent and incomplete"));
  }
  rocksdb::Checkpoint* raw = nullptr;
  rocksdb::Status status = rocksdb::Checkpoint::Create(&db_.db(), &raw);
  if (!status.ok()) return std::unexpected(io_error(status));
  std::unique_ptr<rocksdb::Checkpoint> checkpoint(raw);
  if (directory.native().find('\0') != std::string::npos) {
    return std::unexpected(StorageError::io("the checkpoint path contains a NUL byte"));
  }
  status = checkpoint->CreateCheckpoint(directory.string(), /*log_size_for_flush=*/0);
  if (!status.ok()) return std::unexpected(io_error(status));
  return {};
}

std::optional<std::uint64_t> RocksStorage::disk_usage() const { return dir_size(path_); }

void RocksStorage::set_auto_compactions(bool enabled) {
  for (std::string_view family : rocks::INDEX_FAMILIES) {
    auto handle = db_.column_family(family);
    if (!handle) continue;
    // Each change writes the manifest. A failure (a full disk) stops the database, as a failed
    // write does, and the families not reached stay as they were until the reopen that follows
    // brings the settings of the open back: after a failed manifest write RocksDB starts a new
    // manifest at the next change, which a disk still full can leave half made. A failure of
    // memory (for the option's text too) leaves the family as it was: compaction settings
    // never change results, and the end of a load sets them on a thread of its own, which must
    // not end the process.
    if (db_.stopped()) return;
    try {
      (void)db_.write([&] {
        return db_.db().SetOptions(*handle,
                                   {{"disable_auto_compactions", enabled ? "false" : "true"}});
      });
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace quarn::store
