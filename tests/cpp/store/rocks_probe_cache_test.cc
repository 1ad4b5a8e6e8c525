// Join probes (one end bound, or both) that the persistent store answers from memory once
// they were read or their shape is asked often: every answer equals the memory store's over
// the same quads, item for item and in order, under every graph selection, across writes,
// inside a commit scope and after its abort.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_beside_memory.h"

namespace quarn::store {
namespace {

using core::TermId;
using Opt = std::optional<TermId>;

class RocksProbeAnswerCache : public RocksBesideMemory {
 protected:
  RocksProbeAnswerCache() : RocksBesideMemory(150) {}

  // Probes every key of the shape, each answer against the memory store's (as sets inside a
  // scope, where the persistent store gives the scope's inserts after the stored quads), then
  // waits for the shape reads the probes made due.
  void probe_all(bool by_subject, GraphSelector graphs, const std::string& where,
                 bool in_scope = false) {
    std::vector<TermId> keys;
    if (by_subject) {
      for (int i = 0; i < 150; ++i) keys.push_back(iri(1000 + i));
    } else {
      // Enough objects that no quad has to reach the whole-shape read, then the same again.
      for (int i = 0; i < 80; ++i) keys.push_back(iri(5000 + i));
      for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 11; ++i) keys.push_back(object(i));
      }
    }
    keys.push_back(ABSENT);
    for (TermId key : keys) {
      Opt s = by_subject ? Opt(key) : std::nullopt, o = by_subject ? std::nullopt : Opt(key);
      auto from_rocks = drain(rocks_->quads_for_pattern(s, P, o, graphs));
      auto from_memory = drain(memory_->quads_for_pattern(s, P, o, graphs));
      if (in_scope) {
        sort_by_ids(from_rocks);
        sort_by_ids(from_memory);
      }
      ASSERT_EQ(from_rocks, from_memory) << where << ", " << key.debug();
      if (!by_subject) continue;
      // Both ends bound: a test for one quad (per graph).
      for (TermId o2 : {object(key.payload() % 11), object(3), ABSENT}) {
        ASSERT_EQ(drain(rocks_->quads_for_pattern(key, P, o2, graphs)),
                  drain(memory_->quads_for_pattern(key, P, o2, graphs)))
            << where << ", " << key.debug() << " " << o2.debug();
      }
    }
    rocks_->settle_probe_reads();
  }

};

TEST_F(RocksProbeAnswerCache, CachedProbesAnswerAsTheIndexDoes) {
  struct Case {
    const char* name;
    GraphSelector graphs;
  };
  const Case cases[] = {{"default graph", GraphSelector::default_graph()},
                        {"one named graph", GraphSelector::named(G1)},
                        {"every named graph", GraphSelector::all_named()},
                        {"every graph", GraphSelector::any()}};
  std::size_t shapes = 0;
  for (const Case& c : cases) {
    for (bool by_subject : {true, false}) {
      std::string where = std::string(c.name) + (by_subject ? ", by subject" : ", by object");
      probe_all(by_subject, c.graphs, where);
      // "every graph" reads the default graph and every named graph: two shapes held before.
      if (c.graphs.kind != GraphSelector::Kind::Any) ++shapes;
      EXPECT_EQ(rocks_->probe_shapes_held(), shapes) << where;
    }
  }
  // A write empties the cache; the shapes come back after enough probes.
  const EncodedQuad added{iri(1004), P, ABSENT, std::nullopt};
  both(added, true);
  EXPECT_EQ(rocks_->probe_shapes_held(), 0u);
  probe_all(true, GraphSelector::default_graph(), "after an insert");
  probe_all(false, GraphSelector::default_graph(), "after an insert");
  EXPECT_EQ(rocks_->probe_shapes_held(), 2u);
  both(added, false);
  probe_all(true, GraphSelector::default_graph(), "after a removal");
}

TEST_F(RocksProbeAnswerCache, RepeatedReadingsAreAnsweredAsTheirFirstReadingWas) {
  // Too few probes for a whole-shape read: each reading is kept by itself.
  struct Probe {
    Opt s, o;
  };
  std::vector<Probe> probes;
  for (int i = 0; i < 6; ++i) probes.push_back({iri(1000 + i), std::nullopt});
  for (int i = 0; i < 4; ++i) probes.push_back({std::nullopt, object(i)});
  probes.push_back({iri(1000), object(0)});        // one quad there
  probes.push_back({iri(1001), ABSENT});           // one quad not there
  probes.push_back({ABSENT, std::nullopt});        // nothing
  probes.push_back({std::nullopt, std::nullopt});  // the predicate's scan
  const GraphSelector selectors[] = {GraphSelector::default_graph(), GraphSelector::named(G1),
                                     GraphSelector::all_named(), GraphSelector::any()};
  auto same = [&](const Probe& p, GraphSelector graphs, const std::string& where) {
    ASSERT_EQ(drain(rocks_->quads_for_pattern(p.s, P, p.o, graphs)),
              drain(memory_->quads_for_pattern(p.s, P, p.o, graphs)))
        << where << ", " << (p.s ? p.s->debug() : "?") << " " << (p.o ? p.o->debug() : "?");
  };
  auto ask_all = [&](const std::string& where) {
    for (const GraphSelector& graphs : selectors) {
      for (int round = 0; round < 3; ++round) {
        for (const Probe& p : probes) same(p, graphs, where);
      }
    }
  };
  ask_all("first");
  // "every graph" reads the default graph and every named graph apart, answers the first and
  // the third selection hold already.
  const std::size_t answers = probes.size() * 3;
  EXPECT_EQ(rocks_->probe_answers_held(), answers);
  EXPECT_EQ(rocks_->whole_answers_held(), answers);
  EXPECT_EQ(rocks_->probe_shapes_held(), 0u);

  // A reading left early keeps its first quads; the next reading goes on from them in the
  // index, as far as it goes: left early again, to its end, or past a write.
  struct Early {
    Probe p;
    GraphSelector graphs;
    std::size_t most;  // quads taken before leaving: 1 ... most
  };
  const Early early[] = {{{iri(1012), std::nullopt}, GraphSelector::all_named(), 1},
                         {{std::nullopt, object(0)}, GraphSelector::named(G2), 3},
                         {{std::nullopt, std::nullopt}, GraphSelector::named(G2), 3}};
  for (const Early& e : early) {
    std::string where = std::string("left early, ") + (e.p.s ? e.p.s->debug() : "?") + " " +
                        (e.p.o ? e.p.o->debug() : "?");
    for (std::size_t taken = 1; taken <= e.most; ++taken) {
      QuadIter partial = rocks_->quads_for_pattern(e.p.s, P, e.p.o, e.graphs);
      for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(partial->next().has_value()) << where;
      partial.reset();
      EXPECT_EQ(rocks_->probe_answers_held(), answers + 1) << where;
      EXPECT_EQ(rocks_->whole_answers_held(), answers) << where;
    }
    same(e.p, e.graphs, where);
    EXPECT_EQ(rocks_->whole_answers_held(), answers + 1) << where;
    same(e.p, e.graphs, where + ", whole");
    both({iri(1012), P, object(1), G2}, true);
    same(e.p, e.graphs, where + ", after an insert");
    both({iri(1012), P, object(1), G2}, false);
    EXPECT_EQ(rocks_->probe_answers_held(), 0u);
    ask_all(where + ", asked again");
  }

  // A write drops every answer; the next readings see it.
  both({iri(1000), P, ABSENT, std::nullopt}, true);
  both({iri(1001), P, ABSENT, G1}, true);
  EXPECT_EQ(rocks_->probe_answers_held(), 0u);
  ask_all("after the inserts");
  both({iri(1000), P, object(0), std::nullopt}, false);
  ask_all("after a removal");
}

TEST_F(RocksProbeAnswerCache, ScopesReadTheirOwnWritesAndAnAbortLeavesTheCacheRight) {
  probe_all(true, GraphSelector::default_graph(), "before the scope");
  ASSERT_EQ(rocks_->probe_shapes_held(), 1u);
  ASSERT_TRUE(rocks_->begin_scope());
  ASSERT_TRUE(memory_->begin_scope());
  both({iri(1001), P, ABSENT, std::nullopt}, true);
  both({iri(1002), P, object((2 * 7) % 11), std::nullopt}, false);
  probe_all(true, GraphSelector::default_graph(), "inside the scope", true);
  probe_all(false, GraphSelector::default_graph(), "inside the scope", true);
  rocks_->abort_scope();
  memory_->abort_scope();
  // As many writes as the scope made bring the change counter back to the value it had
  // inside the scope, with other quads.
  both({iri(1003), P, ABSENT, std::nullopt}, true);
  both({iri(1005), P, ABSENT, std::nullopt}, true);
  probe_all(true, GraphSelector::default_graph(), "after the abort and two writes");
  probe_all(false, GraphSelector::default_graph(), "after the abort and two writes");
}

}  // namespace
}  // namespace quarn::store
