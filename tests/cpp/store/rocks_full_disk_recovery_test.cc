// A full disk at the moments that once cost the store itself: each case fills the disk (the
// files it names, a write cut part-way as write() cuts it) at one moment of a run of calls,
// then frees it; every kind of call follows (a plain write, a bulk load, a removal, a flush),
// the store closes, and it opens again with every write it acknowledged, nothing of a failed
// call half-applied, and its indexes in agreement.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "filling_file_system.h"
#include "store/rocks/layout.h"
#include "store/rocks/process_env.h"

namespace quarn::store {
namespace {

using Picked = FillingFileSystem::Picked;

// The files whose names hold `part`.
Picked named(std::string_view part) {
  return [part](std::string_view name) { return name.find(part) != std::string_view::npos; };
}

// A call that failed: its quads, and whether it keeps them all or none (a bulk load) or any
// of them (a plain load, whose quads are written one by one).
struct Failed {
  std::set<rdf::Quad> quads;
  bool whole = false;
};

// The quads the calls of a case were told were stored, and the calls that failed.
struct Ledger {
  std::set<rdf::Quad> acknowledged;
  std::vector<Failed> failed;

  void note(const StorageResult<void>& result, const std::vector<rdf::Quad>& quads,
            bool bulk = false) {
    if (result) {
      acknowledged.insert(quads.begin(), quads.end());
    } else {
      failed.push_back({{quads.begin(), quads.end()}, bulk});
    }
  }
};

// A fault takes the store, runs its calls, and gives back the store the calls go on with: the
// same one, or the one opened again once the disk had room.
using Fault = std::function<std::unique_ptr<RocksStorage>(
    std::unique_ptr<RocksStorage>, FillingFileSystem&, Ledger&, const std::filesystem::path&)>;

struct RecoveryCase {
  std::string name;
  Fault fault;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

std::vector<rdf::Quad> quads_of(std::uint64_t seed, std::size_t n = 120) {
  return generated_quads(n, seed);
}

// Closes the store as Store.close() does (a flush, then the database's close), and opens it
// again once the disk has room.
std::unique_ptr<RocksStorage> close_and_reopen(std::unique_ptr<RocksStorage> storage,
                                               FillingFileSystem& disk,
                                               const std::filesystem::path& path) {
  (void)storage->flush();
  storage.reset();
  disk.free();
  auto reopened = RocksStorage::open(path);
  EXPECT_TRUE(reopened.has_value()) << reopened.error().debug();
  if (!reopened) return nullptr;
  rocks::bulk::BulkTestAccess::set_tuning(**reopened, small_tuning());
  return std::move(*reopened);
}

// A plain load cut short in its log (the write, and its retry after the resumption), then a
// close while the disk is still full.
std::unique_ptr<RocksStorage> cut_log_then_close_while_full(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path& path) {
  std::vector<rdf::Quad> more = quads_of(11);
  disk.fill(named(".log"), /*mid_write=*/true);
  auto loaded = load_quads(*storage, more, false);
  EXPECT_FALSE(loaded.has_value());
  ledger.note(loaded, more);
  disk.fill({}, /*mid_write=*/true);
  return close_and_reopen(std::move(storage), disk, path);
}

// The same cut log, with room left for one table: the resumption after it flushes the default
// family past the cut log and fails on the next family, and the store closes while the disk is
// still full.
std::unique_ptr<RocksStorage> cut_log_with_room_for_one_table_then_close(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path& path) {
  std::vector<rdf::Quad> more = quads_of(12);
  auto first_table = std::make_shared<std::string>();
  disk.fill(
      [first_table](std::string_view name) {
        if (!name.ends_with(".sst")) return name.ends_with(".log");
        if (first_table->empty()) *first_table = name;
        return name != *first_table;
      },
      /*mid_write=*/true);
  auto loaded = load_quads(*storage, more, false);
  EXPECT_FALSE(loaded.has_value());
  ledger.note(loaded, more);
  return close_and_reopen(std::move(storage), disk, path);
}

// A write fails on the full disk, the disk gets room and a plain write succeeds; then a bulk
// load asks for the numbers of its table files.
std::unique_ptr<RocksStorage> bulk_load_after_a_failed_write(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path&) {
  std::vector<rdf::Quad> failed = quads_of(13);
  disk.fill({}, /*mid_write=*/true);
  auto loaded = load_quads(*storage, failed, false);
  EXPECT_FALSE(loaded.has_value());
  ledger.note(loaded, failed);
  disk.free();
  std::vector<rdf::Quad> plain = quads_of(14, 10);
  auto written = load_quads(*storage, plain, false);
  EXPECT_TRUE(written.has_value()) << written.error().debug();
  ledger.note(written, plain);
  std::vector<rdf::Quad> bulk = quads_of(15);
  auto bulk_loaded = load_quads(*storage, bulk, true);
  EXPECT_TRUE(bulk_loaded.has_value()) << bulk_loaded.error().debug();
  ledger.note(bulk_loaded, bulk, true);
  return storage;
}

// Bulk loads while the disk fills and frees: a load whose tables, manifest or log meet the
// full disk, a plain write beside it, then a load once there is room again; and a close.
std::unique_ptr<RocksStorage> bulk_loads_while_the_disk_fills_and_frees(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path& path) {
  const std::vector<Picked> full = {named(".sst"), named("MANIFEST-"), named(".log"), {}};
  for (std::uint64_t round = 0; round < full.size(); ++round) {
    std::vector<rdf::Quad> plain = quads_of(20 + round, 30);
    ledger.note(load_quads(*storage, plain, false), plain);
    disk.fill(full[round], /*mid_write=*/round != 1);
    std::vector<rdf::Quad> bulk = quads_of(30 + round);
    ledger.note(load_quads(*storage, bulk, true), bulk, true);
    std::vector<rdf::Quad> beside = quads_of(40 + round, 30);
    ledger.note(load_quads(*storage, beside, false), beside);
    disk.free();
    std::vector<rdf::Quad> after = quads_of(50 + round);
    auto loaded = load_quads(*storage, after, true);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().debug();
    ledger.note(loaded, after, true);
  }
  disk.fill({}, /*mid_write=*/true);
  return close_and_reopen(std::move(storage), disk, path);
}

// A flush whose manifest write the full disk cuts part-way: RocksDB's resumption after it ended
// the process (an assertion on the manifest writer it still held).
std::unique_ptr<RocksStorage> cut_manifest_on_a_flush(std::unique_ptr<RocksStorage> storage,
                                                      FillingFileSystem& disk, Ledger& ledger,
                                                      const std::filesystem::path&) {
  std::vector<rdf::Quad> more = quads_of(18, 60);
  ledger.note(load_quads(*storage, more, false), more);
  disk.fill(named("MANIFEST-"), /*mid_write=*/true);
  EXPECT_FALSE(storage->flush().has_value());
  return storage;
}

// A flush that fails on the full disk, then two changes of the options: the first write to the
// manifest fails part-way, and the second starts a new manifest whose first records fail too.
// RocksDB then takes the new one for the store's although CURRENT still names the old, and the
// failed flush of the close looks for obsolete files and deletes the old one unless the file
// system keeps it.
std::unique_ptr<RocksStorage> two_option_changes_on_a_full_manifest(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path& path) {
  std::vector<rdf::Quad> more = quads_of(19, 60);
  ledger.note(load_quads(*storage, more, false), more);
  const rocks::RocksHandle& db = rocks::bulk::BulkTestAccess::database(*storage);
  disk.fill({}, /*mid_write=*/true);
  EXPECT_FALSE(storage->flush().has_value());
  for (std::string_view family : {"spog", "posg"}) {
    EXPECT_FALSE(db.db()
                     .SetOptions(*db.column_family(family), {{"disable_auto_compactions", "true"}})
                     .ok());
  }
  return close_and_reopen(std::move(storage), disk, path);
}

// Holds every thread of the flush pool until released (or the holder goes away), so that a
// flush asked for meanwhile waits in the pool's queue.
class FlushPoolHold {
 public:
  FlushPoolHold() {
    for (int i = 0; i < state_->threads; ++i) {
      run_in_pool([](State& state) {
        std::unique_lock lock(state.mutex);
        ++state.holding;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.released; });
      });
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->holding == state_->threads; });
  }
  ~FlushPoolHold() { release(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // Waits until every job queued in the pool before this call has run: the pool takes its
  // jobs in order, and a job of this call runs on each of its threads at once only when none
  // of them still runs an earlier one.
  void wait_for_queued_jobs() {
    for (int i = 0; i < state_->threads; ++i) {
      run_in_pool([](State& state) {
        std::unique_lock lock(state.mutex);
        ++state.met;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.met == state.threads; });
      });
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->met == state_->threads; });
  }

 private:
  // Shared with the jobs, which may still be returning when the holder goes.
  struct State {
    int threads = rocks::background_threads(rocksdb::Env::Priority::HIGH);
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
    int met = 0;
  };
  using Job = void (*)(State&);
  struct Queued {
    std::shared_ptr<State> state;
    Job job;
  };

  void run_in_pool(Job job) {
    auto* queued = new Queued{state_, job};
    rocks::process_env()->Schedule(
        [](void* arg) {
          std::unique_ptr<Queued> taken(static_cast<Queued*>(arg));
          taken->job(*taken->state);
        },
        queued, rocksdb::Env::Priority::HIGH, nullptr, nullptr);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A flush asked for while the flush pool is busy, and a write that fails on the full disk
// before the flush starts: RocksDB's flush job then returns without taking its request from the
// queue, and a resumption of the database waits for good for the flush it asks of that family.
// A write while the disk is still full fails (the database cannot open anew) and reads go on.
std::unique_ptr<RocksStorage> flush_queued_behind_a_failed_write(
    std::unique_ptr<RocksStorage> storage, FillingFileSystem& disk, Ledger& ledger,
    const std::filesystem::path&) {
  const rocks::RocksHandle& db = rocks::bulk::BulkTestAccess::database(*storage);
  {
    FlushPoolHold pool;
    rocksdb::FlushOptions no_wait;
    no_wait.wait = false;
    EXPECT_TRUE(db.db().Flush(no_wait, *db.column_family(rocks::DEFAULT_FAMILY)).ok());
    std::vector<rdf::Quad> failed = quads_of(16, 20);
    disk.fill(named(".log"));
    auto loaded = load_quads(*storage, failed, false);
    EXPECT_FALSE(loaded.has_value());
    ledger.note(loaded, failed);
    pool.release();
    pool.wait_for_queued_jobs();
  }
  disk.fill();
  std::vector<rdf::Quad> refused = quads_of(17, 20);
  auto loaded = load_quads(*storage, refused, false);
  EXPECT_FALSE(loaded.has_value());
  if (!loaded) {
    EXPECT_EQ(loaded.error().error_number(), ENOSPC) << loaded.error().debug();
  }
  ledger.note(loaded, refused);
  EXPECT_TRUE(storage->readable());
  Dump read = dump(*storage);
  for (const rdf::Quad& quad : ledger.acknowledged) EXPECT_TRUE(read.quads.contains(quad));
  return storage;
}

// Ends the process when a test outlives its time: a call that waits for good fails the test
// rather than the run.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit)
      : watch_([this, limit] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, limit, [&] { return done_; })) return;
          std::fprintf(stderr, "a call still waits after %lld s\n",
                       static_cast<long long>(limit.count()));
          std::_Exit(1);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watch_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watch_;
};

class FullDiskRecovery : public testing::TestWithParam<RecoveryCase> {};

TEST_P(FullDiskRecovery, TheStoreOpensWithEveryAcknowledgedWriteAndNothingHalfApplied) {
  const RecoveryCase& c = GetParam();
  Deadline deadline(std::chrono::seconds(120));
  FillingFileSystem& disk = FillingFileSystem::installed();
  TempDir dir;
  Ledger ledger;
  {
    auto storage = open_store(dir.path());
    ASSERT_TRUE(storage);
    rocks::bulk::BulkTestAccess::set_tuning(*storage, small_tuning());
    std::vector<rdf::Quad> before = quads_of(1, 200);
    ledger.note(load_quads(*storage, before, false), before);
    storage = c.fault(std::move(storage), disk, ledger, dir.path());
    disk.free();
    ASSERT_TRUE(storage);
    // Every kind of call once the disk has room: a plain write, a bulk load, a removal.
    std::vector<rdf::Quad> plain = quads_of(2, 20);
    auto written = load_quads(*storage, plain, false);
    EXPECT_TRUE(written.has_value()) << written.error().debug();
    ledger.note(written, plain);
    std::vector<rdf::Quad> bulk = quads_of(3, 40);
    auto loaded = load_quads(*storage, bulk, true);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().debug();
    ledger.note(loaded, bulk, true);
    const rdf::Quad gone = *ledger.acknowledged.begin();
    auto encoded = lookup_quad(*storage, gone);
    ASSERT_TRUE(encoded.has_value() && encoded->has_value());
    auto removed = storage->remove(**encoded);
    ASSERT_TRUE(removed.has_value()) << removed.error().debug();
    ledger.acknowledged.erase(gone);
    for (auto& failed : ledger.failed) failed.quads.erase(gone);
    EXPECT_TRUE(storage->flush().has_value());
  }
  auto reopened = RocksStorage::open(dir.path());
  ASSERT_TRUE(reopened.has_value()) << reopened.error().debug();
  Dump found = dump(**reopened);
  for (const rdf::Quad& quad : ledger.acknowledged) {
    EXPECT_TRUE(found.quads.contains(quad)) << "an acknowledged write was lost";
  }
  std::set<rdf::Quad> extra;
  for (const rdf::Quad& quad : found.quads) {
    if (!ledger.acknowledged.contains(quad)) extra.insert(quad);
  }
  // What a failed call kept, it kept whole: a plain load's quads one by one, a bulk load's
  // all or none.
  for (const Failed& failed : ledger.failed) {
    std::size_t kept = 0, own = 0;
    for (const rdf::Quad& quad : failed.quads) {
      if (ledger.acknowledged.contains(quad)) continue;
      ++own;
      kept += extra.erase(quad);
    }
    if (failed.whole) {
      EXPECT_TRUE(kept == 0 || kept == own) << kept << " of " << own << " kept";
    }
  }
  EXPECT_TRUE(extra.empty()) << extra.size() << " quads no call wrote";
  EXPECT_EQ(found.len, found.quads.size());
  expect_consistent(**reopened);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FullDiskRecovery,
    testing::Values(
        RecoveryCase{"ACutLogThenACloseWhileFull", cut_log_then_close_while_full},
        RecoveryCase{"ACutLogWithRoomForOneTableThenAClose",
                     cut_log_with_room_for_one_table_then_close},
        RecoveryCase{"ABulkLoadAfterAFailedWrite", bulk_load_after_a_failed_write},
        RecoveryCase{"BulkLoadsWhileTheDiskFillsAndFrees",
                     bulk_loads_while_the_disk_fills_and_frees},
        RecoveryCase{"ACutManifestOnAFlush", cut_manifest_on_a_flush},
        RecoveryCase{"AFlushQueuedBehindAFailedWrite", flush_queued_behind_a_failed_write},
        RecoveryCase{"TwoOptionChangesOnAFullManifest", two_option_changes_on_a_full_manifest}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quarn::store
