// The write path of a bulk load: buffered quads handed to the spill worker, term resolution
// through the hot-term map and the seen filter, dictionary writes routed into run sets, and
// the dictionary flushes that turn each epoch into ingested table files.
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include <rocksdb/write_batch.h>

#include "store/rocks/bulk/bulk_state.h"
#include "store/rocks/bulk/worker_thread.h"
#include "store/rocks/bytes.h"
#include "store/rocks/counter_keys.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using rocks::WriteOp;
using rocks::bulk::BulkState;
using rocks::bulk::HotTerm;

namespace {

constexpr std::uint64_t BUCKET_LIMITS[] = {10'000, 50'000, 200'000};

std::uint64_t elapsed_nanos(std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point end) {
  if (end <= start) return 0;
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  return static_cast<std::uint64_t>(nanos);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Buffers an operation. A Put to a key of the default column family that already waits
// replaces the waiting value: only the last value of a counter matters, and every new term
// raises one.
void buffer_op(BulkState& state, WriteOp op) {
  if (op.family == rocks::DEFAULT_FAMILY) {
    if (op.kind == WriteOp::Kind::Put) {
      auto [it, fresh] = state.buffered_puts.try_emplace(op.key, state.buffered_ops.size());
      if (!fresh) {
        state.buffered_ops[it->second].value = std::move(op.value);
        return;
      }
    } else {
      state.buffered_puts.erase(op.key);
    }
  }
  state.buffered_ops.push_back(std::move(op));
}

}  // namespace

StorageError RocksStorage::fail_bulk(StorageError error) {
  if (bulk_ && !bulk_->failure) bulk_->failure = error;
  return error;
}

StorageResult<void> RocksStorage::refuse_during_bulk() const {
  if (!bulk_) return {};
  return std::unexpected(StorageError::corruption(
      "a bulk load is running; quads cannot be removed and graphs cannot be created or "
      "dropped until it ends"));
}

StorageResult<bool> RocksStorage::insert_bulk(const EncodedQuad& quad) {
  BulkState& state = *bulk_;
  if (state.failure) return std::unexpected(*state.failure);
  state.buffered_quads.push_back(quad);
  if (quad.graph_name) state.named_graphs.insert(*quad.graph_name);
  if (state.buffered_quads.size() < tuning_.ingest_limit) return true;
  auto dir = rocks::bulk::ingest_dir(path_);
  if (!dir) return std::unexpected(fail_bulk(std::move(dir).error()));
  ++spills_;
  rocks::bulk::QuadBatch batch = std::move(state.buffered_quads);
  state.buffered_quads = {};
  state.buffered_quads.reserve(tuning_.ingest_limit);
  if (!state.spill) {
    // The index families are written by the load's last step alone: their compactions are
    // paused for a load long enough to spill, which they would compete with for the disk,
    // and never for a shorter one, which the options file written twice per index family
    // (0.1-0.3 s) would take longer than.
    set_auto_compactions(false);
    state.compactions_paused = true;
    state.spill.emplace(rocks::bulk::IndexRuns(*dir), state.faults);
  }
  if (state.spill->send(std::move(batch))) {
    auto joined = state.spill->join();
    state.spill.reset();
    return std::unexpected(fail_bulk(
        joined ? StorageError::io("the spill worker stopped before the load finished")
               : std::move(joined).error()));
  }
  return true;
}

StorageResult<TermId> RocksStorage::resolve_bulk(const rdf::Term& term, std::string row,
                                                 rocks::WriteOps& ops) {
  BulkState& state = *bulk_;
  if (state.failure) return std::unexpected(*state.failure);
  std::uint32_t clock = ++state.clock;
  auto hot = state.distinct_terms.find(row);
  if (hot != state.distinct_terms.end()) {
    if (hot->second.first_use == rocks::bulk::UNSET_USE) hot->second.first_use = clock;
    hot->second.last_use = clock;
    return hot->second.term_id;
  }
  // The key only now: a term answered from the map needs none.
  rocks::Str2IdKey key = rocks::str2id_key(row);
  BulkResolves& resolves = state.resolves;
  if (state.seen && !state.seen->probe(row)) {
    ++resolves.skipped;
  } else {
    auto start = std::chrono::steady_clock::now();
    auto found = find_term_id(key, term);
    auto end = std::chrono::steady_clock::now();
    if (!found) return std::unexpected(fail_bulk(std::move(found).error()));
    std::uint64_t nanos = elapsed_nanos(start, end);
    resolves.nanos = saturating_add(resolves.nanos, nanos);
    std::size_t bucket = 0;
    while (bucket < 3 && nanos >= BUCKET_LIMITS[bucket]) ++bucket;
    ++resolves.buckets[bucket];
    ++(*found ? resolves.hits : resolves.misses);
    if (*found) {
      state.distinct_terms.insert_or_assign(std::move(row), HotTerm{**found, clock, clock});
      // Terms read from the store can always be read again: past the cap the map drops
      // every cold entry already in the database, so a load of known terms stays bounded.
      if (state.distinct_terms.size() > state.hot_check) {
        rocks::bulk::evict_cold_terms(state.ingested, state.distinct_terms);
        state.hot_check = std::max<std::uint64_t>(tuning_.hot_term_cap,
                                                  2 * state.distinct_terms.size());
      }
      return **found;
    }
  }

  TermId id = allocate_id(term, ops);
  if (state.seen) state.seen->insert(row);
  state.distinct_terms.insert_or_assign(row, HotTerm{id, clock, clock});
  ops.push_back(WriteOp::put("id2str", rocks::id_key(id), row));
  std::string value;
  if (key.hashed) {
    auto listed = state.candidates.find(key.key);
    if (listed != state.candidates.end()) {
      value = listed->second;
    } else {
      auto stored = stored_candidates(key.key);
      if (!stored) return std::unexpected(fail_bulk(std::move(stored).error()));
      value = std::move(*stored);
    }
    rocks::append_u64(value, id.raw());
    state.candidates[key.key] = value;
  } else {
    value = rocks::id_key(id);
  }
  ops.push_back(WriteOp::put("str2id", std::move(key.key), std::move(value)));
  return id;
}

StorageResult<void> RocksStorage::apply_bulk_ops(rocks::WriteOps ops) {
  BulkState& state = *bulk_;
  if (state.failure) return std::unexpected(*state.failure);
  for (WriteOp& op : ops) {
    bool dictionary = op.kind == WriteOp::Kind::Put &&
                      (op.family == "str2id" || op.family == "id2str");
    if (!dictionary) {
      buffer_op(state, std::move(op));
      continue;
    }
    auto& set = state.dict_runs[op.family == "str2id" ? 0 : 1];
    auto added = set.add(op.key, op.value);
    if (!added) return std::unexpected(fail_bulk(std::move(added).error()));
  }
  bool flush_due = !state.dict_runs[0].runs().empty() || !state.dict_runs[1].runs().empty();
  if (state.buffered_ops.size() > rocks::bulk::BULK_OPS_LIMIT) {
    rocks::WriteOps taken = std::move(state.buffered_ops);
    state.buffered_ops = {};
    state.buffered_puts.clear();
    auto written = write_ops(taken, true);
    if (!written) return std::unexpected(fail_bulk(std::move(written).error()));
  }
  QUARN_CHECK(finish_dict_flush(false));
  if (flush_due) QUARN_CHECK(start_dict_flush());
  return {};
}

StorageResult<void> RocksStorage::start_dict_flush() {
  QUARN_CHECK(finish_dict_flush(true));
  BulkState& state = *bulk_;
  auto sets = std::make_shared<std::vector<rocks::bulk::DictRunSet>>(std::move(state.dict_runs));
  std::uint64_t epoch = state.dict_epoch;
  state.dict_runs = state.new_epoch(epoch + 1, tuning_.dict_spill_bytes);
  state.pending_flush.emplace(rocks::bulk::PendingFlush{
      next_,
      rocks::bulk::WorkerThread<std::vector<rocks::bulk::TableFile>>(
          "the dictionary flush thread",
          [dir = state.dir, epoch, sets, faults = state.faults] {
            return rocks::bulk::build_dict_ssts(dir, epoch, std::move(*sets), faults);
          })});
  ++state.dict_epoch;
  return {};
}

StorageResult<void> RocksStorage::finish_dict_flush(bool force) {
  if (!bulk_ || !bulk_->pending_flush) return {};
  BulkState& state = *bulk_;
  if (!force && !state.pending_flush->thread.finished()) return {};
  rocks::bulk::PendingFlush pending = std::move(*state.pending_flush);
  state.pending_flush.reset();
  auto files = pending.thread.join();
  if (!files) return std::unexpected(fail_bulk(std::move(files).error()));
  auto ingested = ingest_dictionary(*files);
  if (!ingested) return std::unexpected(fail_bulk(std::move(ingested).error()));
  state.ingested = pending.counters;
  std::uint64_t kept = rocks::bulk::evict_cold_terms(pending.counters, state.distinct_terms);
  state.clock = 0;
  state.resolves.retained += kept;
  ++state.resolves.flushes;
  return {};
}

StorageResult<void> RocksStorage::persist_counters() {
  QUARN_TRY(auto* family, db_.column_family(rocks::DEFAULT_FAMILY));
  rocksdb::WriteBatch batch;
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    auto it = next_.find(kind);
    batch.Put(family, key, rocks::u64_bytes(it == next_.end() ? 0 : it->second));
  }
  rocksdb::WriteOptions options;
  options.sync = true;
  rocksdb::Status status = db_.write([&] { return db_.db().Write(options, &batch); });
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  return {};
}

StorageResult<void> RocksStorage::ingest_dictionary(
    const std::vector<rocks::bulk::TableFile>& files) {
  if (files.empty()) return {};
  // The counters reach the log before any entry they cover reaches the database, so an id
  // is never handed out twice, whatever happens next.
  auto persisted = persist_counters();
  if (persisted) persisted = faults_.check(rocks::bulk::BulkPhase::DictIngest);
  if (!persisted) {
    for (const auto& file : files) rocks::bulk::remove_scratch_file(file.path);
    return persisted;
  }
  return ingest_atomically(files);
}

StorageResult<void> RocksStorage::flush_before_ingest(
    const std::vector<rocks::bulk::TableFile>& files) {
  std::vector<rocksdb::ColumnFamilyHandle*> families;
  for (const auto& file : files) {
    QUARN_TRY(auto* family, db_.column_family(file.family));
    if (std::find(families.begin(), families.end(), family) == families.end()) {
      families.push_back(family);
    }
  }
  if (families.empty()) return {};
  // A flush that fails in the background ends the wait: the ingestion then meets the error.
  auto background_errors = [&] {
    std::uint64_t errors = 0;
    db_.db().GetIntProperty(rocksdb::DB::Properties::kBackgroundErrors, &errors);
    return errors;
  };
  const std::uint64_t errors_before = background_errors();
  rocksdb::FlushOptions options;
  options.wait = false;
  options.allow_write_stall = true;
  rocksdb::Status status = db_.write([&] { return db_.db().Flush(options, families); });
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  auto flushed = [&] {
    for (auto* family : families) {
      std::uint64_t waiting = 0;
      if (!db_.db().GetIntProperty(family, "rocksdb.num-immutable-mem-table", &waiting) ||
          waiting != 0) {
        return false;
      }
    }
    return true;
  };
  while (!flushed() && background_errors() == errors_before) {
    if (util::current_cancelled()) return std::unexpected(rocks::bulk::interrupted_error());
    std::this_thread::sleep_for(util::CancelFlag::TICK);
  }
  return {};
}

StorageResult<void> RocksStorage::ingest_atomically(
    const std::vector<rocks::bulk::TableFile>& files) {
  std::vector<rocksdb::IngestExternalFileArg> args;
  auto result = [&]() -> StorageResult<void> {
    for (const auto& file : files) {
      QUARN_TRY(auto* family, db_.column_family(file.family));
      auto it = std::find_if(args.begin(), args.end(), [&](const auto& arg) {
        return arg.column_family == family;
      });
      if (it == args.end()) {
        args.emplace_back();
        it = std::prev(args.end());
        it->column_family = family;
        it->options.move_files = true;
      }
      it->external_files.push_back(file.path.string());
    }
    if (args.empty()) return {};
    // A failure stops the database as a failed write does; the next write request opens it
    // anew.
    rocksdb::Status status = db_.write([&] { return db_.db().IngestExternalFiles(args); });
    if (!status.ok()) return std::unexpected(rocks::io_error(status));
    return {};
  }();
  if (!result) {
    for (const auto& file : files) rocks::bulk::remove_scratch_file(file.path);
  }
  return result;
}

}  // namespace quarn::store
