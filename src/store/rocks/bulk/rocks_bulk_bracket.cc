// The bracket of a bulk load: beginning it, finishing it (the last dictionary epoch, the
// merge, which also counts the quads the load adds, and the one atomic ingestion of the index
// files), and the writing of the counts that closes it on every path. A durable marker spans
// the load, so a store opened after an interrupted load rebuilds its counts. The store's constructor and destructor live here too: the bulk state
// they own is a complete type only on this side.
#include <new>
#include <system_error>
#include <thread>

#include <rocksdb/write_batch.h>

#include "store/rocks/bulk/bulk_state.h"
#include "store/rocks/bulk/index_merge.h"
#include "store/rocks/bytes.h"
#include "store/rocks/counter_keys.h"
#include "store/rocks/key_cursor.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/tidy.h"
#include "store/rocks/bulk/worker_thread.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/side_work.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store {

using core::TermId;
using rocks::WriteOp;
using rocks::bulk::BulkState;

RocksStorage::RocksStorage(rocks::RocksHandle db, std::filesystem::path path)
    : db_(std::move(db)), path_(std::move(path)) {}

RocksStorage::~RocksStorage() {
  join_bulk_release();
  if (!bulk_) return;
  bulk_.reset();
  rocks::bulk::remove_ingest_dir(path_);
}

void RocksStorage::remove_stale_scratch() const {
  // A link or a file in the directory's place stays, for the next bulk load to refuse.
  std::error_code error;
  auto scratch = std::filesystem::symlink_status(path_ / rocks::bulk::INGEST_DIR_NAME, error);
  if (std::filesystem::is_directory(scratch)) rocks::bulk::remove_ingest_dir(path_);
}

void RocksStorage::debug_print_bulk(std::ostream& out) const {
  if (!bulk_) {
    out << "None";
    return;
  }
  out << "Some(BulkState { buffered_ops: " << bulk_->buffered_ops.size()
      << ", distinct_terms: " << bulk_->distinct_terms.size()
      << ", buffered_quads: " << bulk_->buffered_quads.size()
      << ", named_graphs: " << bulk_->named_graphs.size()
      << ", sorted_ingestion: " << (bulk_->sorted_ingestion ? "true" : "false")
      << ", spilled: " << (bulk_->spill ? "true" : "false") << " })";
}

StorageResult<void> RocksStorage::begin_bulk() {
  if (scope_) {
    return std::unexpected(StorageError::corruption(
        "a commit scope is open; a bulk load inside one would buffer into it"));
  }
  if (bulk_) return std::unexpected(StorageError::corruption("a bulk load is already running"));
  // The last load's state goes first: its runs lived in the scratch directory made anew here.
  // Freeing it can take a good part of a second, which a signal does not wait for.
  QUARN_CHECK(wait_for_bulk_release());
  spills_ = 0;
  warmer_.reset();  // the load wants the machine, and its blocks will be new ones
  probe_cache_.clear();  // first: its shape reads stop, and give back their cursors
  if (!rows_.clear(util::current_cancelled)) {
    return std::unexpected(rocks::bulk::interrupted_error());
  }
  cursors_.clear();
  // Whatever an earlier load left in the scratch directory goes first.
  QUARN_CHECK(rocks::bulk::ingest_dir(path_));
  rocks::bulk::remove_ingest_dir(path_);
  QUARN_TRY(auto dir, rocks::bulk::ingest_dir(path_));

  QUARN_TRY(auto* family, db_.column_family(rocks::DEFAULT_FAMILY));
  rocksdb::Status status = db_.write(
      [&] { return db_.db().Put(rocksdb::WriteOptions(), family, rocks::BULK_LOAD_KEY, ""); });
  if (!status.ok()) return std::unexpected(rocks::io_error(status));

  std::optional<rocks::bulk::SeenFilter> seen;
  if (term_count() == 0 && tuning_.seen_bytes != 0) seen.emplace(tuning_.seen_bytes / 8);
  auto state = std::make_unique<BulkState>(std::move(dir), tuning_, faults_, std::move(seen), next_);
  // The marker must be on the disk before the first ingestion. Syncing the log syncs every
  // write before it too (the deletions of a large update can take the disk half a second),
  // which nothing can cut short: it runs beside the load, and the first ingestion waits for it.
  // Short of room for a thread (an address-space limit), or refused one, the load syncs here.
  if (util::room_for_threads(1)) {
    try {
      state->marker_sync.emplace("the log sync", [&db = db_] { return db.db().SyncWAL(); });
    } catch (const std::system_error&) {
    }
  }
  if (!state->marker_sync) {
    status = db_.write([&] { return db_.db().SyncWAL(); });
    if (!status.ok()) return std::unexpected(rocks::io_error(status));
  }
  bulk_ = std::move(state);
  return {};
}

StorageResult<void> RocksStorage::wait_for_marker(BulkState& state) {
  if (!state.marker_sync) return {};
  auto synced = state.marker_sync->join();
  state.marker_sync.reset();
  if (!synced) return std::unexpected(std::move(synced).error());
  // A failed sync stops the database as a failed write does.
  rocksdb::Status status = db_.write([&] { return *synced; });
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  return {};
}

StorageResult<rocks::bulk::IndexFiles> RocksStorage::merge_index_files(
    BulkState& state, std::optional<rocks::bulk::IndexRuns> runs) {
  if (!runs && state.buffered_quads.empty()) {
    return rocks::bulk::IndexFiles{{}, {quad_count_, predicate_counts_}};
  }
  QUARN_TRY(auto dir, rocks::bulk::ingest_dir(path_));
  QUARN_TRY(auto made, rocks::bulk::build_index_files(dir, state.buffered_quads, std::move(runs),
                                                      tuning_.index_file_rows, state.faults,
                                                      quad_count_ == 0 ? nullptr : &db_));
  // The counts of the store as it will be: those kept so far and the quads the load adds.
  made.counts.quads += quad_count_;
  for (const auto& [predicate, count] : predicate_counts_) made.counts.predicates[predicate] += count;
  auto graphs = rocks::bulk::build_graphs_file(dir, state.named_graphs);
  if (!graphs) {
    for (const auto& file : made.files) rocks::bulk::remove_scratch_file(file.path);
    return std::unexpected(std::move(graphs).error());
  }
  if (*graphs) made.files.push_back(std::move(**graphs));
  return made;
}

StorageResult<rocks::bulk::IndexCounts> RocksStorage::ingest_load(
    BulkState& state, std::optional<rocks::bulk::IndexRuns> runs) {
  QUARN_TRY(auto dir, rocks::bulk::ingest_dir(path_));
  auto sets = std::make_shared<std::vector<rocks::bulk::DictRunSet>>(std::move(state.dict_runs));
  rocks::bulk::WorkerThread<std::vector<rocks::bulk::TableFile>> last_epoch(
      "the dictionary flush thread", [dir, epoch = state.dict_epoch, sets, faults = state.faults] {
        return rocks::bulk::build_dict_ssts(dir, epoch, std::move(*sets), faults);
      });
  auto index_files = merge_index_files(state, std::move(runs));
  auto dict_files = last_epoch.join();
  auto discard = [](const std::vector<rocks::bulk::TableFile>& files) {
    for (const auto& file : files) rocks::bulk::remove_scratch_file(file.path);
  };
  if (!index_files || !dict_files) {
    if (index_files) discard(index_files->files);
    if (dict_files) discard(*dict_files);
    return std::unexpected(!dict_files ? dict_files.error() : index_files.error());
  }
  // No quad reaches the indexes before the dictionary rows of its terms; the nine orders
  // and the graphs go in together, so the indexes never disagree. The load may still stop
  // before the dictionary goes in and after (its rows without quads are what an interrupted
  // load leaves anyway).
  auto go_on = []() -> StorageResult<void> {
    if (util::current_cancelled()) return std::unexpected(rocks::bulk::interrupted_error());
    return {};
  };
  auto ingested = go_on();
  if (ingested) ingested = wait_for_marker(state);
  if (ingested) {
    std::vector<rocks::bulk::TableFile> both = index_files->files;
    both.insert(both.end(), dict_files->begin(), dict_files->end());
    ingested = flush_before_ingest(both);
  }
  if (ingested) ingested = ingest_dictionary(*dict_files);
  if (ingested) ingested = faults_.check(rocks::bulk::BulkPhase::Ingest);
  if (ingested) ingested = go_on();
  if (!ingested) {
    discard(index_files->files);
    discard(*dict_files);  // unlinks nothing once they were ingested (moved) or removed
    return std::unexpected(std::move(ingested).error());
  }
  // The commit: from here on the load is whole, and what is left to do is quick.
  QUARN_CHECK(ingest_atomically(index_files->files));
  return std::move(index_files->counts);
}

StorageResult<void> RocksStorage::finish_bulk() {
  std::optional<StorageError> first;
  auto note = [&](StorageResult<void> result) {
    if (!result && !first) first = std::move(result).error();
  };
  std::unique_ptr<BulkState> state;
  // What the indexes hold at the end: the merge's counts once the load is in, the counts kept
  // so far otherwise (a load that failed or stopped ingested none of its quads).
  std::optional<rocks::bulk::IndexCounts> loaded;
  if (bulk_) {
    (void)finish_dict_flush(true);
    state = std::move(bulk_);
    last_resolves_ = state->resolves;
    first = state->failure;
    // An interrupted load (its cancel flag set, by the load itself or now) ingests nothing.
    if (!first && util::current_cancelled()) first = rocks::bulk::interrupted_error();
    if (!first) note(faults_.check(rocks::bulk::BulkPhase::Finish));
    if (!first) note(write_ops(state->buffered_ops, true));
    std::optional<rocks::bulk::IndexRuns> runs;
    if (state->spill) {
      auto joined = state->spill->join();
      state->spill.reset();
      if (joined) {
        runs.emplace(std::move(*joined));
      } else {
        note(std::unexpected(std::move(joined).error()));
      }
    }
    // A failed load ingests nothing more: a quad must never reach the indexes while one of
    // its terms lacks its dictionary rows.
    if (!first) {
      auto ingested = ingest_load(*state, std::move(runs));
      if (ingested) {
        loaded = std::move(*ingested);
      } else {
        note(std::unexpected(std::move(ingested).error()));
      }
    }
    // Joins what is left and unlinks the remaining runs.
    runs.reset();
  }
  if (loaded) {
    // The load is in. Counts the disk refuses, or that memory is too short to write, leave the
    // marker, and the next open recounts; meanwhile the counts in memory are the load's, as its
    // quads are in the indexes (the next load adds to them).
    auto keep_in_memory = [&] {
      quad_count_ = loaded->quads;
      predicate_counts_ = std::move(loaded->predicates);
      ++generation_;
    };
    try {
      if (!close_bulk_bracket(loaded->quads, loaded->predicates)) keep_in_memory();
    } catch (const std::bad_alloc&) {
      keep_in_memory();
      throw;
    }
  } else {
    note(close_bulk_bracket(quad_count_, predicate_counts_));
  }
  rocks::bulk::remove_ingest_dir(path_);
  // Its files went with the directory: what is left of the state is memory.
  if (state) release_bulk_state(std::move(state));
  if (first) return std::unexpected(std::move(*first));
  return {};
}

void RocksStorage::release_bulk_state(std::unique_ptr<BulkState> state) {
  join_bulk_release();
  // Turning automatic compactions back on writes the options file once per index family
  // (0.1-0.3 s in all), which the end of a load need not wait for either.
  bool paused = state->compactions_paused;
  bulk_release_done_.store(false, std::memory_order_relaxed);
  // The thread is the process's side work until it ends: an exit meanwhile would destroy
  // RocksDB's process-wide objects under its calls (the sync of the log a load stopped in its
  // first moments began, above all).
  util::side_work_queued();
  try {
    bulk_release_ = util::start_thread<util::StackThread>(
        [this, paused, state = std::move(state)]() mutable {
          if (paused) set_auto_compactions(true);
          state.reset();
          bulk_release_done_.store(true, std::memory_order_release);
          util::side_work_ended();
        });
  } catch (const std::exception&) {
    // The system refused the thread, or memory was short for it (the state is freed with the
    // body, here or on the thread that ended without running it).
    util::side_work_ended();
    bulk_release_done_.store(true, std::memory_order_relaxed);
    if (paused) set_auto_compactions(true);
  }
}

void RocksStorage::join_bulk_release() {
  if (bulk_release_.joinable()) bulk_release_.join();
}

StorageResult<void> RocksStorage::wait_for_bulk_release() {
  while (bulk_release_.joinable() && !bulk_release_done_.load(std::memory_order_acquire)) {
    if (util::current_cancelled()) return std::unexpected(rocks::bulk::interrupted_error());
    std::this_thread::sleep_for(util::CancelFlag::TICK);
  }
  join_bulk_release();
  return {};
}

StorageResult<void> RocksStorage::end_bulk() {
  // Rows read while the load ran may belong to ids that a failed load leaves uncounted.
  auto finished = finish_bulk();
  rows_.clear();
  probe_cache_.clear();  // first: its shape reads stop, and give back their cursors
  // Ingested files may carry no new sequence number, so an idle iterator would miss them.
  cursors_.clear();
  QUARN_CHECK(std::move(finished));
  // The load is in; a failure in what keeps the store's files bounded (a full disk) undoes
  // nothing of it, and a signal now stops that tidying rather than the load.
  rocks::tidy_after_load(db_);
  return {};
}

void RocksStorage::abort_bulk() {
  if (!bulk_) return;
  // Ended without a write to the database (memory is short, and RocksDB does not survive an
  // allocation failing inside it): nothing the cut-short write left is read, the load's threads
  // are joined and its files removed. Its marker stays, so the next open recounts the quads,
  // as after a load cut short by a crash; the counts in memory never included the load's.
  std::unique_ptr<BulkState> state = std::move(bulk_);
  if (state->pending_flush) (void)state->pending_flush->thread.join();
  if (state->spill) (void)state->spill->join();
  last_resolves_ = state->resolves;
  bool paused = state->compactions_paused;
  state.reset();
  rocks::bulk::remove_ingest_dir(path_);
  probe_cache_.clear();  // first: its shape reads stop, and give back their cursors
  rows_.clear();
  cursors_.clear();
  if (paused) set_auto_compactions(true);
}

StorageResult<void> RocksStorage::recount_and_close_bulk_bracket() {
  std::uint64_t quad_count = 0;
  PredicateCounts counts;
  for (auto [family, width, predicate_at] :
       {std::tuple<std::string_view, std::size_t, std::size_t>{"dspo", 24, 8},
        {"gspo", 32, 16}}) {
    QUARN_TRY(auto cursor, rocks::KeyCursor::open(db_, family, {}, std::nullopt, true,
                                                  scan_settings()));
    while (auto key = cursor->next_key()) {
      if (!*key) return std::unexpected(std::move(*key).error());
      if ((*key)->size() != width) {
        return std::unexpected(rocks::wrong_key_width(width, (*key)->size()));
      }
      ++quad_count;
      ++counts[TermId(rocks::read_u64((*key)->substr(predicate_at)))];
    }
  }
  if (db_.stopped()) {
    // Opened for reading only (a full disk): the counts serve its reads, and the bracket stays
    // for the next open that writes.
    quad_count_ = quad_count;
    predicate_counts_ = std::move(counts);
    return {};
  }
  return close_bulk_bracket(quad_count, std::move(counts));
}

StorageResult<void> RocksStorage::close_bulk_bracket(std::uint64_t quad_count,
                                                     PredicateCounts counts) {
  rocks::WriteOps ops;
  for (const auto& [predicate, count] : predicate_counts_) {
    ops.push_back(WriteOp::del("stats", rocks::id_key(predicate)));
  }
  for (const auto& [predicate, count] : counts) {
    ops.push_back(WriteOp::put("stats", rocks::id_key(predicate), rocks::u64_bytes(count)));
  }
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    auto it = next_.find(kind);
    ops.push_back(WriteOp::put(rocks::DEFAULT_FAMILY, std::string(key),
                               rocks::u64_bytes(it == next_.end() ? 0 : it->second)));
  }
  ops.push_back(WriteOp::put(rocks::DEFAULT_FAMILY, std::string(rocks::QUAD_COUNT_KEY),
                             rocks::u64_bytes(quad_count)));
  ops.push_back(WriteOp::put(rocks::DEFAULT_FAMILY, std::string(rocks::GENERATION_KEY),
                             rocks::u64_bytes(generation_ + 1)));
  ops.push_back(WriteOp::del(rocks::DEFAULT_FAMILY, std::string(rocks::BULK_LOAD_KEY)));
  QUARN_CHECK(write_ops(ops, false));
  quad_count_ = quad_count;
  predicate_counts_ = std::move(counts);
  ++generation_;
  return {};
}

StorageResult<void> RocksStorage::raise_counters() {
  QUARN_TRY(auto* family, db_.column_family("id2str"));
  std::unique_ptr<rocksdb::Iterator> it(db_.db().NewIterator(rocksdb::ReadOptions(), family));
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    std::string last = rocks::id_key(TermId::make(kind, core::PAYLOAD_MASK));
    it->SeekForPrev(last);
    if (!it->status().ok()) return std::unexpected(rocks::io_error(it->status()));
    if (!it->Valid() || it->key().size() < 8) continue;
    TermId id(rocks::read_u64(it->key().ToStringView()));
    if (id.kind() != kind) continue;
    std::uint64_t& counter = next_[kind];
    counter = std::max(counter, id.payload() + 1);
  }
  return {};
}

}  // namespace quarn::store
