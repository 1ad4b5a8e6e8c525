#pragma once
// A persistent store and a memory store holding the same quads, for tests that check the
// persistent store's reads against the memory store's item by item: `subjects` subjects with
// several objects each, some in two named graphs, inserted out of id order; `both` makes one
// more change on the two stores alike.
#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quad_test_support.h"
#include "rocks_test_support.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {

class RocksBesideMemory : public ::testing::Test {
 protected:
  explicit RocksBesideMemory(int subjects) : subjects_(subjects) {}

  void SetUp() override {
    auto opened = RocksStorage::open(dir_.path());
    ASSERT_TRUE(opened.has_value());
    rocks_ = std::move(*opened);
    for (int i = 0; i < subjects_; ++i) {
      core::TermId s = iri(1000 + i);
      for (const EncodedQuad& quad : {EncodedQuad{s, P, object((i * 7) % 11), std::nullopt},
                                      EncodedQuad{s, P, object(i % 3), std::nullopt},
                                      EncodedQuad{s, P, object((i * 5) % 11), G1},
                                      EncodedQuad{s, Q, object(i % 11), std::nullopt}}) {
        both(quad, true);
      }
      if (i % 3 == 0) both({s, P, object(i % 4), G2}, true);
    }
  }

  static core::TermId object(int i) { return iri(100 + i); }

  // The same change on both stores (a quad may repeat: both then answer false).
  void both(const EncodedQuad& quad, bool insert) {
    auto in_rocks = insert ? rocks_->insert(quad) : rocks_->remove(quad);
    auto in_memory = insert ? memory_->insert(quad) : memory_->remove(quad);
    ASSERT_TRUE(in_rocks.has_value()) << in_rocks.error().debug();
    ASSERT_EQ(in_rocks, in_memory) << quad.debug();
  }

  // Quads in one order whatever the store gave (inside a commit scope the persistent store
  // gives the scope's inserts after the stored quads). Compared by their ids, with no string
  // made per comparison: a sanitized build sorts 40,000 quads in seconds, not minutes.
  static void sort_by_ids(std::vector<EncodedQuad>& quads) {
    std::sort(quads.begin(), quads.end(), [](const EncodedQuad& a, const EncodedQuad& b) {
      return std::tie(a.subject, a.predicate, a.object, a.graph_name) <
             std::tie(b.subject, b.predicate, b.object, b.graph_name);
    });
  }

  const core::TermId P = iri(1), Q = iri(2), G1 = iri(3), G2 = iri(4), ABSENT = iri(5);
  const int subjects_;
  TempDir dir_;
  std::unique_ptr<RocksStorage> rocks_;
  std::unique_ptr<Storage> memory_ = MemoryStorage::create();
};

}  // namespace quarn::store
