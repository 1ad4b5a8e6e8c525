#pragma once
// The sizes that bound a bulk load, and the fault points at which a test can make a phase of
// one fail. A store is opened with the defaults; only the C++ test hook (test_hooks.h)
// changes them, nothing reachable from Python does.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "store/storage_error.h"

namespace quarn::store::rocks::bulk {

struct BulkTuning {
  // Quads buffered before one hand-off to the spill worker.
  std::uint64_t ingest_limit = 4'194'304;
  // Keys per index table file written at the end of a load.
  std::uint64_t index_file_rows = 33'554'432;
  // Buffered bytes of one dictionary run set before it writes a run.
  std::uint64_t dict_spill_bytes = 268'435'456;
  // Bytes of the seen filter's bit array.
  std::uint64_t seen_bytes = 268'435'456;
  // Hot-term entries past which the map drops the entries already in the database, so that
  // a load of terms the store holds keeps its memory flat.
  std::uint64_t hot_term_cap = 8'388'608;
};

// The phases of a bulk load in which a fault can be injected.
enum class BulkPhase {
  Spill,       // the spill worker writes a sorted run
  DictRun,     // a dictionary run set writes a run
  DictBuild,   // a dictionary epoch becomes table files
  DictIngest,  // a dictionary epoch's table files are ingested
  Merge,       // runs are merged into index table files
  Ingest,      // the index table files are ingested
  Finish,      // the end of the load writes its buffered operations
};

// Consulted at each phase, from whichever thread runs it; an error returned is the phase's
// failure. Absent outside tests.
using FaultHook = std::function<std::optional<StorageError>(BulkPhase)>;

class FaultPoint {
 public:
  FaultPoint() = default;
  explicit FaultPoint(FaultHook hook) : hook_(std::make_shared<FaultHook>(std::move(hook))) {}

  StorageResult<void> check(BulkPhase phase) const {
    if (hook_ && *hook_) {
      if (auto error = (*hook_)(phase)) return std::unexpected(std::move(*error));
    }
    return {};
  }

 private:
  std::shared_ptr<const FaultHook> hook_;
};

}  // namespace quarn::store::rocks::bulk
