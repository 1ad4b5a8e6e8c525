// The queued indexes of the memory store under volume: queues long enough to be handed to the
// background sort, with reads and removals between the hand-overs, leave every index holding
// exactly the stored quads.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quad_test_support.h"
#include "store/deferred_set.h"
#include "store/quad_index.h"

namespace quarn::store {
namespace {

using core::TermId;

std::uint64_t count(QuadIter it) {
  std::uint64_t n = 0;
  while (auto item = it->next()) {
    EXPECT_TRUE(item->has_value());
    ++n;
  }
  return n;
}

// Quad i: subject i / 4, one of 8 predicates, object i (scrambled, so that the queued keys of
// the predicate and object orders arrive out of order).
EncodedQuad numbered(std::uint64_t i, std::optional<TermId> graph) {
  std::uint64_t object = (i * 2654435761u) % 1'000'003;
  return EncodedQuad{iri(i / 4), iri(1'000'000 + i % 8), iri(2'000'000 + object), graph};
}

TEST(QuadIndexQueues, EveryIndexHoldsWhatWasInsertedAcrossHandOversReadsAndRemovals) {
  struct Case {
    const char* name;
    std::optional<TermId> graph;
  } cases[] = {{"default graph", std::nullopt}, {"named graph", iri(5'000'000)}};
  constexpr std::uint64_t QUADS = 700'000;  // past two hand-overs of 2^18 keys
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadIndex index;
    GraphSelector graphs = c.graph ? GraphSelector::named(*c.graph) : GraphSelector::default_graph();
    std::uint64_t stored = 0;
    for (std::uint64_t i = 0; i < QUADS; ++i) {
      ASSERT_TRUE(index.insert(numbered(i, c.graph)));
      ++stored;
      if (i == 300'000 || i == 600'000) {
        // A read and a removal while a handed-over queue may still be sorting.
        EXPECT_EQ(count(index.scan(std::nullopt, iri(1'000'002), std::nullopt, graphs)),
                  (i + 1) / 8 + ((i + 1) % 8 > 2));
        EXPECT_TRUE(index.remove(numbered(i - 5, c.graph)));
        --stored;
      }
    }
    EXPECT_EQ(index.len(), stored);
    std::uint64_t by_predicate = 0;
    for (std::uint64_t p = 0; p < 8; ++p)
      by_predicate += count(index.scan(std::nullopt, iri(1'000'000 + p), std::nullopt, graphs));
    EXPECT_EQ(by_predicate, stored);
    EXPECT_EQ(count(index.object_range(std::nullopt, std::nullopt, iri(2'000'000),
                                       iri(3'100'000), graphs)),
              stored);
    EncodedQuad some = numbered(123'457, c.graph);
    EXPECT_EQ(count(index.scan(std::nullopt, std::nullopt, some.object, graphs)), 1u);
    EXPECT_TRUE(index.contains(some));
    EXPECT_FALSE(index.contains(numbered(300'000 - 5, c.graph)));
  }
}

// The queues are sorted a byte at a time, skipping the bytes all keys share: keys that differ
// anywhere (low bytes, high bytes, one position only), with repeats, in any size, must come
// out in the order of a comparison sort.
TEST(QuadIndexQueues, KeysSortByteByByteAsByComparison) {
  using Key = std::array<std::uint64_t, 3>;
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t mask[3];  // the random bits of each position
  } cases[] = {
      {"every bit of every position", 50'000, {~0ull, ~0ull, ~0ull}},
      {"low bytes only, with repeats", 50'000, {0xFF, 0x3, 0xFFFF}},
      {"high bytes only", 50'000, {0xFF00'0000'0000'0000, 0, 0xF000'0000'0000'0001}},
      {"one position", 10'000, {0, 0xFFFF'FFFF, 0}},
      {"all equal", 5'000, {0, 0, 0}},
      {"fewer than a byte sort takes", 100, {~0ull, 0xFF, ~0ull}},
  };
  std::mt19937_64 random(45);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Key> keys(c.size);
    for (Key& key : keys) {
      for (std::size_t p = 0; p < 3; ++p) key[p] = (random() & c.mask[p]) | (p << 40);
    }
    std::vector<Key> expected = keys;
    std::sort(expected.begin(), expected.end());
    sort_keys(keys, [](const Key& a, const Key& b) { return a < b; });
    EXPECT_EQ(keys, expected);
  }
}

}  // namespace
}  // namespace quarn::store
