// The general evaluator reads a join step's probes in batches on the persistent store (rows
// pulled ahead, their probes read in key order): its rows, their order and its errors equal
// the memory store's, which probes row by row, for joins in the default graph, in a named
// graph, across every named graph and under FROM; with quads a policy hides; and a quad a
// fail-closed policy refuses fails the query only when a row that is answered reaches it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../store/rocks_test_support.h"
#include "engine_fixture.h"
#include "road_answers.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::engine {
namespace {

using testing::Answer;
using testing::general_road;

// 300 subjects (after 64 rows taken alone, batches of 8 rows grow past 128), two named
// graphs, a predicate a policy may close, set on subject 70 only.
std::string data() {
  std::string trig;
  for (int i = 0; i < 300; ++i) {
    std::string s = ":s" + std::to_string(i);
    trig += s + " :kind :thing ; :p :o" + std::to_string(i % 7) + " ; :q " + std::to_string(i) +
            " .\n";
    if (i % 4 == 0) trig += s + " :q :extra .\n";
    if (i % 3 == 0) trig += ":g1 { " + s + " :p :o" + std::to_string(i % 5) + " . }\n";
    if (i % 2 == 0) trig += ":g2 { " + s + " :q " + std::to_string(i * 2) + " . }\n";
  }
  trig += ":s70 :secret \"x\" .\n";
  return trig;
}

class ProbeBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_ = testing::load_trig(data());
    auto opened = store::RocksStorage::open(dir_.path());
    ASSERT_TRUE(opened.has_value());
    rocks_ = std::move(*opened);
    store::QuadIter all = memory_->quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                     store::GraphSelector::any());
    while (auto item = all->next()) {
      ASSERT_TRUE(item->has_value());
      auto quad = store::decode_quad(*memory_, **item);
      ASSERT_TRUE(quad.has_value());
      ASSERT_TRUE(store::insert_quad(*rocks_, *quad).has_value());
    }
    ASSERT_TRUE(rocks_->batches_probes());
  }

  void same(const std::string& query, const Policy& policy = {}) {
    Answer rows = general_road(*rocks_, query, policy);
    Answer expected = general_road(*memory_, query, policy);
    EXPECT_EQ(rows.error, expected.error) << query;
    EXPECT_EQ(rows.rows, expected.rows) << query;
  }

  store::TempDir dir_;
  std::unique_ptr<store::Storage> memory_;
  std::unique_ptr<store::RocksStorage> rocks_;
};

TEST_F(ProbeBatch, RowsAndTheirOrderEqualOneProbePerRow) {
  const char* queries[] = {
      "SELECT ?s ?o ?v WHERE { ?s :p ?o . ?s :q ?v }",
      "SELECT ?s ?v WHERE { ?s :p :o3 . ?s :q ?v . ?s :p ?o }",
      "SELECT ?g ?s ?v WHERE { GRAPH ?g { ?s :p ?o . ?s ?any ?v } }",
      "SELECT ?s ?v WHERE { GRAPH :g1 { ?s :p ?o } GRAPH :g2 { ?s :q ?v } }",
      "SELECT ?s ?v WHERE { GRAPH :g1 { ?s :p ?o } ?s :q ?v . ?s :p ?o2 }",
      "SELECT ?s ?v FROM :g1 FROM :g2 WHERE { ?s :p ?o . ?s :q ?v }",
      "SELECT ?s ?x WHERE { ?s :p ?o OPTIONAL { ?s :secret ?x } }",
      "SELECT ?s WHERE { ?s :p ?o . ?s :q :extra . ?s :p :o2 }",
      "SELECT ?s ?v WHERE { ?s :p ?o . ?s :q ?v } LIMIT 13",
  };
  for (const char* q : queries) same(q);
}

TEST_F(ProbeBatch, PoliciesSeeEveryBatchedQuad) {
  using testing::make_policy;
  using testing::predicate_rule;
  const Policy hide = make_policy({predicate_rule("secret", Effect::Deny)});
  const Policy refuse = make_policy({predicate_rule("secret", Effect::Deny)}, {},
                                    testing::FAIL_CLOSED);
  for (const Policy* policy : {&hide, &refuse}) {
    same("SELECT ?s ?x WHERE { ?s :p ?o OPTIONAL { ?s :secret ?x } }", *policy);
    same("SELECT ?s ?v WHERE { ?s :p ?o . ?s ?any ?v }", *policy);
  }
  // Subjects come in order; the first 64 give 208 rows (three each, four for every fourth)
  // and subject 64 four more. The refused quad belongs to subject 70's probe, which the first
  // batch (subjects 64 to 71) reads: 210 rows never reach it, 250 do.
  const std::string subjects = "SELECT ?s ?v WHERE { ?s :kind :thing . ?s ?any ?v } LIMIT ";
  Answer early = general_road(*rocks_, subjects + "210", refuse);
  EXPECT_FALSE(early.error) << *early.error;
  EXPECT_EQ(early.rows.size(), 210u);
  EXPECT_TRUE(general_road(*rocks_, subjects + "250", refuse).error);
  same(subjects + "210", refuse);
  same(subjects + "250", refuse);
  Answer all = general_road(*rocks_, "SELECT ?s ?v WHERE { ?s :p ?o . ?s ?any ?v }", refuse);
  EXPECT_TRUE(all.error);
}

}  // namespace
}  // namespace quarn::engine
