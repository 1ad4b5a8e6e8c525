// A join step probed for many rows reads its pattern's matches once and looks the rows up in
// them (a hash join). Its answers must be those of probing the index for every row.
#include "eval_fixture.h"

namespace quarn::sparql {
namespace {

using testing::integer;
using testing::iri;
using testing::select;
using testing::sorted;

// The fixture's data with match counts (which let a probed step turn into a hash join) and
// a count of the scans started. `failing` makes every scan of that predicate with the subject
// and object free end in an error, as a policy refusing quads no probe reaches. `batches`
// has the steps read their probes in batches, as on a store whose every probe is an index
// search (the rows the table answers are then looked up a batch at a time).
class CountingDataset final : public Dataset {
 public:
  explicit CountingDataset(MemoryDataset& inner, std::optional<Id> failing = std::nullopt,
                           bool batches = false)
      : inner_(inner), failing_(failing), batches_(batches) {}
  bool probes_in_batches() const override { return batches_; }
  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override { return inner_.internalize(t); }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override { return inner_.externalize(id); }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    ++scans;
    if (failing_ && p == failing_ && !s && !o) return std::make_unique<Failing>();
    return inner_.quads_for_pattern(s, p, o, g);
  }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return inner_.named_graphs(); }
  std::expected<bool, DatasetError> contains_graph(Id g) override { return inner_.contains_graph(g); }
  std::optional<std::uint64_t> estimate_count(std::optional<Id> s, std::optional<Id> p,
                                              std::optional<Id> o) override {
    std::uint64_t n = 0;
    for (GraphSelector g : {GraphSelector::default_graph(), GraphSelector::any_named()}) {
      auto scan = inner_.quads_for_pattern(s, p, o, g);
      while (scan->next()) ++n;
    }
    return n;
  }

  std::uint64_t scans = 0;

 private:
  struct Failing final : QuadIterator {
    std::optional<QuadItem> next() override {
      return std::unexpected(DatasetError{"access denied by policy"});
    }
  };
  MemoryDataset& inner_;
  std::optional<Id> failing_;
  bool batches_;
};

// Without match counts every step probes the index for every row.
class PlainDataset final : public Dataset {
 public:
  explicit PlainDataset(MemoryDataset& inner) : inner_(inner) {}
  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override { return inner_.internalize(t); }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override { return inner_.externalize(id); }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    ++scans;
    return inner_.quads_for_pattern(s, p, o, g);
  }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return inner_.named_graphs(); }
  std::expected<bool, DatasetError> contains_graph(Id g) override { return inner_.contains_graph(g); }

  std::uint64_t scans = 0;

 private:
  MemoryDataset& inner_;
};

class HashJoinTest : public ::testing::Test {
 protected:
  // 400 items: every item has a :p value, most have one or two :q values; four in five
  // point at themselves by :same, two in three have a :mark; :r links values back to items;
  // named graph :g repeats the :p and :q quads of the first 200 items.
  void SetUp() override {
    for (int i = 0; i < 400; ++i) {
      rdf::Term item = iri("i" + std::to_string(i));
      std::optional<rdf::Term> g;
      if (i < 200) g = iri("g");
      for (const auto& graph : {std::optional<rdf::Term>(), g}) {
        if (i >= 200 && graph) continue;
        data.add(rdf::Quad{item, iri("p"), integer(i % 37), graph});
        if (i % 3 != 0) data.add(rdf::Quad{item, iri("q"), integer(i % 11), graph});
        if (i % 2 == 0) data.add(rdf::Quad{item, iri("q"), integer(100 + i % 7), graph});
      }
      data.add(rdf::Triple{item, iri("same"), i % 5 == 0 ? iri("other") : item});
      if (i % 3 != 1) data.add(rdf::Triple{item, iri("mark"), integer(i)});
      if (i % 4 == 0) data.add(rdf::Triple{integer(i % 37), iri("r"), item});
    }
  }
  MemoryDataset data;
};

TEST_F(HashJoinTest, AnswersEqualThoseOfProbingEveryRow) {
  struct Case {
    const char* what;
    const char* query;
    bool fewer_scans;  // whether the hash join takes over
  };
  const Case cases[] = {
      {"keyed on the subject, several matches per key",
       "SELECT ?s ?a ?b { ?s :p ?a . ?s :q ?b }", true},
      {"keyed on the object", "SELECT ?s ?a ?t { ?s :p ?a . ?a :r ?t }", true},
      {"keyed on subject and object", "SELECT ?s ?o { ?s :q ?o . ?s :p ?o }", true},
      {"a variable twice in the probed pattern", "SELECT ?s ?m { ?s :mark ?m . ?s :same ?s }", true},
      {"a free predicate", "SELECT ?s ?x ?v { ?s :p ?a . ?s ?x ?v }", true},
      {"rows binding different positions",
       "SELECT ?s ?a ?b { { ?s :p ?a } UNION { :i3 :p ?a } ?s :q ?b }", true},
      {"inside a named graph", "SELECT ?s ?a ?b { GRAPH :g { ?s :p ?a . ?s :q ?b } }", true},
      {"under an aggregate", "SELECT ?b (COUNT(?s) AS ?n) { ?s :p ?a . ?s :q ?b } GROUP BY ?b", true},
      {"few rows: every row probes", "SELECT ?s ?b { ?s :p 5 . ?s :q ?b }", false},
  };
  for (const Case& c : cases) {
    PlainDataset plain(data);
    CountingDataset counted(data);
    CountingDataset batched(data, std::nullopt, /*batches=*/true);
    auto expected = sorted(select(plain, c.query));
    auto answered = select(counted, c.query);
    EXPECT_EQ(sorted(answered), expected) << c.what;
    EXPECT_FALSE(expected.empty()) << c.what;
    if (c.fewer_scans) {
      EXPECT_LT(counted.scans, plain.scans) << c.what;
    } else {
      EXPECT_GE(counted.scans, plain.scans) << c.what;
    }
    // Read in batches, the same rows in the same order.
    EXPECT_EQ(select(batched, c.query), answered) << c.what << ", in batches";
  }
}

TEST_F(HashJoinTest, BatchedRowsAnswerAsRowsOneAtATime) {
  // Steps under ORDER BY and GROUP BY batch from the first row on; keys without matches, keys
  // with several and a probed side with none at all.
  const char* queries[] = {
      "SELECT ?s ?a ?b { ?s :p ?a . ?s :q ?b } ORDER BY ?a",
      "SELECT ?a (COUNT(?b) AS ?n) (SAMPLE(?b) AS ?one) { ?s :p ?a . ?s :q ?b } GROUP BY ?a",
      "SELECT ?s ?m ?b { ?s :mark ?m . OPTIONAL { ?s :q ?b } } ORDER BY DESC(?m)",
      "SELECT ?s ?a ?b { ?s :p ?a . ?s :none ?b } ORDER BY ?a",
      "SELECT ?s ?a ?b { ?s :none ?a . ?s :p ?b } ORDER BY ?a",
  };
  for (const char* query : queries) {
    PlainDataset plain(data);
    CountingDataset counted(data);
    CountingDataset batched(data, std::nullopt, /*batches=*/true);
    auto answered = select(counted, query);
    EXPECT_EQ(sorted(answered), sorted(select(plain, query))) << query;
    EXPECT_EQ(select(batched, query), answered) << query;
  }
}

TEST_F(HashJoinTest, AFailingReadOfAllMatchesLeavesTheProbesToAnswer) {
  // The read of every :same quad fails; the probes, which never meet the failure, answer.
  PlainDataset plain(data);
  CountingDataset failing(data, *data.internalize(iri("same")));
  const char* query = "SELECT ?s ?m { ?s :mark ?m . ?s :same ?s }";
  auto expected = sorted(select(plain, query));
  EXPECT_EQ(sorted(select(failing, query)), expected);
  EXPECT_EQ(expected.size(), 213u);
  EXPECT_GE(failing.scans, plain.scans);
}

}  // namespace
}  // namespace quarn::sparql
