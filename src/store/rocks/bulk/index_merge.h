#pragma once
// The merge at the end of a bulk load: exactly three threads claim the nine index orders and
// merge each order's run files with the rows still in memory into sorted, duplicate-free
// table files of at most `index_file_rows` keys. The threads only build files; the caller
// ingests all of them together, so a failed merge leaves the indexes untouched. The merges of
// "dspo" and "gspo" also look up which of their keys the store already holds (writing none of
// those again), so that the quads the load adds are counted before the ingestion, without a
// recount after it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/btree_set.h>

#include "core/term_id.h"
#include "store/predicate_counts.h"
#include "store/rocks/bulk/index_runs.h"
#include "store/rocks/bulk/spill_worker.h"
#include "store/rocks/bulk/table_file.h"
#include "store/rocks/bulk_tuning.h"

namespace quarn::store::rocks {
class RocksHandle;
}  // namespace quarn::store::rocks

namespace quarn::store::rocks::bulk {

inline constexpr int MERGE_THREADS = 3;

// Distinct quads, in all and by predicate.
struct IndexCounts {
  std::uint64_t quads = 0;
  PredicateCounts predicates;
};

struct IndexFiles {
  std::vector<TableFile> files;
  // The load's quads that the `stored` database lacks (all of the load's distinct quads when
  // there is none): what the files add to the store's counts.
  IndexCounts counts;
};

// Builds the index table files of every order, in order, from the runs (consumed: their
// files are unlinked) and the last batch, and counts the quads among them that `stored` (the
// database the files are for; null for one that holds no quad) lacks. Cancelled by the calling
// thread's current cancel flag. On failure every file made here is removed and the first error
// is returned.
StorageResult<IndexFiles> build_index_files(const std::filesystem::path& dir,
                                            const QuadBatch& last, std::optional<IndexRuns> runs,
                                            std::uint64_t index_file_rows,
                                            const FaultPoint& faults, const RocksHandle* stored);

// The table file of the graphs column family listing `graphs`; nothing for an empty set.
StorageResult<std::optional<TableFile>> build_graphs_file(
    const std::filesystem::path& dir, const absl::btree_set<core::TermId>& graphs);

}  // namespace quarn::store::rocks::bulk
