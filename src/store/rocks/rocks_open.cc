// Opening a persistent store and its debug print.
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "store/rocks/bytes.h"
#include "store/rocks/counter_keys.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/tidy.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using rocks::io_error;

namespace {

// A counter of the default column family: absent counts as 0.
StorageResult<std::uint64_t> read_counter(const rocks::RocksHandle& db, std::string_view key) {
  QUARN_TRY(auto* family, db.column_family(rocks::DEFAULT_FAMILY));
  std::string value;
  rocksdb::Status status = db.db().Get(rocksdb::ReadOptions(), family, key, &value);
  if (status.IsNotFound()) return 0;
  if (!status.ok()) return std::unexpected(io_error(status));
  return rocks::read_u64_value(value);
}

StorageResult<void> check_format_version(const rocks::RocksHandle& db) {
  QUARN_TRY(auto* family, db.column_family(rocks::DEFAULT_FAMILY));
  std::string value;
  rocksdb::Status status =
      db.db().Get(rocksdb::ReadOptions(), family, rocks::FORMAT_VERSION_KEY, &value);
  if (status.IsNotFound()) {
    std::string version;
    rocks::append_u32(version, rocks::FORMAT_VERSION);
    status = db.write([&] {
      return db.db().Put(rocksdb::WriteOptions(), family, rocks::FORMAT_VERSION_KEY, version);
    });
    if (!status.ok()) return std::unexpected(io_error(status));
    return {};
  }
  if (!status.ok()) return std::unexpected(io_error(status));
  if (value.size() != 4) return std::unexpected(StorageError::corruption("bad format version"));
  std::uint32_t stored = rocks::read_u32(value);
  if (stored != rocks::FORMAT_VERSION) {
    return std::unexpected(StorageError::corruption(
        "store was written with format version " + std::to_string(stored) +
        ", this build speaks " + std::to_string(rocks::FORMAT_VERSION)));
  }
  return {};
}

StorageResult<util::HashMap<TermId, std::uint64_t, core::TermIdHash>> read_stats(
    const rocks::RocksHandle& db) {
  QUARN_TRY(auto* family, db.column_family("stats"));
  util::HashMap<TermId, std::uint64_t, core::TermIdHash> counts;
  std::unique_ptr<rocksdb::Iterator> it(db.db().NewIterator(rocksdb::ReadOptions(), family));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    rocksdb::Slice key = it->key();
    if (key.size() < 8) {
      return std::unexpected(StorageError::corruption("key is shorter than a term id"));
    }
    QUARN_TRY(auto count, rocks::read_u64_value(it->value().ToStringView()));
    counts[TermId(rocks::read_u64(key.ToStringView()))] = count;
  }
  if (!it->status().ok()) return std::unexpected(io_error(it->status()));
  return counts;
}

}  // namespace

StorageResult<std::unique_ptr<RocksStorage>> RocksStorage::open(
    const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(StorageError::io(
        "Failed to create RocksDB directory: `the path contains a NUL byte`.", EINVAL));
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec && !std::filesystem::is_directory(path, ec)) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) {
    // Not a directory: the path, or a folder on the way to it, is a file. Said in words, as
    // the system's "Not a directory" does not say which.
    std::string reason = ec.message();
    if (ec == std::errc::not_a_directory) {
      std::error_code ignored;
      reason = std::filesystem::exists(path, ignored)
                   ? "the path is a file, not a directory"
                   : "a folder on the path is a file, not a directory";
    }
    return std::unexpected(
        StorageError::io("Failed to create RocksDB directory: `" + reason + "`.", ec.value()));
  }
  QUARN_TRY(rocks::RocksHandle db, rocks::RocksHandle::open(path));
  QUARN_CHECK(check_format_version(db));
  if (!db.stopped()) {
    rocks::tidy_logs(db);
    // Sessions that ended before a compaction could finish (or a process that was killed) may
    // have left level 0 full, and bulk loads small files in the levels below.
    rocks::compact_crowded_levels(db, /*opening=*/true);
  }
  util::HashMap<core::TermKind, std::uint64_t> next;
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    QUARN_TRY(next[kind], read_counter(db, key));
  }
  QUARN_TRY(std::uint64_t quad_count, read_counter(db, rocks::QUAD_COUNT_KEY));
  QUARN_TRY(std::uint64_t generation, read_counter(db, rocks::GENERATION_KEY));
  QUARN_TRY(auto predicate_counts, read_stats(db));
  std::unique_ptr<RocksStorage> storage(new RocksStorage(std::move(db), path));
  storage->next_ = std::move(next);
  storage->quad_count_ = quad_count;
  storage->predicate_counts_ = std::move(predicate_counts);
  storage->generation_ = generation;
  // Counters stored before an interruption may lag behind the dictionary; ids are never
  // handed out twice.
  QUARN_CHECK(storage->raise_counters());
  std::string marker;
  QUARN_TRY(auto* family, storage->db_.column_family(rocks::DEFAULT_FAMILY));
  rocksdb::Status status =
      storage->db_.db().Get(rocksdb::ReadOptions(), family, rocks::BULK_LOAD_KEY, &marker);
  if (!status.ok() && !status.IsNotFound()) return std::unexpected(io_error(status));
  if (status.ok()) {
    // A bulk load was interrupted: what it ingested is whole (its quads all or none), but the
    // counts were not rebuilt.
    QUARN_CHECK(storage->recount_and_close_bulk_bracket());
  }
  // Scratch files a killed bulk load left go, whether it died inside its bracket or just
  // before the bracket opened or just after it closed (no load runs while the store opens,
  // and the database lock keeps other processes out).
  storage->remove_stale_scratch();
  if (storage->quad_count_ > 0) {
    // Terms first: every answer decodes some, and a cold decode is a random read.
    static constexpr std::array<std::string_view, 11> WARM_ORDER = {
        "id2str", "dspo", "dpos", "dosp", "spog", "posg", "ospg", "gspo", "gpos", "gosp", "str2id"};
    storage->warmer_ = std::make_unique<rocks::BlockWarmer>(storage->db_, WARM_ORDER,
                                                            rocks::warm_budget());
  }
  return storage;
}

std::expected<std::unique_ptr<Storage>, OpenFailure> open_rocks_storage(
    const std::filesystem::path& path) {
  auto storage = RocksStorage::open(path);
  if (!storage) {
    return std::unexpected(OpenFailure{
        "opening the store at " + path.string() + ": " + storage.error().to_string(),
        storage.error().error_number()});
  }
  return std::unique_ptr<Storage>(std::move(*storage));
}

void RocksStorage::debug_print(std::ostream& out) const {
  out << "RocksStorage { db: DB { path: " << db_.path() << " }, next: {";
  bool first = true;
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    auto it = next_.find(kind);
    out << (first ? "" : ", ") << core::term_kind_name(kind) << ": "
        << (it == next_.end() ? 0 : it->second);
    first = false;
  }
  out << "}, quad_count: " << quad_count_ << ", predicate_counts: {";
  first = true;
  for (const auto& [predicate, count] : predicate_counts()) {
    out << (first ? "" : ", ") << predicate.debug() << ": " << count;
    first = false;
  }
  const BulkResolves& r = last_resolves_;
  out << "}, generation: " << generation_ << ", last_resolves: BulkResolves { hits: " << r.hits
      << ", misses: " << r.misses << ", nanos: " << r.nanos << ", skipped: " << r.skipped
      << ", retained: " << r.retained << ", flushes: " << r.flushes << ", buckets: [" << r.buckets[0] << ", " << r.buckets[1]
      << ", " << r.buckets[2] << ", " << r.buckets[3] << "] }, bulk: ";
  debug_print_bulk(out);
  out << ", scope: ";
  if (scope_) {
    out << "Some(ScopeState { pending: " << scope_->pending.size()
        << ", quads: " << scope_->quad_records() << ", terms: " << scope_->terms.size()
        << ", candidates: " << scope_->candidates.size() << ", quad_count: "
        << scope_->quad_count << ", generation: " << scope_->generation << " })";
  } else {
    out << "None";
  }
  out << ", path: " << path_ << ", ingest_limit: " << tuning_.ingest_limit
      << ", index_file_rows: " << tuning_.index_file_rows
      << ", dict_spill_bytes: " << tuning_.dict_spill_bytes
      << ", seen_bytes: " << tuning_.seen_bytes << ", scan_readahead: " << scan_readahead_
      << ", scan_async_io: " << (scan_async_io_ ? "true" : "false")
      << ", scan_verify_checksums: " << (scan_verify_checksums_ ? "true" : "false")
      << ", spills: " << spills_ << " }";
}

}  // namespace quarn::store
