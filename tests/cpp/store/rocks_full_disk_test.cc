// A full disk under every write path of the store: the write-ahead log, the flush of the
// memtables, a compaction, the manifest, the options file, and the counters and ingestion of a
// bulk load. Each ends with an error naming ENOSPC, never an abort; reads go on meanwhile; once
// the disk has room the next write request succeeds without a reopen of the store; and a store dropped while the
// disk is still full lets its directory go and reopens with everything acknowledged.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "filling_file_system.h"

namespace quarn::store {
namespace {

using Picked = FillingFileSystem::Picked;

Picked named(std::string_view prefix, std::string_view suffix = "") {
  return [prefix, suffix](std::string_view name) {
    return name.starts_with(prefix) && name.ends_with(suffix);
  };
}

// What a case does on a store holding some quads: it fills the disk (the files it names) at
// the moment it wants, then writes `more`; its result is what the full disk ended.
using Action = std::function<StorageResult<void>(RocksStorage&, FillingFileSystem&,
                                                 const std::vector<rdf::Quad>&)>;

struct DiskCase {
  std::string name;
  Action action;
  // A file whose loss fails nothing: the write may succeed (RocksDB only logs the failure).
  bool may_succeed = false;
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

Action write_with(Picked files, bool bulk) {
  return [files, bulk](RocksStorage& storage, FillingFileSystem& disk,
                       const std::vector<rdf::Quad>& more) {
    disk.fill(files);
    return load_quads(storage, more, bulk);
  };
}

Action flush_with(Picked files) {
  return [files](RocksStorage& storage, FillingFileSystem& disk,
                 const std::vector<rdf::Quad>& more) -> StorageResult<void> {
    QUARN_CHECK(load_quads(storage, more, false));
    disk.fill(files);
    return storage.flush();
  };
}

// Level 0 of each family made crowded by flushed sessions first: the flush then starts with
// the compaction of its files, which meets the full disk before the flush does.
StorageResult<void> compact_on_a_full_disk(RocksStorage& storage, FillingFileSystem& disk,
                                           const std::vector<rdf::Quad>& more) {
  std::size_t part = more.size() / 4;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<rdf::Quad> some(more.begin() + i * part, more.begin() + (i + 1) * part);
    QUARN_CHECK(load_quads(storage, some, false));
    QUARN_CHECK(storage.flush());
  }
  QUARN_CHECK(load_quads(storage, {more.begin() + 3 * part, more.end()}, false));
  disk.fill(named("", ".sst"));
  return storage.flush();
}

class FullDisk : public testing::TestWithParam<std::tuple<DiskCase, bool>> {};

TEST_P(FullDisk, AWriteEndsWithENOSPCAndTheNextOneAfterRoomIsMadeSucceeds) {
  const auto& [c, drop_while_full] = GetParam();
  FillingFileSystem& disk = FillingFileSystem::installed();
  TempDir dir;
  auto storage = open_store(dir.path());
  ASSERT_TRUE(storage);
  rocks::bulk::BulkTestAccess::set_tuning(*storage, small_tuning());
  std::vector<rdf::Quad> before = generated_quads(200, 1);
  ASSERT_TRUE(load_quads(*storage, before, false).has_value());
  const Dump held = dump(*storage);

  auto ended = c.action(*storage, disk, generated_quads(400, 2));
  EXPECT_GT(disk.refused(), 0u) << "the full disk was never met";
  if (!c.may_succeed || !ended) {
    ASSERT_FALSE(ended.has_value()) << "a write succeeded on a full disk";
    EXPECT_EQ(ended.error().error_number(), ENOSPC) << ended.error().debug();
    EXPECT_NE(ended.error().message().find("No space left on device"), std::string::npos)
        << ended.error().debug();
  }
  // Reads go on: whatever the writes before the error stored, and all that was there.
  Dump read = dump(*storage);
  for (const rdf::Quad& quad : held.quads) EXPECT_TRUE(read.quads.contains(quad));

  const rdf::Quad after{rdf::Term::iri(BULK_EX + "after"), rdf::Term::iri(BULK_EX + "p"),
                        rdf::Term::literal("written once the disk had room"), std::nullopt};
  if (drop_while_full) {
    storage.reset();
    disk.free();
  } else {
    disk.free();
    // What the database does before the next write request: a stopped database opens anew.
    auto recovered = storage->recover();
    ASSERT_TRUE(recovered.has_value()) << recovered.error().debug();
    auto written = insert_quad(*storage, after);
    ASSERT_TRUE(written.has_value()) << written.error().debug();
    read = dump(*storage);
    EXPECT_TRUE(read.quads.contains(after));
    auto flushed = storage->flush();
    EXPECT_TRUE(flushed.has_value()) << flushed.error().debug();
    storage.reset();
  }
  // The directory was let go, and the store opens with every write it acknowledged.
  auto reopened = open_store(dir.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(dump(*reopened).quads, read.quads);
  expect_consistent(*reopened);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FullDisk,
    testing::Combine(
        testing::Values(
            DiskCase{"EveryFileOnAWrite", write_with({}, false)},
            DiskCase{"TheLogOnAWrite", write_with(named("", ".log"), false)},
            DiskCase{"TheTablesOnAFlush", flush_with(named("", ".sst"))},
            DiskCase{"TheManifestOnAFlush", flush_with(named("MANIFEST-"))},
            DiskCase{"TheTablesOnACompaction", compact_on_a_full_disk},
            DiskCase{"EveryFileOnABulkLoad", write_with({}, true)},
            DiskCase{"TheLogOnABulkLoad", write_with(named("", ".log"), true)},
            DiskCase{"TheManifestOnABulkLoad", write_with(named("MANIFEST-"), true)},
            DiskCase{"TheOptionsFileOnABulkLoad", write_with(named("OPTIONS-"), true), true}),
        testing::Bool()),
    [](const auto& info) {
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_DroppedWhileFull" : "");
    });

// A store opened on a full disk opens for reading: its writes and its close fail with ENOSPC
// until the disk has room, and the next write then succeeds on the same store.
TEST(FullDiskOpen, AnOpenOnAFullDiskReadsAndWritesOnceThereIsRoom) {
  FillingFileSystem& disk = FillingFileSystem::installed();
  TempDir dir;
  std::vector<rdf::Quad> quads = generated_quads(200, 3);
  Dump held;
  {
    auto storage = open_store(dir.path());
    ASSERT_TRUE(storage);
    ASSERT_TRUE(load_quads(*storage, quads, false).has_value());
    held = dump(*storage);
  }
  const std::vector<rdf::Quad> more = generated_quads(50, 4);
  for (int attempt = 0; attempt < 3; ++attempt) {
    disk.fill();
    auto opened = RocksStorage::open(dir.path());
    EXPECT_GT(disk.refused(), 0u);
    ASSERT_TRUE(opened.has_value()) << opened.error().debug();
    EXPECT_EQ(dump(**opened), held);
    for (auto failed : {load_quads(**opened, more, false), (*opened)->flush()}) {
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().error_number(), ENOSPC) << failed.error().debug();
      EXPECT_NE(failed.error().message().find("No space left on device"), std::string::npos)
          << failed.error().debug();
    }
    EXPECT_EQ(dump(**opened), held);
    disk.free();
  }
  {
    auto storage = open_store(dir.path());
    ASSERT_TRUE(storage);
    EXPECT_EQ(dump(*storage), held);
    disk.fill();
    storage.reset();
  }
  disk.free();
  auto storage = open_store(dir.path());
  ASSERT_TRUE(storage);
  ASSERT_TRUE(load_quads(*storage, more, false).has_value());
  expect_consistent(*storage);
}

}  // namespace
}  // namespace quarn::store
