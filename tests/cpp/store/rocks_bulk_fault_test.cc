// Faults in every phase of a bulk load: the load fails with its first error, ingests none of
// its quads, and leaves a consistent store (indexes in agreement, every id decodable,
// counters equal to a recount, compactions on, no marker, no scratch files) that loads again.
#include <atomic>
#include <cerrno>
#include <new>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "util/cancel_flag.h"

namespace quarn::store {
namespace {

using rocks::bulk::BulkPhase;
using rocks::bulk::BulkTestAccess;

enum class Fault { Error, Throw, OutOfMemory, Cancel, CutRunOnARow, CutRunMidRow };

struct FaultCase {
  std::string name;
  BulkPhase phase;
  Fault fault;
  std::string message;  // the end of the load's error text
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class BulkFaults : public testing::TestWithParam<FaultCase> {};

// The first run file of the "dspo" order, cut to `bytes` less than it holds.
void cut_first_run(const std::filesystem::path& store, std::size_t bytes) {
  std::filesystem::path run = store / "quarn-ingest" / "dspo.0.run";
  std::filesystem::resize_file(run, std::filesystem::file_size(run) - bytes);
}

TEST_P(BulkFaults, AFailedLoadLeavesAConsistentStoreWithNoneOfItsQuads) {
  const FaultCase& c = GetParam();
  TempDir dir;
  auto storage = open_store(dir.path());
  BulkTestAccess::set_tuning(*storage, small_tuning());
  std::vector<rdf::Quad> before = generated_quads(300, 11);
  std::vector<rdf::Quad> data = generated_quads(1200, 12);
  ASSERT_TRUE(load_quads(*storage, before, false).has_value());
  Dump kept = dump(*storage);
  std::uint64_t generation = storage->generation();

  std::atomic<bool> fired = false;
  util::CancelFlag flag;
  BulkTestAccess::set_faults(*storage, [&](BulkPhase phase) -> std::optional<StorageError> {
    if (phase != c.phase || fired.exchange(true)) return std::nullopt;
    switch (c.fault) {
      case Fault::Error: return StorageError::io("injected");
      case Fault::Throw: throw std::runtime_error("injected");
      case Fault::OutOfMemory: throw std::bad_alloc();
      case Fault::Cancel: flag.cancel(); break;
      case Fault::CutRunOnARow: cut_first_run(dir.path(), 24); break;
      case Fault::CutRunMidRow: cut_first_run(dir.path(), 5); break;
    }
    return std::nullopt;
  });
  StorageResult<void> loaded;
  {
    // The load's threads take the flag from the thread that starts them.
    util::CurrentCancelFlag current(&flag);
    loaded = load_quads(*storage, data, true);
  }
  ASSERT_TRUE(fired);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().to_string().ends_with(c.message)) << loaded.error().to_string();
  // A thread that ran out of memory says so by its error number, which the load raises as the
  // allocation failure it was.
  EXPECT_EQ(loaded.error().error_number(), c.fault == Fault::OutOfMemory ? ENOMEM : 0);
  EXPECT_EQ(BulkTestAccess::state(*storage), nullptr);  // never left in bulk mode

  EXPECT_EQ(dump(*storage), kept);
  expect_consistent(*storage);
  EXPECT_EQ(storage->generation(), generation + 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
  const auto& db = BulkTestAccess::database(*storage);
  BulkTestAccess::settle(*storage);
  for (std::string_view family : rocks::INDEX_FAMILIES) {
    EXPECT_FALSE(db.db().GetOptions(*db.column_family(family)).disable_auto_compactions)
        << family;
  }
  std::string marker;
  EXPECT_TRUE(db.db()
                  .Get(rocksdb::ReadOptions(), *db.column_family("default"),
                       rocks::BULK_LOAD_KEY, &marker)
                  .IsNotFound());

  // The store takes the same load again, and a reopen finds what it held.
  BulkTestAccess::set_faults(*storage, {});
  ASSERT_TRUE(load_quads(*storage, data, true).has_value());
  std::set<rdf::Quad> all = as_set(before);
  all.merge(as_set(data));
  EXPECT_EQ(dump(*storage).quads, all);
  expect_consistent(*storage);
  Dump loaded_dump = dump(*storage);
  std::uint64_t terms = storage->term_count();
  storage.reset();
  auto reopened = open_store(dir.path());
  EXPECT_EQ(dump(*reopened), loaded_dump);
  EXPECT_EQ(reopened->term_count(), terms);
  expect_consistent(*reopened);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, BulkFaults,
    testing::Values(
        FaultCase{"SpillError", BulkPhase::Spill, Fault::Error, "storage i/o failed: injected"},
        FaultCase{"SpillPanic", BulkPhase::Spill, Fault::Throw, "the spill worker panicked"},
        FaultCase{"SpillOutOfMemory", BulkPhase::Spill, Fault::OutOfMemory,
                  "storage i/o failed: out of memory"},
        FaultCase{"DictionaryRunError", BulkPhase::DictRun, Fault::Error, "injected"},
        FaultCase{"DictionaryBuildError", BulkPhase::DictBuild, Fault::Error, "injected"},
        FaultCase{"DictionaryBuildPanic", BulkPhase::DictBuild, Fault::Throw,
                  "the dictionary flush thread panicked"},
        FaultCase{"DictionaryBuildOutOfMemory", BulkPhase::DictBuild, Fault::OutOfMemory,
                  "storage i/o failed: out of memory"},
        FaultCase{"DictionaryIngestError", BulkPhase::DictIngest, Fault::Error, "injected"},
        FaultCase{"MergeError", BulkPhase::Merge, Fault::Error, "injected"},
        FaultCase{"MergePanic", BulkPhase::Merge, Fault::Throw, "a merge thread panicked"},
        // Set while the merge looks the load's keys up among those the store holds.
        FaultCase{"MergeCancelled", BulkPhase::Merge, Fault::Cancel,
                  "the bulk load was interrupted"},
        FaultCase{"RunCutOnARow", BulkPhase::Merge, Fault::CutRunOnARow,
                  "were written"},
        FaultCase{"RunCutMidRow", BulkPhase::Merge, Fault::CutRunMidRow,
                  "is not a multiple of 24"},
        FaultCase{"IngestError", BulkPhase::Ingest, Fault::Error, "injected"},
        FaultCase{"FinishError", BulkPhase::Finish, Fault::Error, "injected"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quarn::store
