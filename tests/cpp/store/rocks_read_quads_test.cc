// A whole-graph read of the persistent store gives the quads of the memory store's scan of
// the same selection, item for item and in order, whether the store is small (one part read
// by the caller) or flushed and large enough to be read in parts on several threads; inside a
// commit scope it shows the scope's removals and inserts; a sink's error ends the read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_beside_memory.h"

namespace quarn::store {
namespace {

struct Selection {
  const char* name;
  GraphSelector graphs;
};

std::vector<Selection> selections(core::TermId g1, core::TermId absent) {
  return {{"default graph", GraphSelector::default_graph()},
          {"one named graph", GraphSelector::named(g1)},
          {"an unknown named graph", GraphSelector::named(absent)},
          {"every named graph", GraphSelector::all_named()},
          {"every graph", GraphSelector::any()}};
}

class ReadQuads : public RocksBesideMemory, public ::testing::WithParamInterface<int> {
 protected:
  ReadQuads() : RocksBesideMemory(GetParam()) {}

  std::vector<EncodedQuad> read(GraphSelector graphs) {
    std::vector<EncodedQuad> quads;
    auto done = rocks_->read_quads(graphs, [&](std::span<const EncodedQuad> run) {
      EXPECT_FALSE(run.empty());
      quads.insert(quads.end(), run.begin(), run.end());
      return StorageResult<void>();
    });
    EXPECT_TRUE(done.has_value()) << done.error().debug();
    return quads;
  }

  // Against the memory store's scan: in order, or as sets inside a scope (where the
  // persistent store gives the scope's inserts last).
  void compare(const std::string& where, bool as_sets = false) {
    for (const Selection& s : selections(G1, ABSENT)) {
      auto got = read(s.graphs);
      auto expected =
          drain(memory_->quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, s.graphs));
      if (as_sets) {
        sort_by_ids(got);
        sort_by_ids(expected);
      }
      ASSERT_EQ(got, expected) << where << ", " << s.name;
    }
  }
};

TEST_P(ReadQuads, GivesTheQuadsOfTheScan) {
  compare("in memtables");
  ASSERT_TRUE(rocks_->flush().has_value());
  compare("flushed");
  both({iri(1003), P, ABSENT, std::nullopt}, true);
  both({iri(1004), Q, object(4 % 11), std::nullopt}, false);
  compare("after writes over the tables");
}

TEST_P(ReadQuads, AScopeShowsItsOwnWrites) {
  ASSERT_TRUE(rocks_->flush().has_value());
  ASSERT_TRUE(rocks_->begin_scope());
  ASSERT_TRUE(memory_->begin_scope());
  both({iri(1001), P, ABSENT, std::nullopt}, true);
  both({iri(1001), P, ABSENT, G2}, true);
  compare("inserts only", true);
  both({iri(1002), P, object((2 * 7) % 11), std::nullopt}, false);
  both({iri(1000), P, object(0), G2}, false);
  compare("a removal of a stored quad", true);
  rocks_->abort_scope();
  memory_->abort_scope();
  compare("after the abort");
}

TEST_P(ReadQuads, ASinkErrorEndsTheRead) {
  ASSERT_TRUE(rocks_->flush().has_value());
  int runs = 0;
  auto done = rocks_->read_quads(GraphSelector::any(), [&](std::span<const EncodedQuad>) {
    ++runs;
    return StorageResult<void>(std::unexpected(StorageError::io("enough")));
  });
  EXPECT_EQ(done, StorageResult<void>(std::unexpected(StorageError::io("enough"))));
  EXPECT_EQ(runs, 1);
}

// 120 subjects: one part; 10,000 subjects (about 43,000 quads): several parts once flushed.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadQuads, ::testing::Values(120, 10000));

}  // namespace
}  // namespace quarn::store
