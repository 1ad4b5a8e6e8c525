// The write path of the persistent store: the router that sends write operations to the open
// scope, the bulk load or the database, the batch writer, and the quad and graph writes.
// Each quad change submits its index keys, graph registration, counters and statistic as
// one list; the in-memory counters take the new values only once that list was accepted.
#include <algorithm>
#include <span>

#include <rocksdb/write_batch.h>

#include "store/rocks/bytes.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/write_headroom.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using rocks::WriteOp;

namespace {

// Operations a commit scope may buffer, and the named-graph inserts that many make.
constexpr std::size_t SCOPE_OPS_LIMIT = 4'194'304;
constexpr std::size_t SCOPE_QUADS_ESTIMATE = SCOPE_OPS_LIMIT / 10;

// The index families that hold `quad`. Views of the constant lists, never a copy with a
// destructor: a daemon thread may still write while the interpreter's exit runs the process's
// static destructors.
std::span<const std::string_view> families_of(const EncodedQuad& quad) {
  if (quad.graph_name) return rocks::NAMED_FAMILIES;
  return rocks::DEFAULT_GRAPH_FAMILIES;
}

bool op_less(const WriteOp* a, const WriteOp* b) {
  return a->family != b->family ? a->family < b->family : a->key < b->key;
}

// Whether the thread's cancel flag says stop, for a stoppable write.
bool stop_now(bool stoppable) { return stoppable && util::current_cancelled(); }

// Sorts as std::stable_sort by family and key. A stoppable sort goes in runs, each sorted and
// then merged pairwise (inplace_merge keeps equal keys in order), reading the cancel flag
// after each run and each merge: false once it says stop.
bool sort_ops(std::vector<const WriteOp*>& order, bool stoppable) {
  if (!stoppable) {
    std::stable_sort(order.begin(), order.end(), op_less);
    return true;
  }
  constexpr std::size_t RUN = std::size_t{1} << 15;
  const std::size_t n = order.size();
  auto at = [&](std::size_t i) { return order.begin() + static_cast<std::ptrdiff_t>(std::min(i, n)); };
  for (std::size_t i = 0; i < n; i += RUN) {
    std::stable_sort(at(i), at(i + RUN), op_less);
    if (stop_now(stoppable)) return false;
  }
  for (std::size_t width = RUN; width < n; width *= 2) {
    for (std::size_t i = 0; i + width < n; i += 2 * width) {
      std::inplace_merge(at(i), at(i + width), at(i + 2 * width), op_less);
      if (stop_now(stoppable)) return false;
    }
  }
  return true;
}

StorageError write_stopped() { return StorageError::io("the commit was interrupted"); }

WriteOp counter_put(std::string_view key, std::uint64_t value) {
  return WriteOp::put(rocks::DEFAULT_FAMILY, std::string(key), rocks::u64_bytes(value));
}

}  // namespace

StorageResult<void> RocksStorage::write_ops(const rocks::WriteOps& ops, bool bulk,
                                            bool stoppable) const {
  if (ops.empty()) return {};
  // Written family by family in key order: each memtable then takes its keys in sequence,
  // which is much cheaper than interleaved inserts across fourteen tables. The sort is
  // stable, so of two operations on one key the later comes last; being the one that wins,
  // it is the only one written (the batch is atomic, so the earlier ones were never seen):
  // a commit then writes each counter and statistic once, however many quads moved it.
  std::vector<const WriteOp*> order;
  order.reserve(ops.size());
  for (const WriteOp& op : ops) order.push_back(&op);
  if (!sort_ops(order, stoppable)) return std::unexpected(write_stopped());
  std::size_t bytes = 0;
  for (const WriteOp& op : ops) bytes += op.key.size() + op.value.size() + 32;
  rocks::ensure_write_headroom(bytes);
  rocksdb::WriteBatch batch(bytes);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i % 4096 == 4095 && stop_now(stoppable)) return std::unexpected(write_stopped());
    const WriteOp& op = *order[i];
    if (i + 1 < order.size() && order[i + 1]->family == op.family && order[i + 1]->key == op.key) {
      continue;
    }
    QUARN_TRY(auto* family, db_.column_family(op.family));
    rocksdb::Status status = op.kind == WriteOp::Kind::Put ? batch.Put(family, op.key, op.value)
                                                           : batch.Delete(family, op.key);
    if (!status.ok()) return std::unexpected(rocks::io_error(status));
  }
  rocksdb::WriteOptions options;
  options.disableWAL = bulk;
  rocksdb::Status status = db_.write([&] { return db_.db().Write(options, &batch); });
  // A row written over one that was read before (ids a failed load handed out and the
  // counters never covered) must not be answered from the cache.
  for (const WriteOp& op : ops) {
    if (op.family == "id2str" && op.key.size() == 8) rows_.erase(core::TermId(rocks::read_u64(op.key)));
  }
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  return {};
}

StorageResult<void> RocksStorage::apply_ops(rocks::WriteOps ops) {
  if (scope_) {
    auto& pending = scope_->pending;
    pending.insert(pending.end(), std::make_move_iterator(ops.begin()),
                   std::make_move_iterator(ops.end()));
    if (pending.size() > SCOPE_OPS_LIMIT) {
      return std::unexpected(StorageError::corruption(
          "a commit scope exceeded " + std::to_string(SCOPE_OPS_LIMIT) +
          " buffered operations, about " + std::to_string(SCOPE_QUADS_ESTIMATE) +
          " quads. A commit that large is a load, and a load belongs on the bulk path, which "
          "is built for the volume and does not promise atomicity."));
    }
    return {};
  }
  if (bulk_) return apply_bulk_ops(std::move(ops));
  return write_ops(ops, false);
}

StorageResult<bool> RocksStorage::insert(const EncodedQuad& quad) {
  if (bulk_) return insert_bulk(quad);
  QUARN_TRY(bool stored, contains(quad));
  if (stored) return false;
  rocks::WriteOps ops;
  for (std::string_view family : families_of(quad)) {
    ops.push_back(WriteOp::put(family, rocks::quad_key(family, quad)));
  }
  if (quad.graph_name) ops.push_back(WriteOp::put("graphs", rocks::id_key(*quad.graph_name)));
  std::uint64_t quad_count = quad_count_ + 1;
  std::uint64_t generation = generation_ + 1;
  auto it = predicate_counts_.find(quad.predicate);
  std::uint64_t predicate_count = (it == predicate_counts_.end() ? 0 : it->second) + 1;
  ops.push_back(counter_put(rocks::QUAD_COUNT_KEY, quad_count));
  ops.push_back(counter_put(rocks::GENERATION_KEY, generation));
  ops.push_back(WriteOp::put("stats", rocks::id_key(quad.predicate),
                             rocks::u64_bytes(predicate_count)));
  // Room for the count first: once the write is made, nothing after it may fail to allocate.
  predicate_counts_.reserve(predicate_counts_.size() + 1);
  QUARN_CHECK(apply_ops(std::move(ops)));
  quad_count_ = quad_count;
  generation_ = generation;
  predicate_counts_[quad.predicate] = predicate_count;
  note_quad(quad, /*present=*/true, /*in_db=*/false);
  if (quad.graph_name) QUARN_CHECK(note_graph(*quad.graph_name, true));
  return true;
}

StorageResult<bool> RocksStorage::remove(const EncodedQuad& quad) {
  QUARN_CHECK(refuse_during_bulk());
  QUARN_TRY(bool stored, contains(quad));
  if (!stored) return false;
  rocks::WriteOps ops;
  for (std::string_view family : families_of(quad)) {
    ops.push_back(WriteOp::del(family, rocks::quad_key(family, quad)));
  }
  std::uint64_t quad_count = quad_count_ - 1;
  std::uint64_t generation = generation_ + 1;
  ops.push_back(counter_put(rocks::QUAD_COUNT_KEY, quad_count));
  ops.push_back(counter_put(rocks::GENERATION_KEY, generation));
  auto it = predicate_counts_.find(quad.predicate);
  if (it != predicate_counts_.end()) {
    if (it->second > 1) {
      ops.push_back(WriteOp::put("stats", rocks::id_key(quad.predicate),
                                 rocks::u64_bytes(it->second - 1)));
    } else {
      ops.push_back(WriteOp::del("stats", rocks::id_key(quad.predicate)));
    }
  }
  QUARN_CHECK(apply_ops(std::move(ops)));
  quad_count_ = quad_count;
  generation_ = generation;
  if (it != predicate_counts_.end() && --it->second == 0) predicate_counts_.erase(it);
  note_quad(quad, /*present=*/false, /*in_db=*/true);
  return true;
}

StorageResult<bool> RocksStorage::graph_registered(TermId graph) const {
  if (scope_) {
    if (const rocks::Presence* record = scope_->graph_record(graph)) return record->present;
  }
  return read_graph(graph);
}

StorageResult<bool> RocksStorage::create_graph(TermId graph) {
  QUARN_CHECK(refuse_during_bulk());
  QUARN_TRY(bool registered, graph_registered(graph));
  if (registered) return false;
  rocks::WriteOps ops;
  ops.push_back(WriteOp::put("graphs", rocks::id_key(graph)));
  QUARN_CHECK(apply_ops(std::move(ops)));
  QUARN_CHECK(note_graph(graph, true));
  return true;
}

StorageResult<bool> RocksStorage::drop_graph(TermId graph) {
  QUARN_CHECK(refuse_during_bulk());
  QUARN_TRY(bool registered, graph_registered(graph));
  QUARN_TRY(auto quads, collect_quads(quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                        GraphSelector::named(graph))));
  for (const EncodedQuad& quad : quads) QUARN_CHECK(remove(quad));
  if (!registered) return false;
  rocks::WriteOps ops;
  ops.push_back(WriteOp::del("graphs", rocks::id_key(graph)));
  QUARN_CHECK(apply_ops(std::move(ops)));
  QUARN_CHECK(note_graph(graph, false));
  return true;
}

}  // namespace quarn::store
