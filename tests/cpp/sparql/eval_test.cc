// The operators of the evaluator over small fixtures, and the entry points (query forms,
// WHERE solutions, expressions on their own).
#include "eval_fixture.h"

namespace quarn::sparql {
namespace {

using testing::integer;
using testing::iri;
using testing::lit;
using testing::select;
using testing::sorted;

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.add(rdf::Triple{iri("a"), iri("name"), lit("A")});
    data.add(rdf::Triple{iri("a"), iri("age"), integer(30)});
    data.add(rdf::Triple{iri("b"), iri("name"), lit("B")});
    data.add(rdf::Triple{iri("c"), iri("knows"), iri("a")});
    data.add(rdf::Quad{iri("a"), iri("in"), iri("g1"), iri("g1")});
    data.add(rdf::Quad{iri("b"), iri("in"), iri("g2"), iri("g2")});
  }
  MemoryDataset data;
};

TEST_F(EvalTest, OptionalKeepsRowsWithoutAMatch) {
  EXPECT_EQ(sorted(select(data, "SELECT ?s ?age { ?s :name ?n OPTIONAL { ?s :age ?age } }")),
            (std::vector<std::string>{
                R"(s=<http://e/a> age="30"^^<http://www.w3.org/2001/XMLSchema#integer>)",
                "s=<http://e/b>"}));
  // The condition of the optional part filters the match, not the row.
  EXPECT_EQ(sorted(select(data, "SELECT ?s ?age { ?s :name ?n OPTIONAL { ?s :age ?age FILTER(?age > 40) } }")),
            (std::vector<std::string>{"s=<http://e/a>", "s=<http://e/b>"}));
  // A non-BGP optional part (read once into a table).
  EXPECT_EQ(sorted(select(data, "SELECT ?s ?x { ?s :name ?n OPTIONAL { { ?s :age ?x } UNION { ?s :zzz ?x } } }")),
            (std::vector<std::string>{
                R"(s=<http://e/a> x="30"^^<http://www.w3.org/2001/XMLSchema#integer>)",
                "s=<http://e/b>"}));
}

TEST_F(EvalTest, MinusNeedsASharedVariable) {
  EXPECT_EQ(select(data, "SELECT ?s { ?s :name ?n MINUS { ?s :age ?x } }"),
            (std::vector<std::string>{"s=<http://e/b>"}));
  // No variable in common: nothing is removed.
  EXPECT_EQ(select(data, "SELECT ?s { ?s :name ?n MINUS { ?x :age ?y } }").size(), 2u);
  EXPECT_EQ(select(data, "SELECT ?s { ?s :name ?n FILTER NOT EXISTS { ?x :age ?y } }").size(), 0u);
  EXPECT_EQ(select(data, "SELECT ?s { ?s :name ?n FILTER EXISTS { ?s :age ?y } }"),
            (std::vector<std::string>{"s=<http://e/a>"}));
}

TEST_F(EvalTest, GraphRangesOverNamedGraphsOnly) {
  EXPECT_EQ(sorted(select(data, "SELECT ?g ?s { GRAPH ?g { ?s :in ?o } }")),
            (std::vector<std::string>{"g=<http://e/g1> s=<http://e/a>", "g=<http://e/g2> s=<http://e/b>"}));
  EXPECT_EQ(select(data, "SELECT ?s { GRAPH :g2 { ?s ?p ?o } }"), (std::vector<std::string>{"s=<http://e/b>"}));
  EXPECT_TRUE(select(data, "SELECT ?s { GRAPH :nowhere { ?s ?p ?o } }").empty());
  EXPECT_EQ(sorted(select(data, "SELECT ?g {GRAPH ?g {}}")),
            (std::vector<std::string>{"g=<http://e/g1>", "g=<http://e/g2>"}));
  EXPECT_TRUE(select(data, "SELECT ?s { ?s :in ?o }").empty());  // not in the default graph
}

TEST_F(EvalTest, DatasetClauses) {
  EXPECT_EQ(select(data, "SELECT ?s FROM :g1 { ?s ?p ?o }"), (std::vector<std::string>{"s=<http://e/a>"}));
  EXPECT_TRUE(select(data, "SELECT ?s FROM NAMED :g1 { ?s ?p ?o }").empty());
  EXPECT_EQ(select(data, "SELECT ?g FROM NAMED :g2 { GRAPH ?g { ?s ?p ?o } }"),
            (std::vector<std::string>{"g=<http://e/g2>"}));
}

TEST_F(EvalTest, ValuesBindExtendAndModifiers) {
  EXPECT_EQ(sorted(select(data, "SELECT ?s ?n { VALUES (?s ?n) { (:a UNDEF) (:b \"X\") } ?s :name ?n }")),
            (std::vector<std::string>{R"(s=<http://e/a> n="A")"}));
  EXPECT_EQ(select(data, "SELECT ?d { ?s :age ?a BIND(?a * 2 AS ?d) }"),
            (std::vector<std::string>{R"(d="60"^^<http://www.w3.org/2001/XMLSchema#integer>)"}));
  EXPECT_EQ(select(data, "SELECT ?d { ?s :name ?a BIND(?a * 2 AS ?d) }"),
            (std::vector<std::string>{"", ""}));  // an error leaves ?d unbound
  EXPECT_EQ(select(data, "SELECT DISTINCT ?p { ?s ?p ?o } ORDER BY ?p"),
            (std::vector<std::string>{"p=<http://e/age>", "p=<http://e/knows>", "p=<http://e/name>"}));
  EXPECT_EQ(select(data, "SELECT ?p { ?s ?p ?o } ORDER BY DESC(?p) OFFSET 1 LIMIT 2"),
            (std::vector<std::string>{"p=<http://e/name>", "p=<http://e/knows>"}));
  EXPECT_EQ(select(data, "SELECT ?x { ?s :name ?n { SELECT ?x { ?x :age ?y } } }").size(), 2u);
}

// An empty data block has no solution, so it joins with nothing, wherever it stands.
TEST_F(EvalTest, EmptyValuesBlocksGiveNoRows) {
  for (const char* query : {
           "SELECT ?v { VALUES ?v { } }",
           "SELECT * { VALUES () { } }",
           "SELECT * { } VALUES () { }",
           "SELECT * { ?s :name ?n } VALUES ?s { }",
           "SELECT * { ?s :name ?n VALUES (?s ?n) { } }",
           "SELECT * { { VALUES ?v { } } UNION { VALUES ?v { } } }",
           "SELECT * { GRAPH ?g { VALUES ?v { } } }",
       }) {
    EXPECT_TRUE(select(data, query).empty()) << query;
  }
  // A block with one empty row is the one empty solution.
  EXPECT_EQ(select(data, "SELECT * { } VALUES () { () }"), (std::vector<std::string>{""}));
  // As the optional part, an empty block keeps each row as it is.
  EXPECT_EQ(sorted(select(data, "SELECT ?s ?v { ?s :name ?n OPTIONAL { VALUES ?v { } } }")),
            (std::vector<std::string>{"s=<http://e/a>", "s=<http://e/b>"}));
  EXPECT_EQ(select(data, "SELECT (COUNT(*) AS ?c) { VALUES ?v { } }"),
            (std::vector<std::string>{R"(c="0"^^<http://www.w3.org/2001/XMLSchema#integer>)"}));
}

// A set cancel flag ends an evaluation of many steps with the interruption, in every kind of
// loop that can run long: scans, joins of read tables, VALUES, paths, MINUS, sorting and the
// scans of DESCRIBE.
TEST_F(EvalTest, ACancelFlagStopsLongLoops) {
  std::string numbers;
  for (int i = 0; i < 100; ++i) numbers += std::to_string(i) + " ";
  const std::string block = "{ " + numbers + "}";
  util::CancelFlag flag;
  flag.cancel();
  EvaluatorConfig config;
  config.cancel = &flag;
  for (const std::string& query : {
           "SELECT * { VALUES ?a " + block + " VALUES ?b " + block + " }",
           "SELECT * { VALUES ?a " + block + " { VALUES ?b " + block + " } UNION { } }",
           "SELECT * { VALUES ?a " + block + " MINUS { VALUES ?b " + block + " } }",
           "SELECT * { VALUES ?a " + block + " ?s ?p ?o . ?t ?q ?r . ?u ?v ?w }",
           "SELECT * { VALUES ?a " + block + " VALUES ?b " + block + " } ORDER BY ?b ?a",
       }) {
    std::vector<std::string> rows = select(data, query, config);
    ASSERT_FALSE(rows.empty()) << query;
    EXPECT_EQ(rows.back(), std::string("error: ") + INTERRUPTED) << query;
  }
  MemoryDataset chain;
  for (int i = 0; i < 5000; ++i)
    chain.add(rdf::Triple{iri("n" + std::to_string(i)), iri("next"), iri("n" + std::to_string(i + 1))});
  EXPECT_EQ(select(chain, "SELECT ?o { :n0 :next* ?o }", config),
            (std::vector<std::string>{std::string("error: ") + INTERRUPTED}));
  // DESCRIBE of one resource with many triples: the triples of its scan are steps too.
  MemoryDataset hub;
  for (int i = 0; i < 5000; ++i) hub.add(rdf::Triple{iri("hub"), iri("p"), integer(i)});
  auto describe = parse_query("PREFIX : <http://e/> DESCRIBE :hub");
  ASSERT_TRUE(describe);
  auto described = evaluate_query(*describe, hub, config);
  ASSERT_TRUE(described);
  std::size_t triples = 0;
  std::optional<std::expected<rdf::Triple, EvalError>> item;
  while ((item = described->triples->next()) && *item) ++triples;
  ASSERT_TRUE(item);
  EXPECT_EQ(item->error().message, INTERRUPTED);
  EXPECT_LT(triples, 5000u);
  // A short evaluation ends before the flag is first read.
  EXPECT_EQ(select(data, "SELECT ?s { ?s :age ?a }", config), (std::vector<std::string>{"s=<http://e/a>"}));
}

TEST_F(EvalTest, TripleTermPatternsMatchInsideTerms) {
  MemoryDataset d;
  d.add(rdf::Triple{iri("r"), rdf::Term::iri(std::string(rdf::ns::RDF_REIFIES)),
                    rdf::Term::triple(iri("a"), iri("p"), integer(1))});
  EXPECT_EQ(select(d, "SELECT ?s ?o { ?r ?q <<( ?s :p ?o )>> }"),
            (std::vector<std::string>{R"(s=<http://e/a> o="1"^^<http://www.w3.org/2001/XMLSchema#integer>)"}));
  EXPECT_TRUE(select(d, "SELECT ?s { ?r ?q <<( ?s :other ?o )>> }").empty());
}

// A dataset whose scans fail after a given number of quads, as a policy-filtered store
// does when it meets a refused quad.
class FailingDataset final : public Dataset {
 public:
  explicit FailingDataset(MemoryDataset& inner) : inner_(inner) {}
  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override { return inner_.internalize(t); }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override { return inner_.externalize(id); }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    struct It final : QuadIterator {
      std::unique_ptr<QuadIterator> inner;
      int left = 1;
      std::optional<QuadItem> next() override {
        if (left-- == 0) return QuadItem(std::unexpected(DatasetError{"access denied by policy"}));
        return inner->next();
      }
    };
    auto it = std::make_unique<It>();
    it->inner = inner_.quads_for_pattern(s, p, o, g);
    return it;
  }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return inner_.named_graphs(); }
  std::expected<bool, DatasetError> contains_graph(Id g) override { return inner_.contains_graph(g); }

 private:
  MemoryDataset& inner_;
};

TEST_F(EvalTest, AnErrorItemEndsTheResultsWithItsText) {
  FailingDataset failing(data);
  auto rows = select(failing, "SELECT ?s { ?s ?p ?o }");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "error: access denied by policy");
  // LIMIT stops pulling before the scan reaches the failing item.
  EXPECT_EQ(select(failing, "SELECT ?s { ?s ?p ?o } LIMIT 1").size(), 1u);
}

// A dataset that cannot decode one term, as a store whose dictionary lost a row.
class UndecodableDataset final : public Dataset {
 public:
  UndecodableDataset(MemoryDataset& inner, Id broken) : inner_(inner), broken_(broken) {}
  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override { return inner_.internalize(t); }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override {
    if (id == broken_) return std::unexpected(DatasetError{"term 7 is not in the dictionary"});
    return inner_.externalize(id);
  }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    return inner_.quads_for_pattern(s, p, o, g);
  }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return inner_.named_graphs(); }
  std::expected<bool, DatasetError> contains_graph(Id g) override { return inner_.contains_graph(g); }

 private:
  MemoryDataset& inner_;
  Id broken_;
};

// A decoding failure is not an expression error: in a FILTER, a BIND or the output it ends
// the results with the dataset's text.
TEST_F(EvalTest, ADecodingFailureEndsTheResults) {
  UndecodableDataset broken(data, *data.internalize(lit("A")));
  for (const char* query : {"SELECT ?s { ?s :name ?n FILTER(?n != \"x\") }",
                            "SELECT ?s ?l { ?s :name ?n BIND(STRLEN(?n) AS ?l) }",
                            "SELECT ?n { ?s :name ?n } ORDER BY ?n", "SELECT ?n { ?s :name ?n }"}) {
    auto rows = select(broken, query);
    ASSERT_FALSE(rows.empty()) << query;
    EXPECT_EQ(rows.back(), "error: term 7 is not in the dictionary") << query;
  }
}

TEST_F(EvalTest, ServiceIsRefused) {
  EXPECT_EQ(select(data, "SELECT ?s { SERVICE <http://localhost/sparql> { ?s ?p ?o } }"),
            (std::vector<std::string>{"error: SERVICE is not supported"}));
  EXPECT_EQ(select(data, "SELECT ?s { SERVICE SILENT <http://localhost/sparql> { ?s ?p ?o } }"),
            (std::vector<std::string>{""}));
}

TEST_F(EvalTest, ConstructAskAndDescribe) {
  auto query = parse_query(
      "PREFIX : <http://e/> CONSTRUCT { ?s :label ?n . _:x :of ?s . ?n :bad ?s } WHERE { ?s :name ?n }");
  ASSERT_TRUE(query);
  auto results = evaluate_query(*query, data, {});
  ASSERT_TRUE(results);
  std::vector<rdf::Triple> triples;
  while (auto t = results->triples->next()) triples.push_back(**t);
  ASSERT_EQ(triples.size(), 4u);  // a literal subject is left out
  EXPECT_NE(triples[1].subject, triples[3].subject);  // a fresh blank node per solution

  auto ask = parse_query("PREFIX : <http://e/> ASK { :c :knows ?x }");
  ASSERT_TRUE(ask);
  EXPECT_TRUE(evaluate_query(*ask, data, {})->boolean);

  auto describe = parse_query("PREFIX : <http://e/> DESCRIBE :a");
  ASSERT_TRUE(describe);
  auto described = evaluate_query(*describe, data, {});
  ASSERT_TRUE(described);
  std::size_t count = 0;
  while (auto t = described->triples->next()) ++count;
  EXPECT_EQ(count, 2u);  // the default-graph triples with :a as subject
}

// A fixed binding holds in every part of the query, as if each leaf pattern were joined with
// it: inside sub-selects (before their LIMIT), groups, EXISTS and GRAPH.
TEST_F(EvalTest, FixedBindingsHoldEverywhere) {
  const std::vector<FixedBinding> s_is_a = {{"s", iri("a")}, {"s", iri("b")}};
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"SELECT ?n { ?s :name ?n }", {"n=\"A\""}},
      {"SELECT ?s ?n { ?s :name ?n }", {"s=<http://e/a> n=\"A\""}},
      {"SELECT ?n { { SELECT ?s ?n { ?s :name ?n } ORDER BY DESC(?n) LIMIT 1 } }", {"n=\"A\""}},
      {"SELECT (COUNT(*) AS ?c) { ?s ?p ?o }", {"c=\"2\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?n { ?t :name ?n FILTER NOT EXISTS { ?s :name \"B\" } }", {"n=\"A\"", "n=\"B\""}},
      {"SELECT ?g { GRAPH ?g { ?s :in ?o } }", {"g=<http://e/g1>"}},
      // A query without ?s runs as it is.
      {"SELECT ?n { ?t :name ?n }", {"n=\"A\"", "n=\"B\""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sorted(select(data, c.query, {}, s_is_a)), c.expected) << c.query;
  // A blank node the data lacks.
  const std::vector<FixedBinding> x_is_blank = {{"x", rdf::Term::blank_node("zz")}};
  EXPECT_EQ(select(data, "SELECT ?x ?n { OPTIONAL { ?x :name ?n } }", {}, x_is_blank),
            (std::vector<std::string>{"x=_:zz"}));
}

TEST_F(EvalTest, WhereSolutionsCoverEveryVariable) {
  auto update = parse_update("PREFIX : <http://e/> DELETE { ?s :name ?n } WHERE { ?s :name ?n }");
  ASSERT_TRUE(update);
  const auto& op = std::get<DeleteInsertOperation>(update->operations[0]);
  auto results = evaluate_where(op.pattern, op.variables, op.dataset, std::nullopt, data, {});
  ASSERT_TRUE(results);
  EXPECT_EQ(results->variables, (std::vector<std::string>{"s", "n"}));
  std::size_t count = 0;
  while (auto row = results->solutions->next()) ++count;
  EXPECT_EQ(count, 2u);
}

TEST(StandaloneExpressionTest, EvaluatesWithBindingsAndRefusesExists) {
  EvaluatorConfig config;
  config.register_function("http://e/twice", [](std::span<const rdf::Term> args) {
    return std::optional(integer(2 * std::stoll(args[0].value())));
  });
  Expression call{FunctionCall{"http://e/twice", {Expression{Variable{"x"}}}}};
  Expression sum{BinaryExpression{BinaryOp::Add, call, Expression{Variable{"y"}}}};
  auto prepared = StandaloneExpression::prepare(sum, config);
  ASSERT_TRUE(prepared);
  auto value = prepared->evaluate({{"x", integer(4)}, {"y", integer(1)}});
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(**value, integer(9));
  auto missing = prepared->evaluate({{"x", integer(4)}});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());  // ?y unbound: an expression error

  Expression exists{ExistsExpression{GraphPattern{BgpPattern{}}}};
  EXPECT_FALSE(StandaloneExpression::prepare(exists, config).has_value());
}

}  // namespace
}  // namespace quarn::sparql
