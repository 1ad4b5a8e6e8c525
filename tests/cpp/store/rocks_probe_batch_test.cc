// Batches of probes read along one iterator per index: each probe's quads equal, item for
// item and in order, what the memory store's scan of the same pattern gives, whatever the
// order of the batch (repeated keys, keys the store lacks, every bound shape), under every
// graph selection, across writes (also answers the probe cache held before), and inside a
// commit scope.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_beside_memory.h"

namespace quarn::store {
namespace {

using core::TermId;
using Opt = std::optional<TermId>;

class RocksProbeBatch : public RocksBesideMemory {
 protected:
  RocksProbeBatch() : RocksBesideMemory(120) {}

  // A batch of every shape the evaluator probes, its keys out of order and repeated.
  std::vector<Probe> batch() const {
    std::vector<Probe> probes;
    for (int k = 0; k < 90; ++k) {
      int i = (k * 37) % 45;  // keys revisited, in no order
      TermId s = i == 44 ? ABSENT : iri(1000 + i);
      TermId o = object((i * 7) % 11);
      switch (k % 6) {
        case 0: probes.push_back({s, P, std::nullopt}); break;
        case 1: probes.push_back({std::nullopt, P, o}); break;
        case 2: probes.push_back({s, P, o}); break;               // one quad, or none
        case 3: probes.push_back({s, std::nullopt, std::nullopt}); break;
        case 4: probes.push_back({std::nullopt, std::nullopt, o}); break;
        default: probes.push_back({s, std::nullopt, object(i % 3)}); break;
      }
    }
    return probes;
  }

  // Every subject in no order (and one the store lacks), each probed as {s, P, ?} and as a
  // test of one quad: keys enough that a batch reads the shape whole part-way through.
  std::vector<Probe> every_subject() const {
    std::vector<Probe> probes;
    for (int k = 0; k <= subjects_; ++k) {
      int i = (k * 53) % (subjects_ + 1);  // a permutation: 53 is prime to 121
      TermId s = i == subjects_ ? ABSENT : iri(1000 + i);
      probes.push_back({s, P, std::nullopt});
      probes.push_back({s, P, object(i % 3)});
    }
    return probes;
  }

  // Each probe's quads from the persistent store's batch against the memory store's scans
  // (as sets inside a scope, where the persistent store gives the scope's inserts last).
  void compare(GraphSelector graphs, const std::string& where, bool as_sets = false) {
    compare_probes(batch(), graphs, where, as_sets);
  }

  void compare_probes(const std::vector<Probe>& probes, GraphSelector graphs,
                      const std::string& where, bool as_sets = false) {
    std::vector<std::vector<EncodedQuad>> answers(probes.size());
    auto read = rocks_->quads_for_probes(probes, graphs, [&](std::size_t i, const EncodedQuad& q) {
      answers[i].push_back(q);
    });
    ASSERT_TRUE(read.has_value()) << where << ": " << read.error().debug();
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const Probe& p = probes[i];
      auto expected = drain(memory_->quads_for_pattern(p.subject, p.predicate, p.object, graphs));
      if (as_sets) {
        sort_by_ids(expected);
        sort_by_ids(answers[i]);
      }
      ASSERT_EQ(answers[i], expected) << where << ", probe " << i;
    }
  }

  void compare_all(const std::string& where) {
    struct Case {
      const char* name;
      GraphSelector graphs;
    };
    const Case cases[] = {{"default graph", GraphSelector::default_graph()},
                          {"one named graph", GraphSelector::named(G1)},
                          {"an unknown named graph", GraphSelector::named(ABSENT)},
                          {"every named graph", GraphSelector::all_named()},
                          {"every graph", GraphSelector::any()}};
    for (const Case& c : cases) compare(c.graphs, where + ", " + c.name);
  }

};

TEST_F(RocksProbeBatch, EachProbeAnswersAsItsScanDoes) {
  ASSERT_TRUE(rocks_->batches_probes());
  compare_all("first batch");
  // The second time the probe cache holds the answers the first batch read.
  ASSERT_GT(rocks_->probe_answers_held(), 0u);
  compare_all("second batch");
  // Batches past the point where a shape is read whole answer from its groups.
  for (int round = 0; round < 12; ++round) compare(GraphSelector::default_graph(), "rounds");
  rocks_->settle_probe_reads();
  compare_all("after whole-shape reads");
}

// A shape that a batch made due to be read whole answers later batches once it is read,
// which fetch the memory of the probes ahead of the one answered: batches shorter than that
// distance, as long as it and around it answer alike.
TEST_F(RocksProbeBatch, BatchesAnswerFromShapesReadWhole) {
  const std::vector<Probe> probes = every_subject();
  ASSERT_EQ(rocks_->probe_shapes_held(), 0u);
  compare_probes(probes, GraphSelector::default_graph(), "the batch that makes the shape due");
  rocks_->settle_probe_reads();
  ASSERT_EQ(rocks_->probe_shapes_held(), 1u);
  for (std::size_t length : {1, 2, 7, 31, 32, 33, 64, 200, 242}) {
    const std::vector<Probe> first(probes.begin(), probes.begin() + length);
    compare_probes(first, GraphSelector::default_graph(),
                   "first " + std::to_string(length) + " probes");
  }
  // The other graphs' shapes, read whole alike.
  for (GraphSelector graphs : {GraphSelector::named(G1), GraphSelector::any()}) {
    for (int round = 0; round < 2; ++round) compare_probes(probes, graphs, "another graph");
  }
  rocks_->settle_probe_reads();
  EXPECT_EQ(rocks_->probe_shapes_held(), 3u);
}

TEST_F(RocksProbeBatch, WritesBetweenBatchesAreSeen) {
  compare_all("before the writes");
  both({iri(1003), P, ABSENT, std::nullopt}, true);
  both({iri(1003), P, object(3), G1}, true);
  both({iri(1010), P, object((10 * 7) % 11), std::nullopt}, false);
  compare_all("after the writes");
  both({iri(1003), P, ABSENT, std::nullopt}, false);
  compare_all("after a removal");
}

TEST_F(RocksProbeBatch, AScopeSeesItsOwnWrites) {
  compare_all("before the scope");
  ASSERT_TRUE(rocks_->begin_scope());
  ASSERT_TRUE(memory_->begin_scope());
  both({iri(1001), P, ABSENT, std::nullopt}, true);
  both({iri(1002), P, object((2 * 7) % 11), std::nullopt}, false);
  compare(GraphSelector::default_graph(), "inside the scope", true);
  compare(GraphSelector::any(), "inside the scope, every graph", true);
  rocks_->abort_scope();
  memory_->abort_scope();
  compare_all("after the abort");
}

}  // namespace
}  // namespace quarn::store
