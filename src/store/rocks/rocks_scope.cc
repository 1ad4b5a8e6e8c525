// Commit scopes of the persistent store: the scope collects every write in memory, the
// commit writes the collection as one batch, the abort (or a failed commit) drops it and
// restores the counters, the dictionary's next payloads included (the scope's terms were
// never written, so their ids are free again).
#include <utility>

#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/tidy.h"
#include "util/error.h"

namespace quarn::store {
namespace {

// Fewer removed quads leave too few deletion markers for a read to notice.
constexpr std::uint64_t REMOVALS_WORTH_COMPACTING = 16384;

}  // namespace

StorageResult<void> RocksStorage::begin_scope() {
  if (bulk_) {
    return std::unexpected(StorageError::corruption(
        "a bulk load is running; its buffer and a scope's would interleave"));
  }
  if (scope_) return std::unexpected(StorageError::corruption(std::string(SCOPE_ALREADY_OPEN)));
  scope_.emplace(quad_count_, predicate_counts_, generation_, next_);
  return {};
}

StorageResult<void> RocksStorage::commit_scope() {
  if (!scope_) return std::unexpected(StorageError::corruption(std::string(NO_SCOPE_OPEN)));
  // A signal that lands while the batch is sorted and built stops the commit, which then
  // leaves the store as before the scope; once the batch goes to the database it completes.
  auto written = write_ops(scope_->pending, false, /*stoppable=*/true);
  if (!written) {
    // Nothing of the scope was written: every counter is back at its value at begin.
    restore_counters();
    scope_.reset();
    return written;
  }
  const rocks::ScopeState::Removals removed = scope_->removed_stored();
  scope_.reset();
  // Removals of at least as many quads as are left: the families they were removed from are
  // compacted now, at a cost about that of the removals, so that no later read of the families
  // steps over their deletion markers.
  auto worth_compacting = [&](std::uint64_t removals) {
    return removals >= REMOVALS_WORTH_COMPACTING && removals >= quad_count_;
  };
  if (worth_compacting(removed.default_graph)) {
    rocks::compact_after_removals(db_, rocks::DEFAULT_GRAPH_FAMILIES);
  }
  if (worth_compacting(removed.named)) rocks::compact_after_removals(db_, rocks::NAMED_FAMILIES);
  return written;
}

void RocksStorage::abort_scope() {
  if (!scope_) return;
  restore_counters();
  scope_.reset();
}

void RocksStorage::restore_counters() noexcept {
  quad_count_ = scope_->quad_count;
  predicate_counts_ = std::move(scope_->predicate_counts);
  generation_ = scope_->generation;
  next_ = std::move(scope_->next_payloads);
}

void RocksStorage::note_quad(const EncodedQuad& quad, bool present, bool in_db) {
  if (scope_) scope_->note_quad(quad, present, in_db);
}

StorageResult<void> RocksStorage::note_graph(core::TermId graph, bool present) {
  if (!scope_) return {};
  bool in_db;
  if (const rocks::Presence* record = scope_->graph_record(graph)) {
    in_db = record->in_db;
  } else {
    QUARN_TRY(in_db, read_graph(graph));
  }
  scope_->note_graph(graph, in_db, present);
  return {};
}

}  // namespace quarn::store
