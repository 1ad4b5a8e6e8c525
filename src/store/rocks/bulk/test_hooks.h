#pragma once
// The C++ test hook of bulk loads: small tuning values, injected faults and the raw
// database of a store. Only tests include this; nothing reachable from Python does.
#include "store/rocks/bulk/bulk_state.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store::rocks::bulk {

struct BulkTestAccess {
  static void set_tuning(RocksStorage& storage, const BulkTuning& tuning) {
    storage.tuning_ = tuning;
  }
  static void set_faults(RocksStorage& storage, FaultHook hook) {
    storage.faults_ = FaultPoint(std::move(hook));
  }
  static const RocksHandle& database(const RocksStorage& storage) { return storage.db_; }
  static const BulkState* state(const RocksStorage& storage) { return storage.bulk_.get(); }
  // Waits for what a finished load leaves to a thread of its own (compactions turned back on).
  static void settle(RocksStorage& storage) { storage.join_bulk_release(); }
};

}  // namespace quarn::store::rocks::bulk
