// RangeReader: the rows of a key range, read in parts on worker threads from one snapshot,
// come to the caller as one scan of the range would give them, whatever the number of threads
// and parts, with the writes made after the reader opened unseen; a reader dropped before its
// last part stops its workers.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rocks_test_support.h"
#include "store/rocks/bytes.h"
#include "store/rocks/range_reader.h"
#include "store/rocks/rocks_handle.h"

namespace quarn::store::rocks {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

class RangeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = RocksHandle::open(dir_.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().debug();
    db_.emplace(std::move(*opened));
    // Keys of two leading ids (1 and 2), each followed by 6000 second ids; values of
    // growing length, so that the parts' sizes are uneven in keys.
    auto* family = *db_->column_family("id2str");
    for (std::uint64_t lead : {1, 2}) {
      for (std::uint64_t i = 0; i < 6000; ++i) {
        std::string key = lead == 1 ? u64_bytes(i * 3) : u64_bytes(lead << 40) + u64_bytes(i);
        std::string value(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        ASSERT_TRUE(db_->db().Put(rocksdb::WriteOptions(), family, key, value).ok());
        all_.emplace_back(key, value);
      }
    }
    std::sort(all_.begin(), all_.end());
    ASSERT_TRUE(db_->db().Flush(rocksdb::FlushOptions(), family).ok());
  }

  // Every row the reader hands over, checking that no part is out of key order.
  static Rows drain(RangeReader& reader) {
    Rows rows;
    while (auto batch = reader.next()) {
      EXPECT_TRUE(batch->has_value()) << batch->error().debug();
      if (!*batch) break;
      for (std::size_t i = 0; i < (*batch)->size(); ++i) {
        rows.emplace_back((*batch)->key(i), (*batch)->value(i));
      }
    }
    return rows;
  }

  Rows expected(const std::string& lower, const std::optional<std::string>& upper) const {
    Rows rows;
    for (const auto& row : all_) {
      if (row.first >= lower && (!upper || row.first < *upper)) rows.push_back(row);
    }
    return rows;
  }

  TempDir dir_;
  std::optional<RocksHandle> db_;
  Rows all_;
};

TEST_F(RangeReaderTest, PartsTogetherAreOneScanOfTheRange) {
  struct Case {
    const char* name;
    std::string prefix;
    std::uint64_t lowest;
    std::optional<std::uint64_t> highest;
    std::size_t threads;
    std::uint64_t min_part_bytes;
    bool many_parts;  // the range is cut
  };
  const std::string lead2 = u64_bytes(std::uint64_t{2} << 40);
  const Case cases[] = {
      {"whole family, four threads", "", 0, std::nullopt, 4, 1024, true},
      {"whole family, parts larger than the range", "", 0, std::nullopt, 4, 1u << 30, false},
      {"whole family, the caller's thread", "", 0, std::nullopt, 1, 1024, false},
      {"bounded ids, three threads", "", 300, 9000, 3, 512, true},
      {"an empty range", "", 5, 5, 3, 512, false},
      {"under a prefix to its end", lead2, 0, std::nullopt, 2, 512, true},
      {"under a prefix, bounded", lead2, 1000, 4000, 4, 256, true},
  };
  for (const Case& c : cases) {
    KeyRange range{"id2str", c.prefix, c.lowest, c.highest, true};
    auto reader = RangeReader::open(*db_, range, ScanSettings(), c.threads, c.min_part_bytes);
    ASSERT_TRUE(reader.has_value()) << c.name;
    EXPECT_EQ((*reader)->parts() > 1, c.many_parts) << c.name << ": " << (*reader)->parts();
    std::string lower = c.prefix + u64_bytes(c.lowest);
    std::optional<std::string> upper =
        c.highest ? std::optional(c.prefix + u64_bytes(*c.highest))
                  : c.prefix.empty() ? std::nullopt : successor(c.prefix);
    EXPECT_EQ(drain(**reader), expected(lower, upper)) << c.name;
  }
}

TEST_F(RangeReaderTest, ReadsTheStoreAsItWasWhenOpened) {
  auto* family = *db_->column_family("id2str");
  KeyRange range{"id2str", "", 0, std::nullopt, true};
  auto reader = RangeReader::open(*db_, range, ScanSettings(), 4, 1024);
  ASSERT_TRUE(reader.has_value());
  const Rows before = all_;
  ASSERT_TRUE(db_->db().Put(rocksdb::WriteOptions(), family, u64_bytes(1), "new").ok());
  ASSERT_TRUE(db_->db().Delete(rocksdb::WriteOptions(), family, all_.back().first).ok());
  EXPECT_EQ(drain(**reader), before);
}

TEST_F(RangeReaderTest, ADroppedReaderStopsItsWorkers) {
  KeyRange range{"id2str", "", 0, std::nullopt, true};
  for (int round = 0; round < 20; ++round) {
    auto reader = RangeReader::open(*db_, range, ScanSettings(), 4, 512);
    ASSERT_TRUE(reader.has_value());
    ASSERT_GT((*reader)->parts(), 2u);
    if (round % 2 == 0) {
      auto first = (*reader)->next();
      ASSERT_TRUE(first && first->has_value());
    }
    // Dropped here, its later parts unread or half read.
  }
}

TEST_F(RangeReaderTest, AnUnknownFamilyFails) {
  KeyRange range{"no such family", "", 0, std::nullopt, true};
  EXPECT_FALSE(RangeReader::open(*db_, range, ScanSettings(), 2, 512).has_value());
}

}  // namespace
}  // namespace quarn::store::rocks
