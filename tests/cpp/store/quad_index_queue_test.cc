// The queued indexes of the memory store under volume: queues long enough to be handed to the
// background sort, with reads and removals between the hand-overs, leave every index holding
// exactly the stored quads.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quad_test_support.h"
#include "store/deferred_set.h"
#include "store/quad_index.h"
#include "util/cancel_flag.h"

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

// Every quad of the selection as each of the three orders that serve it lists it (by subject,
// by predicate, by object range), sorted: a key left behind in one order, or missing from it,
// makes that order's list differ.
std::vector<std::vector<EncodedQuad>> every_order(const QuadIndex& index, GraphSelector graphs) {
  std::vector<std::vector<EncodedQuad>> lists(3);
  lists[0] = drain(index.scan(std::nullopt, std::nullopt, std::nullopt, graphs));
  for (std::uint64_t p = 0; p < 8; ++p) {
    for (const EncodedQuad& q : drain(index.scan(std::nullopt, iri(1'000'000 + p), std::nullopt, graphs)))
      lists[1].push_back(q);
  }
  lists[2] = drain(index.object_range(std::nullopt, std::nullopt, iri(0), iri(4'000'000), graphs));
  auto key = [](const EncodedQuad& q) {
    return std::tuple(q.graph_name.value_or(TermId()), q.subject, q.predicate, q.object);
  };
  for (auto& list : lists) {
    std::sort(list.begin(), list.end(),
              [&](const EncodedQuad& a, const EncodedQuad& b) { return key(a) < key(b); });
  }
  return lists;
}

// every_order of each selection in turn.
std::vector<std::vector<std::vector<EncodedQuad>>> every_order(const QuadIndex& index,
                                                              std::span<const GraphSelector> selections) {
  std::vector<std::vector<std::vector<EncodedQuad>>> lists;
  for (GraphSelector graphs : selections) lists.push_back(every_order(index, graphs));
  return lists;
}

// Many inserts taken back at once, as an aborted scope does once its queues moved: the keys
// wait in every place a key can (the sets, a handed-over queue, the queue), among stored keys
// of the same graph and of another; afterwards each order of each selection holds exactly
// what it held before, and the index goes on taking inserts. Inserts into a graph that held
// nothing before are taken back as its whole graph too (remove_graphs).
TEST(QuadIndexQueues, ManyInsertsAreTakenBackFromEveryPlaceTheirKeysWait) {
  struct Case {
    const char* name;
    std::optional<TermId> graph;
    std::uint64_t inserted;
    bool read_between;  // a read applies the queues part-way
    bool job_stopped;   // the background sort gave up, the handed keys left unsorted
    bool whole_graph;   // `graph` holds only the inserts, taken back by remove_graphs
  } cases[] = {
      {"default graph, past a hand-over", std::nullopt, 400'000, false, false, false},
      {"named graph, past a hand-over, read between", iri(5'000'000), 400'000, true, false, false},
      {"named graph, queued only", iri(5'000'001), 5'000, false, false, false},
      {"named graph, its sort stopped", iri(5'000'000), 400'000, false, true, false},
      {"whole graph, past a hand-over", iri(5'000'003), 400'000, false, false, true},
      {"whole graph, past a hand-over, read between", iri(5'000'003), 400'000, true, false, true},
      {"whole graph, queued only", iri(5'000'003), 5'000, false, false, true},
      {"whole graph, its sort stopped", iri(5'000'003), 400'000, false, true, true},
  };
  const std::optional<TermId> other = iri(5'000'002);
  constexpr std::uint64_t STORED = 30'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadIndex index;
    for (std::uint64_t i = 0; i < STORED; ++i) {
      ASSERT_TRUE(index.insert(numbered(2 * i, c.whole_graph ? std::nullopt : c.graph)));
      ASSERT_TRUE(index.insert(numbered(2 * i, other)));
    }
    const GraphSelector selections[] = {GraphSelector::default_graph(), GraphSelector::all_named(),
                                        GraphSelector::named(c.graph.value_or(*other)),
                                        GraphSelector::named(*other)};
    const auto before = every_order(index, selections);
    std::vector<EncodedQuad> taken;
    for (std::uint64_t i = 0; i < c.inserted; ++i) {
      EncodedQuad quad = numbered(2 * i + 1, c.graph);
      ASSERT_TRUE(index.insert(quad));
      taken.push_back(quad);
      if (c.read_between && i == c.inserted / 2) index.settle();
    }
    taken.push_back(numbered(2 * c.inserted + 1, c.graph));  // never stored: passed over
    if (c.job_stopped) {
      util::CancelFlag flag;
      flag.cancel();
      util::CurrentCancelFlag current(&flag);
      index.end_job();
    }
    if (c.whole_graph) {
      index.remove_graphs({*c.graph});
    } else {
      index.remove_many(taken);
      EXPECT_EQ(taken.size(), c.inserted);
    }
    EXPECT_EQ(index.len(), 2 * STORED);
    EXPECT_EQ(every_order(index, selections), before);
    EXPECT_TRUE(index.insert(taken.front()));
    EXPECT_TRUE(index.contains(taken.front()));
  }
}

// Many removed quads put back at once, as an aborted scope does with its removals: few
// among many stored (inserted one by one) and as many as are stored (merged into new trees),
// in the default graph and a named one, given in the reverse of their order (the latest
// removal first) or scrambled. Afterwards each order of each selection holds exactly what it
// held before the removals, a later read applies the queued keys, and a take-back of the
// next insert still finds its keys at the queues' ends.
TEST(QuadIndexQueues, ManyRemovalsArePutBackIntoEveryOrder) {
  struct Case {
    const char* name;
    std::optional<TermId> graph;
    std::uint64_t removed;
    bool scrambled;
  } cases[] = {
      {"default graph, many, latest first", std::nullopt, 60'000, false},
      {"named graph, many, latest first", iri(5'000'000), 60'000, false},
      {"named graph, few, scrambled", iri(5'000'000), 2'000, true},
      {"default graph, many, scrambled", std::nullopt, 60'000, true},
  };
  const std::optional<TermId> other = iri(5'000'002);
  constexpr std::uint64_t STORED = 60'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadIndex index;
    for (std::uint64_t i = 0; i < STORED; ++i) {
      ASSERT_TRUE(index.insert(numbered(i, c.graph)));
      ASSERT_TRUE(index.insert(numbered(i, other)));
    }
    const GraphSelector selections[] = {GraphSelector::default_graph(), GraphSelector::all_named(),
                                        GraphSelector::named(c.graph.value_or(*other))};
    const auto before = every_order(index, selections);
    GraphSelector selection = c.graph ? GraphSelector::named(*c.graph) : GraphSelector::default_graph();
    std::vector<EncodedQuad> removed = drain(index.scan(std::nullopt, std::nullopt, std::nullopt, selection));
    removed.resize(c.removed);
    if (c.scrambled) {
      std::mt19937 random(7);
      std::shuffle(removed.begin(), removed.end(), random);
    }
    for (const EncodedQuad& quad : removed) ASSERT_TRUE(index.remove(quad));
    std::reverse(removed.begin(), removed.end());
    index.insert_many(removed);
    EXPECT_EQ(index.len(), 2 * STORED);
    EXPECT_EQ(every_order(index, selections), before);
    std::uint64_t mark = index.queue_mark();
    EncodedQuad next = numbered(STORED, c.graph);
    ASSERT_TRUE(index.insert(next));
    EXPECT_EQ(index.take_back(next, mark), std::optional(true));
    EXPECT_EQ(every_order(index, selections[2]), before[2]);
  }
}

// Inserts made while the thread's cancel flag is set (a stopped request finishing its batch, or
// undoing its removals) skip the merges of the hand-over: the queues grow past their size,
// and the first read applies them, with every order holding every quad; a take-back of the
// last insert still finds its keys at the queues' ends.
TEST(QuadIndexQueues, AStoppedRequestLeavesItsMergesToTheFirstRead) {
  util::CancelFlag flag;
  flag.cancel();
  const std::optional<TermId> graph = iri(5'000'000);
  constexpr std::uint64_t QUADS = 600'000;  // past two hand-overs of 2^18 keys
  QuadIndex index;
  std::uint64_t mark = 0;
  {
    util::CurrentCancelFlag current(&flag);
    for (std::uint64_t i = 0; i < QUADS; ++i) {
      ASSERT_TRUE(index.insert(numbered(i, graph)));
      if (i == 300'000) mark = index.queue_mark();  // after the first hand-over
    }
    EXPECT_EQ(index.queue_mark(), mark);  // the second hand-over did not take place
    EXPECT_EQ(index.take_back(numbered(QUADS - 1, graph), mark), std::optional(true));
  }
  std::vector<EncodedQuad> all;
  for (std::uint64_t i = 0; i + 1 < QUADS; ++i) all.push_back(numbered(i, graph));
  std::sort(all.begin(), all.end(), [](const EncodedQuad& a, const EncodedQuad& b) {
    return std::tuple(a.subject, a.predicate, a.object) < std::tuple(b.subject, b.predicate, b.object);
  });
  for (GraphSelector graphs : {GraphSelector::all_named(), GraphSelector::named(*graph)}) {
    for (const auto& list : every_order(index, graphs)) EXPECT_EQ(list, all);
  }
}

// A settle the cancel flag stops part-way (in the background sort, a queue's sort or a merge)
// leaves every key where a later settle finds it: each order then holds every quad. The
// background sort stopped by the end of a request leaves its keys to the next settle too.
TEST(QuadIndexQueues, AStoppedSettleLeavesTheRestToTheNextRead) {
  const std::optional<TermId> graph = iri(5'000'000);
  constexpr std::uint64_t QUADS = 600'000;  // past two hand-overs of 2^18 keys
  std::vector<EncodedQuad> all;
  for (std::uint64_t i = 0; i < QUADS; ++i) all.push_back(numbered(i, graph));
  std::sort(all.begin(), all.end(), [](const EncodedQuad& a, const EncodedQuad& b) {
    return std::tuple(a.subject, a.predicate, a.object) < std::tuple(b.subject, b.predicate, b.object);
  });
  for (int answered : {0, 1, 4}) {
    SCOPED_TRACE(answered);
    QuadIndex index;
    for (std::uint64_t i = 0; i < QUADS; ++i) ASSERT_TRUE(index.insert(numbered(i, graph)));
    // A flag whose poll, run once a tick, says stop at its `answered`-th run (0: at once).
    int asked = 0;
    util::CancelFlag flag([&] { return ++asked >= answered; }, std::chrono::nanoseconds(0));
    if (answered == 0) flag.cancel();
    {
      util::CurrentCancelFlag current(&flag);
      if (answered == 0) {
        index.end_job();  // the sort of the second hand-over gives up at once
      } else {
        bool settled = index.settle_unless_cancelled();
        if (answered == 1) {
          EXPECT_FALSE(settled);  // stopped at the first tick
        }
      }
    }
    for (GraphSelector graphs : {GraphSelector::all_named(), GraphSelector::named(*graph)}) {
      for (const auto& list : every_order(index, graphs)) EXPECT_EQ(list, all);
    }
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
    auto less = [](const Key& a, const Key& b) { return a < b; };
    // Stopped at each of its first questions (in the scan for the differing bytes, the count,
    // the passes): every key is still there.
    for (int answered = 0; answered < 6; ++answered) {
      std::vector<Key> stopped = keys;
      int asked = 0;
      bool sorted = sort_keys(stopped, less, [&] { return asked++ == answered; });
      if (sorted) {
        EXPECT_EQ(stopped, expected) << "stopped at " << answered;
      } else {
        std::sort(stopped.begin(), stopped.end());
        EXPECT_EQ(stopped, expected) << "stopped at " << answered;
      }
    }
    sort_keys(keys, less);
    EXPECT_EQ(keys, expected);
  }
}

}  // namespace
}  // namespace quarn::store
