#pragma once
// BulkState: a running bulk load of the persistent store. Quads wait in a buffer that the
// spill worker turns into sorted runs; new dictionary entries wait in dictionary run sets
// that a flush thread turns into table files epoch by epoch; the end of the load merges the
// runs into index table files and ingests them all at once. Dropping the state joins every
// thread it started and removes its scratch files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/btree_set.h>
#include <rocksdb/status.h>

#include "core/term_id.h"
#include "store/encoded_quad.h"
#include "store/rocks/bulk/dict_runs.h"
#include "store/rocks/bulk/hot_terms.h"
#include "store/rocks/bulk/seen_filter.h"
#include "store/rocks/bulk/spill_worker.h"
#include "store/rocks/bulk/table_file.h"
#include "store/rocks/bulk/worker_thread.h"
#include "store/rocks/bulk_resolves.h"
#include "store/rocks/bulk_tuning.h"
#include "store/rocks/write_op.h"
#include "store/storage.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks::bulk {

// Buffered operations are written once more than this many are waiting.
inline constexpr std::size_t BULK_OPS_LIMIT = 65535;

// A dictionary epoch being turned into table files by its own thread.
struct PendingFlush {
  KindCounters counters;  // the store's counters when the flush started
  WorkerThread<std::vector<TableFile>> thread;
};

struct BulkState {
  BulkState(std::filesystem::path dir, const BulkTuning& tuning, FaultPoint faults,
            std::optional<SeenFilter> seen, KindCounters counters)
      : seen(std::move(seen)),
        ingested(std::move(counters)),
        hot_check(tuning.hot_term_cap),
        dir(std::move(dir)),
        faults(std::move(faults)) {
    dict_runs = new_epoch(0, tuning.dict_spill_bytes);
  }

  // The two run sets of an epoch: "str2id", then "id2str".
  std::vector<DictRunSet> new_epoch(std::uint64_t epoch, std::uint64_t spill_limit) const {
    std::vector<DictRunSet> sets;
    sets.emplace_back(dir, "str2id", epoch, spill_limit, faults);
    sets.emplace_back(dir, "id2str", epoch, spill_limit, faults);
    return sets;
  }

  std::optional<SpillWorker> spill;
  WriteOps buffered_ops;
  // Where each default-family Put of `buffered_ops` stands, by key.
  util::HashMap<std::string, std::size_t> buffered_puts;
  QuadBatch buffered_quads;
  std::optional<SeenFilter> seen;
  std::vector<DictRunSet> dict_runs;
  std::uint64_t dict_epoch = 0;
  HotTermMap distinct_terms;
  absl::btree_set<core::TermId> named_graphs;
  std::optional<PendingFlush> pending_flush;
  BulkResolves resolves;
  std::uint32_t clock = 0;
  bool sorted_ingestion = true;
  // Whether the index families' automatic compactions are off until the load is released.
  bool compactions_paused = false;
  // The sync of the log that makes the load's marker durable, run while the load reads its
  // input; the first ingestion waits for it. Empty once joined, or when it ran in place.
  std::optional<WorkerThread<rocksdb::Status>> marker_sync;

  // The first error of the load: once set, the load only winds down and ingests nothing.
  std::optional<StorageError> failure;
  // The latest candidate list of every hashed "str2id" key this load wrote: entries of an
  // epoch not yet ingested are not in the database.
  util::HashMap<std::string, std::string> candidates;
  // Counters below which every dictionary entry is in the database.
  KindCounters ingested;
  // Size of the hot-term map at which it drops entries already in the database.
  std::uint64_t hot_check;
  std::filesystem::path dir;
  FaultPoint faults;
};

}  // namespace quarn::store::rocks::bulk
