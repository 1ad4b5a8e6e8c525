// Crash consistency of bulk loads: a writer process runs one bulk load after another and is
// killed with SIGKILL at a random moment. Each reopen must hold every acknowledged load and
// either none or all of the load that was running, with counters equal to a recount and
// every stored id decodable. QUARN_BULK_CRASH_RUNS sets the number of runs (30 by default).
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "crash_test_support.h"

namespace quarn::store {
namespace {

using rocks::bulk::BulkTestAccess;

const CrashWriter BULK_LOADS{"QUARN_BULK_CRASH_STORE", "QUARN_BULK_CRASH_ACK_FD",
                             "RocksBulkCrashWriter.LoadsUntilKilled"};

std::vector<rdf::Quad> load_number(int i) { return generated_quads(100, 1000 + i); }

rocks::bulk::BulkTuning crash_tuning() {
  rocks::bulk::BulkTuning tuning = small_tuning();
  tuning.ingest_limit = 32;
  tuning.index_file_rows = 40;
  tuning.dict_spill_bytes = 2048;
  return tuning;
}

std::set<rdf::Quad> expected_after(int k) {
  std::set<rdf::Quad> quads;
  for (int i = 1; i <= k; ++i) quads.merge(as_set(load_number(i)));
  return quads;
}

// The writer: run in a child process started by the test below, never on its own.
TEST(RocksBulkCrashWriter, LoadsUntilKilled) {
  auto environment = writer_environment(BULK_LOADS);
  if (!environment) GTEST_SKIP() << "started only by RocksBulkCrash";
  auto storage = open_store(environment->path);
  ASSERT_NE(storage, nullptr);
  BulkTestAccess::set_tuning(*storage, crash_tuning());
  for (int i = 1;; ++i) {
    ASSERT_TRUE(load_quads(*storage, load_number(i), true).has_value());
    ASSERT_NO_FATAL_FAILURE(acknowledge(*environment, i));
  }
}

// Starts the writer, kills it after 0 or 1 acknowledged loads and a random part of a load's
// time, and returns the last load it acknowledged.
int run_and_kill_at_random(const std::filesystem::path& path, std::mt19937_64& random) {
  int wait_for = static_cast<int>(random() % 2);
  return run_writer_and_kill(BULK_LOADS, path, wait_for,
                             std::chrono::microseconds(random() % 400'000));
}

TEST(RocksBulkCrash, AKilledLoadLeavesNoneOrAllOfItsQuads) {
  int runs = 30;
  if (const char* text = std::getenv("QUARN_BULK_CRASH_RUNS")) runs = std::atoi(text);
  std::mt19937_64 random(std::random_device{}());
  int partial_loads_seen = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    int acknowledged = run_and_kill_at_random(dir.path(), random);
    auto storage = open_store(dir.path());
    ASSERT_NE(storage, nullptr);
    std::set<rdf::Quad> stored = dump(*storage).quads;
    bool none = stored == expected_after(acknowledged);
    bool all = stored == expected_after(acknowledged + 1);
    EXPECT_TRUE(none || all) << "acknowledged " << acknowledged << ", stored " << stored.size();
    partial_loads_seen += all;
    expect_consistent(*storage);
    EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
    // The store loads on: ids are never handed out twice.
    ASSERT_TRUE(load_quads(*storage, load_number(99), true).has_value());
    std::set<rdf::Quad> after = stored;
    after.merge(as_set(load_number(99)));
    EXPECT_EQ(dump(*storage).quads, after);
    expect_consistent(*storage);
  }
  RecordProperty("runs_with_the_killed_load_complete", partial_loads_seen);
}

}  // namespace
}  // namespace quarn::store
