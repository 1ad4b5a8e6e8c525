// Counters, flush, checkpoint, disk usage and the bracket of a bulk load.
#include <algorithm>
#include <span>

#include <rocksdb/utilities/checkpoint.h>

#include "store/rocks/bytes.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "util/error.h"

namespace quarn::store {

using core::TermId;
using rocks::io_error;
using rocks::WriteOp;

std::uint64_t RocksStorage::predicate_count(TermId predicate) const {
  auto it = predicate_counts_.find(predicate);
  return it == predicate_counts_.end() ? 0 : it->second;
}

std::vector<std::pair<TermId, std::uint64_t>> RocksStorage::predicate_counts() const {
  std::vector<std::pair<TermId, std::uint64_t>> counts(predicate_counts_.begin(),
                                                       predicate_counts_.end());
  std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return counts;
}

StorageResult<void> RocksStorage::flush_family(std::string_view family) {
  QUARN_TRY(auto* handle, db_.column_family(family));
  rocksdb::FlushOptions options;
  options.wait = true;
  rocksdb::Status status = db_.db().Flush(options, handle);
  if (!status.ok()) return std::unexpected(io_error(status));
  return {};
}

StorageResult<void> RocksStorage::flush() {
  if (bulk_) QUARN_CHECK(finish_bulk());
  QUARN_CHECK(flush_family(rocks::DEFAULT_FAMILY));
  for (std::string_view family : rocks::INDEX_FAMILIES) QUARN_CHECK(flush_family(family));
  for (std::string_view family : {"id2str", "str2id", "graphs", "stats"}) {
    QUARN_CHECK(flush_family(family));
  }
  return {};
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
    // A failure leaves the family as it was; compaction settings never change results.
    (void)db_.db().SetOptions(*handle,
                              {{"disable_auto_compactions", enabled ? "false" : "true"}});
  }
}

StorageResult<void> RocksStorage::begin_bulk() {
  if (scope_) {
    return std::unexpected(StorageError::corruption(
        "a commit scope is open; a bulk load inside one would buffer into it"));
  }
  if (bulk_) return std::unexpected(StorageError::corruption("a bulk load is already running"));
  spills_ = 0;
  last_resolves_ = {};
  bulk_.emplace();
  set_auto_compactions(false);
  return {};
}

StorageResult<void> RocksStorage::spill_quads() {
  rocks::WriteOps ops;
  for (const EncodedQuad& quad : bulk_->buffered_quads) {
    auto families = quad.graph_name ? std::span<const std::string_view>(rocks::NAMED_FAMILIES)
                                    : std::span<const std::string_view>(
                                          rocks::DEFAULT_GRAPH_FAMILIES);
    for (std::string_view family : families) {
      ops.push_back(WriteOp::put(family, rocks::quad_key(family, quad)));
    }
  }
  for (TermId graph : bulk_->named_graphs) {
    ops.push_back(WriteOp::put("graphs", rocks::id_key(graph)));
  }
  QUARN_CHECK(write_ops(ops, true));
  bulk_->buffered_quads.clear();
  bulk_->named_graphs.clear();
  ++spills_;
  return {};
}

StorageResult<void> RocksStorage::recount() {
  std::uint64_t quad_count = 0;
  PredicateCounts counts;
  for (std::string_view family : {"dspo", "spog"}) {
    QUARN_TRY(auto cursor, rocks::KeyCursor::open(db_, family, {}, std::nullopt, true,
                                                  scan_settings()));
    while (auto key = cursor->next_key()) {
      if (!*key) return std::unexpected(std::move(*key).error());
      if ((*key)->size() < 16) continue;
      ++quad_count;
      ++counts[TermId(rocks::read_u64((*key)->substr(8)))];
    }
  }
  rocks::WriteOps ops;
  for (const auto& [predicate, count] : predicate_counts_) {
    if (!counts.contains(predicate)) ops.push_back(WriteOp::del("stats", rocks::id_key(predicate)));
  }
  for (const auto& [predicate, count] : counts) {
    ops.push_back(WriteOp::put("stats", rocks::id_key(predicate), rocks::u64_bytes(count)));
  }
  ops.push_back(WriteOp::put(rocks::DEFAULT_FAMILY, std::string(rocks::QUAD_COUNT_KEY),
                             rocks::u64_bytes(quad_count)));
  ops.push_back(WriteOp::put(rocks::DEFAULT_FAMILY, std::string(rocks::GENERATION_KEY),
                             rocks::u64_bytes(generation_ + 1)));
  QUARN_CHECK(write_ops(ops, false));
  quad_count_ = quad_count;
  predicate_counts_ = std::move(counts);
  ++generation_;
  return {};
}

StorageResult<void> RocksStorage::finish_bulk() {
  if (!bulk_->buffered_quads.empty() || !bulk_->named_graphs.empty()) QUARN_CHECK(spill_quads());
  QUARN_CHECK(write_ops(bulk_->buffered_ops, true));
  bulk_->buffered_ops.clear();
  // The load was written without the write-ahead log: its memtables reach the disk before
  // the counters that describe it are written with the log.
  for (std::string_view family : rocks::COLUMN_FAMILIES) QUARN_CHECK(flush_family(family));
  QUARN_CHECK(flush_family(rocks::DEFAULT_FAMILY));
  QUARN_CHECK(recount());
  bulk_.reset();
  set_auto_compactions(true);
  return {};
}

StorageResult<void> RocksStorage::end_bulk() {
  if (!bulk_) return {};
  QUARN_CHECK(finish_bulk());
  return flush_family(rocks::DEFAULT_FAMILY);
}

}  // namespace quarn::store
