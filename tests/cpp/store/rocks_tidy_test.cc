// The merging of crowded levels: an open or a close merges them whole; the end of a bulk load
// merges only what a signal may wait for (compactions of a few MiB each, none begun once the
// request's cancel flag is set) and leaves the rest to the next close or open.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <rocksdb/metadata.h>

#include "rocks_test_support.h"
#include "store/rocks/rocks_handle.h"
#include "store/rocks/tidy.h"
#include "util/cancel_flag.h"

namespace quarn::store {
namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t ROW = 128;

enum class Layout { LevelZero, LastLevelRun };

struct TidyCase {
  std::string name;
  Layout layout;
  int files;
  std::size_t file_bytes;
  bool signalled;
  // What the end of a load leaves: every file as it was, or fewer (never one above 4 MiB of
  // input).
  bool load_merges;
};

void PrintTo(const TidyCase& c, std::ostream* out) { *out << c.name; }

class CrowdedLevels : public ::testing::TestWithParam<TidyCase> {
 protected:
  void SetUp() override {
    auto db = rocks::RocksHandle::open(dir_.path());
    ASSERT_TRUE(db.has_value()) << db.error().debug();
    db_.emplace(std::move(*db));
    family_ = *db_->column_family("spog");
  }

  // One table file of about `bytes` in level 0, its keys (random, so that compression keeps
  // them at their size) all after those of file `index - 1`.
  void write_file(std::uint64_t index, std::size_t bytes) {
    std::mt19937_64 random(index);
    for (std::size_t row = 0; row < bytes / ROW; ++row) {
      std::string key = be64(index) + be64(row);
      std::string value(ROW, '\0');
      for (char& c : value) c = static_cast<char>(random());
      ASSERT_TRUE(db_->db().Put(rocksdb::WriteOptions(), family_, key, value).ok());
    }
    ASSERT_TRUE(db_->flush(family_).ok());
  }

  rocksdb::ColumnFamilyMetaData meta() const {
    rocksdb::ColumnFamilyMetaData meta;
    db_->db().GetColumnFamilyMetaData(family_, &meta);
    return meta;
  }

  // The files of level 0, or of the last level, in key order.
  std::vector<rocksdb::SstFileMetaData> files(Layout layout) const {
    rocksdb::ColumnFamilyMetaData all = meta();
    return (layout == Layout::LevelZero ? all.levels.front() : all.levels.back()).files;
  }

  // Level 0 holding `count` files, or the last level a run of `count` small ones.
  void crowd(Layout layout, int count, std::size_t bytes) {
    int last = static_cast<int>(meta().levels.size()) - 1;
    for (int i = 0; i < count; ++i) {
      write_file(static_cast<std::uint64_t>(i), bytes);
      if (layout == Layout::LastLevelRun) {
        std::string name = meta().levels.front().files.front().name;
        ASSERT_TRUE(
            db_->db().CompactFiles(rocksdb::CompactionOptions(), family_, {name}, last).ok());
      }
    }
    ASSERT_EQ(files(layout).size(), static_cast<std::size_t>(count));
  }

  TempDir dir_;
  std::optional<rocks::RocksHandle> db_;
  rocksdb::ColumnFamilyHandle* family_ = nullptr;
};

TEST_P(CrowdedLevels, TheEndOfALoadMergesOnlyWhatASignalMayWaitForAndACloseTheRest) {
  const TidyCase& c = GetParam();
  crowd(c.layout, c.files, c.file_bytes);
  std::uint64_t bytes_before = meta().size;
  {
    util::CancelFlag flag;
    if (c.signalled) flag.cancel();
    util::CurrentCancelFlag current(&flag);
    rocks::tidy_after_load(*db_);
  }
  std::vector<rocksdb::SstFileMetaData> after_load = files(c.layout);
  if (c.load_merges) {
    EXPECT_LT(after_load.size(), static_cast<std::size_t>(c.files));
    // Level 0 goes whole into the level below; a run's files merge a few MiB at a time.
    for (const auto& file : after_load) EXPECT_LE(file.size, 4608 * KIB) << file.name;
  } else {
    EXPECT_EQ(after_load.size(), static_cast<std::size_t>(c.files));
  }
  // A close merges what is left crowded: level 0 empties, a run left whole becomes one file
  // (the few files a merged run became are no longer crowded).
  rocks::compact_crowded_levels(*db_, /*opening=*/false);
  std::size_t closed = c.layout == Layout::LevelZero ? 0 : c.load_merges ? after_load.size() : 1;
  EXPECT_EQ(files(c.layout).size(), closed);
  // Nothing was lost on the way (the keys are distinct, so the bytes stay about the same).
  EXPECT_GT(meta().size, bytes_before * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Tidy, CrowdedLevels,
    ::testing::Values(
        TidyCase{"SmallLevelZero", Layout::LevelZero, 3, 256 * KIB, false, true},
        TidyCase{"SmallLevelZeroAfterASignal", Layout::LevelZero, 3, 256 * KIB, true, false},
        TidyCase{"LargeLevelZero", Layout::LevelZero, 3, 2048 * KIB, false, false},
        TidyCase{"ShortRun", Layout::LastLevelRun, 6, 256 * KIB, false, true},
        TidyCase{"LongRunMergedAFewMiBAtATime", Layout::LastLevelRun, 8, 1024 * KIB, false, true},
        TidyCase{"ShortRunAfterASignal", Layout::LastLevelRun, 6, 256 * KIB, true, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quarn::store
