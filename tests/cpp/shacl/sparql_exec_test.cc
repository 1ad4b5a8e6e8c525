// SHACL-SPARQL queries run with pre-bound variables over the engine model: the refused
// constructs, how IRI, literal, blank-node and triple-term bindings reach the query, and
// hostile queries and data that must stay harmless.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model_builder.h"
#include "rdf/ntriples.h"
#include "shacl/adapted/sparql_exec.h"

namespace quarn::shacl::adapted {
namespace {

using testing::ex;
using testing::lit;
using Rows = std::vector<std::string>;

const std::string PREFIXES = "PREFIX ex: <http://e/>\n";

class PreboundQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.add_data(ex("InvalidResource"), ex("property"), lit("Label"));
    b.add_data(ex("a"), ex("p"), lit("x"));
    b.add_data(ex("a"), ex("q"), ex("b"));
    b.add_data(ex("b"), ex("p"), lit("y"));
    b.add_data(rdf::Term::blank_node("n"), ex("p"), lit("z"));
    b.add_data(rdf::Term::blank_node("n"), ex("q"), ex("a"));
    b.add_data(ex("r"), ex("reifies"), triple_term);
    b.add_shapes(ex("Shape"), ex("label"), lit("shape"));
    data = ModelGraph::from_triples(b.data);
    shapes = ModelGraph::from_triples(b.shapes);
    blank = b.terms.to_rdf_term(b.id(rdf::Term::blank_node("n")));
  }

  EngineResultOf<std::vector<SolutionMap>> solutions(const std::string& text,
                                                     const std::vector<PreBinding>& bindings,
                                                     bool with_shapes = true) {
    auto query = parse_prefixed_query(PREFIXES, text);
    if (!query) return std::unexpected(query.error());
    return run_prebound_query(*query, bindings, data, b.terms, with_shapes ? &shapes : nullptr);
  }

  // Each solution as "name=term ..." by name, the solutions sorted; an error as its display.
  Rows run(const std::string& text, const std::vector<PreBinding>& bindings, bool with_shapes = true) {
    auto result = solutions(text, bindings, with_shapes);
    if (!result) return {result.error().display()};
    Rows rows;
    for (const SolutionMap& s : *result) {
      std::map<std::string, std::string> sorted;
      for (const auto& [name, term] : s) sorted[name] = rdf::to_ntriples(term);
      std::string row;
      for (const auto& [name, term] : sorted) row += (row.empty() ? "" : " ") + name + "=" + term;
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The bindings of a SPARQL constraint for a focus node.
  std::vector<PreBinding> constraint(const rdf::Term& focus) {
    return {{"this", focus},
            {"currentShape", ex("Shape")},
            {"shapesGraph", rdf::Term::iri(std::string("urn:x-shacl:shapes-graph"))}};
  }

  testing::ModelBuilder b;
  ModelGraph data, shapes;
  rdf::Term triple_term = rdf::Term::triple(ex("a"), ex("p"), lit("x"));
  rdf::Term blank;
};

std::string refused(const std::string& construct) {
  return "SPARQL error: " + construct + " cannot be combined with SHACL pre-binding";
}

// The queries of the W3C pre-binding tests: each either reports the invalid resource only, or
// is refused.
TEST_F(PreboundQueryTest, W3cPreBindingQueries) {
  struct Case {
    const char* name;
    const char* query;
    bool refused;
  };
  const Case cases[] = {
      {"pre-binding-001", "SELECT $this WHERE { FILTER ($this = ex:InvalidResource) . }", false},
      {"pre-binding-002", "SELECT $this WHERE { { FILTER (false) . } UNION { FILTER ($this = ex:InvalidResource) . } }", false},
      {"pre-binding-003", "SELECT $this WHERE { { { FILTER ($this = ex:InvalidResource) . } FILTER bound($this) . } FILTER (true) . }", false},
      {"pre-binding-004", "SELECT $this WHERE { BIND ($this AS ?that) . FILTER (?that = ex:InvalidResource) . }", false},
      {"pre-binding-005", "SELECT $this WHERE { { FILTER (bound($this)) } $this ex:property \"Label\" . FILTER (bound($this)) . }", false},
      {"pre-binding-006", "SELECT $this WHERE { { SELECT * WHERE { FILTER ($this = ex:InvalidResource) . } } }", true},
      {"pre-binding-007", "SELECT $this WHERE { { SELECT $this WHERE { FILTER ($this = ex:InvalidResource) . } } }", false},
      {"unsupported-sparql-001", "SELECT $this WHERE { $this ?x ?any . MINUS { $this ?x \"Value\" } }", true},
      {"unsupported-sparql-002", "SELECT $this WHERE { VALUES ?any { true } }", true},
      {"unsupported-sparql-003", "SELECT $this WHERE { $this ?x ?any . SERVICE <http://aldi.de> { ?a ?b ?c . } }", true},
      {"unsupported-sparql-004", "SELECT $this WHERE { $this ?x ?any . { SELECT ?other ?b WHERE { ?other ?b ?c . } } }", true},
      {"unsupported-sparql-005", "SELECT $this WHERE { BIND (true AS $this) . }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const rdf::Term& focus : {ex("InvalidResource"), ex("ValidResource"), blank}) {
      Rows rows = run(c.query, constraint(focus));
      if (c.refused) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0].find("cannot be combined with SHACL pre-binding"), std::string::npos) << rows[0];
      } else {
        EXPECT_EQ(rows.size(), focus == ex("InvalidResource") ? 1u : 0u) << rdf::to_ntriples(focus);
      }
    }
  }
  // unsupported-sparql-006: an ASK validator assigning the pre-bound $value.
  EXPECT_EQ(run("ASK { BIND (true AS ?value) . FILTER (isLiteral(?value) && langMatches(lang(?value), $lang)) }",
                {{"this", ex("a")}, {"value", lit("x")}, {"lang", lit("en")}}),
            Rows{refused("re-binding a pre-bound variable")});
}

TEST_F(PreboundQueryTest, RefusedAndAcceptedConstructs) {
  struct Case {
    const char* query;
    std::vector<PreBinding> bindings;
    Rows expected;
  };
  const std::vector<PreBinding> none;
  const std::vector<PreBinding> this_a = {{"this", ex("a")}};
  const std::vector<PreBinding> component = {{"this", ex("a")}, {"value", ex("b")}, {"minCount", lit("1")}};
  const Rows construct = {"SPARQL error: CONSTRUCT is not valid for a SPARQL constraint"};
  const Case cases[] = {
      // Refused in every query, with or without bindings.
      {"SELECT ?s WHERE { ?s ex:p ?o MINUS { ?s ex:q ?x } }", none, {refused("MINUS")}},
      {"SELECT ?s WHERE { VALUES ?s { ex:a } ?s ex:p ?o }", none, {refused("VALUES")}},
      {"SELECT ?s WHERE { SERVICE <http://example.org/sparql> { ?s ?p ?o } }", none, {refused("SERVICE")}},
      // SERVICE is refused wherever it hides, inside EXISTS too.
      {"SELECT ?s WHERE { ?s ex:p ?o FILTER EXISTS { SERVICE SILENT <http://example.org/sparql> { ?s ?p ?o } } }",
       none, {refused("SERVICE")}},
      {"SELECT ?s WHERE { ?s ex:p ?o BIND(EXISTS { SERVICE <file:///etc/passwd> { ?a ?b ?c } } AS ?e) }", none,
       {refused("SERVICE")}},
      // The form is judged first.
      {"DESCRIBE ?s WHERE { ?s ex:p ?o MINUS { ?s ex:q ?x } }", none, construct},
      {"DESCRIBE <file:///etc/passwd>", none, construct},
      {"CONSTRUCT { ?s ex:p ?o } WHERE { ?s ex:p ?o }", this_a, construct},
      // Assigning a pre-bound variable, by BIND or AS; assigning another one is fine.
      {"SELECT ?o WHERE { BIND(ex:b AS ?this) ?this ex:p ?o }", this_a, {refused("re-binding a pre-bound variable")}},
      {"SELECT (ex:b AS ?this) WHERE { }", this_a, {refused("re-binding a pre-bound variable")}},
      {"SELECT ?o WHERE { BIND($this AS ?that) ?that ex:p ?o }", this_a, {"o=\"x\""}},
      // MINUS and VALUES inside NOT EXISTS run.
      {"SELECT ?o WHERE { $this ex:p ?o FILTER NOT EXISTS { $this ex:q ?x MINUS { ?x ex:p \"y\" } } }", this_a,
       {"o=\"x\""}},
      {"ASK { FILTER NOT EXISTS { VALUES ?v { 1 } FILTER(?v = 2) } }", none, {""}},
      // A sub-select must project every pre-bound variable but $currentShape and $shapesGraph.
      {"SELECT $this WHERE { { SELECT $this $value WHERE { $this ex:q $value } } }", component,
       {refused("a sub-select not projecting the pre-bound variable $minCount")}},
      {"SELECT $this WHERE { { SELECT $this $value $minCount WHERE { $this ex:q $value } } }", component, {""}},
      {"SELECT ?o WHERE { $this ex:p ?o FILTER EXISTS { { SELECT ?x WHERE { ?x ex:q ?y } } } }", this_a,
       {refused("a sub-select not projecting the pre-bound variable $this")}},
      {"SELECT ?s WHERE { { SELECT ?s WHERE { ?s ex:p \"x\" } } }", none, {"s=<http://e/a>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(run(c.query, c.bindings), c.expected);
  }
  // A sub-select without $currentShape and $shapesGraph is fine for a SPARQL constraint.
  EXPECT_EQ(run("SELECT ?v WHERE { { SELECT $this ?v WHERE { $this ex:p ?v } } }", constraint(ex("a"))),
            Rows{"v=\"x\""});
}

// How each kind of term reaches the query: IRIs and literals are written in and leave the
// projection; blank nodes and triple terms stay variables bound from the start, and are
// reported where the query uses them.
TEST_F(PreboundQueryTest, BindingsByTermKind) {
  struct Case {
    const char* query;
    std::vector<PreBinding> bindings;
    Rows expected;
  };
  const std::string n = "_:0_b0";
  const std::string tt = rdf::to_ntriples(triple_term);
  const std::vector<PreBinding> this_a = {{"this", ex("a")}};
  const std::vector<PreBinding> this_b = {{"this", ex("b")}};
  const std::vector<PreBinding> this_n = {{"this", blank}};
  const Case cases[] = {
      {"SELECT $this ?value WHERE { $this ex:p ?value }", this_a, {"value=\"x\""}},
      {"SELECT ?value WHERE { $this ex:p ?value }", this_n, {"this=" + n + " value=\"z\""}},
      {"SELECT $this ?value WHERE { $this ex:p ?value }", this_n, {"this=" + n + " value=\"z\""}},
      // A query that does not use $this runs without it.
      {"SELECT ?o WHERE { ex:a ex:q ?o }", this_n, {"o=<http://e/b>"}},
      {"ASK { FILTER(BOUND($this)) }", this_a, {""}},
      {"ASK { FILTER(BOUND($this)) }", this_n, {""}},
      {"ASK { FILTER(BOUND(?other)) }", this_a, {}},
      // The blank binding holds inside OPTIONAL, EXISTS, groups and sub-selects alike.
      {"SELECT ?x WHERE { OPTIONAL { $this ex:q ?x } }", this_n, {"this=" + n + " x=<http://e/a>"}},
      {"SELECT ?s WHERE { ?s ex:p ?v FILTER EXISTS { $this ex:q ?s } }", this_n, {"s=<http://e/a> this=" + n}},
      {"SELECT ?s WHERE { ?s ex:p ?v FILTER EXISTS { $this ex:q ?s } }", this_a, {"s=<http://e/b>"}},
      {"SELECT (COUNT(?o) AS ?c) WHERE { $this ?p ?o }", this_n,
       {"c=\"2\"^^<http://www.w3.org/2001/XMLSchema#integer> this=" + n}},
      {"SELECT ?v WHERE { { SELECT $this ?v WHERE { ?s ex:p ?v FILTER(?s = $this) } ORDER BY ?v LIMIT 1 } }", this_n,
       {"this=" + n + " v=\"z\""}},
      {"SELECT ?v WHERE { { SELECT $this ?v WHERE { ?s ex:p ?v FILTER(?s = $this) } ORDER BY ?v LIMIT 1 } }", this_b,
       {"v=\"y\""}},
      // Literals: in subject or object position and in expressions; never a predicate.
      {"SELECT ?s WHERE { ?s ex:p $this }", {{"this", lit("y")}}, {"s=<http://e/b>"}},
      {"SELECT ?s WHERE { ?s $this ?o }", {{"this", lit("y")}}, {}},
      // Where substitution writes nothing in, the value still holds.
      {"SELECT (COUNT($this) AS ?c) WHERE { ?s ex:p ?o }", this_a,
       {"c=\"3\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?s WHERE { GRAPH $this { ?s ?p ?o } }", this_a, {}},
      {"SELECT ?s WHERE { GRAPH $this { ?s ?p ?o } }", {{"this", rdf::Term::iri("urn:x-shacl:shapes-graph")}},
       {"s=<http://e/Shape>"}},
      // Triple terms.
      {"SELECT ?r WHERE { ?r ex:reifies $value }", {{"value", triple_term}}, {"r=<http://e/r> value=" + tt}},
      {"ASK { FILTER(isTRIPLE($value) && BOUND($value)) }", {{"value", triple_term}}, {""}},
      // The first binding of a name counts.
      {"SELECT ?v WHERE { $this ex:p ?v }", {{"this", ex("a")}, {"this", ex("b")}}, {"v=\"x\""}},
      {"SELECT ?v WHERE { $this ex:p ?v }", {{"this", blank}, {"this", ex("b")}}, {"this=" + n + " v=\"z\""}},
      {"SELECT ?v WHERE { $this ex:p ?v }", {{"this", ex("b")}, {"this", blank}}, {"v=\"y\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(run(c.query, c.bindings), c.expected);
  }
}

TEST_F(PreboundQueryTest, ShapesGraphAsTheNamedGraph) {
  const char* query = "SELECT ?l WHERE { GRAPH $shapesGraph { $currentShape ex:label ?l } }";
  EXPECT_EQ(run(query, constraint(ex("a"))), Rows{"l=\"shape\""});
  EXPECT_EQ(run(query, constraint(ex("a")), /*with_shapes=*/false), Rows{});
  EXPECT_EQ(run("SELECT ?g WHERE { GRAPH ?g { } }", {}), Rows{"g=<urn:x-shacl:shapes-graph>"});
  EXPECT_EQ(run("SELECT ?s WHERE { GRAPH ?g { ?s ?p ?o } }", {}, false), Rows{});
}

TEST_F(PreboundQueryTest, AskAnswersAsOneOrNoSolution) {
  EXPECT_EQ(run("ASK { $this ex:p \"x\" }", {{"this", ex("a")}}), Rows{""});
  EXPECT_EQ(run("ASK { $this ex:p \"x\" }", {{"this", ex("b")}}), Rows{});
}

// Hostile queries and data: each refused or harmless, nothing read from outside the model.
TEST_F(PreboundQueryTest, HostileQueriesAndData) {
  // Dataset clauses name only the engine's graphs; an unknown graph is empty.
  EXPECT_EQ(run("SELECT ?s FROM <file:///etc/passwd> WHERE { ?s ?p ?o }", {}), Rows{});
  EXPECT_EQ(run("SELECT ?s FROM <http://example.org/remote.ttl> WHERE { ?s ?p ?o }", {}), Rows{});
  EXPECT_EQ(run("SELECT ?g ?s FROM NAMED <file:///etc/passwd> WHERE { GRAPH ?g { ?s ?p ?o } }", {}), Rows{});
  EXPECT_EQ(run("SELECT ?s FROM <urn:x-shacl:shapes-graph> WHERE { ?s ?p ?o }", {}), Rows{"s=<http://e/Shape>"});

  // Only queries parse: update operations, LOAD among them, are syntax errors.
  for (const char* update : {"LOAD <file:///etc/passwd>", "DROP ALL", "CLEAR DEFAULT",
                             "INSERT DATA { <http://e/a> <http://e/p> <http://e/b> }"}) {
    auto parsed = parse_prefixed_query(PREFIXES, update);
    ASSERT_FALSE(parsed.has_value()) << update;
    EXPECT_EQ(parsed.error().kind, EngineError::Kind::Sparql);
  }

  // A data value written to break out of a query is a value and nothing else.
  const std::string crafted_text = "x\" } ; DROP ALL ; INSERT DATA { <a> <b> <c> } # > \\ \n";
  const std::size_t terms_before = b.terms.size();
  for (const rdf::Term& crafted : {lit(crafted_text), rdf::Term::iri("http://e/x> } ; DROP ALL ; <y")}) {
    auto result = solutions("SELECT ?v ?k WHERE { BIND(STR($this) AS ?v) BIND(isIRI($this) AS ?k) }",
                            {{"this", crafted}});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].at("v"), lit(crafted.value()));
    EXPECT_EQ((*result)[0].at("k").value(), crafted.is_iri() ? "true" : "false");
  }
  EXPECT_EQ(b.terms.size(), terms_before);

  // REGEX runs in linear time: a pattern that makes a backtracking matcher explode on a long
  // text answers at once.
  const std::string long_text = std::string(100000, 'a') + "b";
  EXPECT_EQ(run("ASK { FILTER(REGEX($this, \"(a+)+$\")) }", {{"this", lit(long_text)}}), Rows{});
  EXPECT_EQ(run("ASK { FILTER(REGEX($this, \"^(a+)+b$\")) }", {{"this", lit(long_text)}}), Rows{""});

  // A cross product stops once the caller's cancel flag is set, as Interrupted (not as a
  // SPARQL error), whether the solutions stream or an aggregate takes them all first.
  util::CancelFlag cancel;
  cancel.cancel();
  const std::string cross = "{ ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l . ?m ?n ?o }";
  for (const std::string& text : {"SELECT * WHERE " + cross, "SELECT (COUNT(*) AS ?n) WHERE " + cross}) {
    auto query = parse_prefixed_query("", text);
    ASSERT_TRUE(query.has_value());
    auto stopped = run_prebound_query(*query, {}, data, b.terms, &shapes, &cancel);
    ASSERT_FALSE(stopped.has_value()) << text;
    EXPECT_EQ(stopped.error().kind, EngineError::Kind::Interrupted) << stopped.error().display();
  }

  // A spent budget stops the cross product as a limit; the steps of one query are gone for
  // the next (the evaluator reads the budget every few thousand steps), and a query within
  // an ample budget answers.
  QueryBudget budget(2 * util::CancelFlag::CHECK_INTERVAL);
  auto query = parse_prefixed_query("", "SELECT * WHERE " + cross);
  ASSERT_TRUE(query.has_value());
  auto over = run_prebound_query(*query, {}, data, b.terms, &shapes, nullptr, &budget);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, EngineError::Kind::Limit);
  EXPECT_EQ(over.error().message, "the SHACL-SPARQL queries of the validation took more than 8192 evaluation steps");
  auto counted = parse_prefixed_query("", "SELECT (COUNT(*) AS ?n) WHERE " + cross);
  ASSERT_TRUE(counted.has_value());
  auto next = run_prebound_query(*counted, {}, data, b.terms, &shapes, nullptr, &budget);
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error().kind, EngineError::Kind::Limit);
  auto small = parse_prefixed_query("", "ASK { ?s ?p ?o }");
  ASSERT_TRUE(small.has_value());
  QueryBudget ample(1 << 20);
  EXPECT_TRUE(run_prebound_query(*small, {}, data, b.terms, &shapes, nullptr, &ample).has_value());
  // The caller's flag still reads as an interruption through a budget.
  EXPECT_EQ(run_prebound_query(*query, {}, data, b.terms, &shapes, &cancel, &ample).error().kind,
            EngineError::Kind::Interrupted);

  // No extension functions: a call of one leaves the variable unbound.
  EXPECT_EQ(run("SELECT ?v WHERE { BIND(<http://jena.apache.org/ARQ/function#sha1sum>(\"x\") AS ?v) }", {}),
            Rows{""});
}

// Blank nodes the evaluator makes never stand for a model blank node.
TEST_F(PreboundQueryTest, FreshBlankNodesStayApartFromTheModel) {
  EXPECT_EQ(run("SELECT ?o WHERE { BIND(BNODE() AS ?b) ?b ?p ?o }", {}), Rows{});
  for (const char* query : {"SELECT ?b WHERE { BIND(BNODE() AS ?b) }", "SELECT ?b WHERE { BIND(BNODE(\"0_b0\") AS ?b) }"}) {
    auto result = solutions(query, {});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    const rdf::Term& made = (*result)[0].at("b");
    EXPECT_TRUE(made.is_blank_node());
    EXPECT_NE(made, blank);
    EXPECT_FALSE(b.terms.find_term(made).has_value()) << made.value();
  }
}

// A focus node that is a blank node answers exactly as an IRI in its place: the same queries
// over two models that differ only in that node give the same solutions (the node mapped, and
// $this, which only the blank node reports, left out).
TEST(PreboundQueryDifferential, BlankFocusAnswersAsAnIriFocus) {
  struct Model {
    testing::ModelBuilder b;
    ModelGraph graph;
    rdf::Term focus;
  };
  auto build = [](const rdf::Term& f, Model& m) {
    auto integer = [](const char* v) {
      return rdf::Term::typed_literal(v, "http://www.w3.org/2001/XMLSchema#integer");
    };
    m.b.add_data(f, ex("q"), ex("a"));
    m.b.add_data(ex("a"), ex("q"), ex("b"));
    m.b.add_data(ex("b"), ex("q"), f);
    m.b.add_data(f, ex("p"), integer("1"));
    m.b.add_data(f, ex("p"), integer("2"));
    m.b.add_data(ex("a"), ex("p"), integer("3"));
    m.b.add_data(ex("b"), ex("p"), integer("1"));
    m.b.add_data(ex("c"), ex("r"), f);
    m.graph = ModelGraph::from_triples(m.b.data);
    m.focus = m.b.terms.to_rdf_term(m.b.id(f));
  };
  Model with_iri, with_blank;
  build(ex("f"), with_iri);
  build(rdf::Term::blank_node("f"), with_blank);
  auto answers = [](Model& m, const std::string& text) {
    auto query = parse_prefixed_query(PREFIXES, text);
    if (!query) return Rows{query.error().display()};
    const PreBinding bindings[] = {{"this", m.focus}};
    auto result = run_prebound_query(*query, bindings, m.graph, m.b.terms, nullptr);
    if (!result) return Rows{result.error().display()};
    Rows rows;
    for (const SolutionMap& s : *result) {
      std::map<std::string, std::string> sorted;
      for (const auto& [name, term] : s)
        if (name != "this") sorted[name] = term == m.focus ? "FOCUS" : rdf::to_ntriples(term);
      std::string row;
      for (const auto& [name, term] : sorted) row += name + "=" + term + " ";
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const char* queries[] = {
      "SELECT ?o WHERE { $this ex:p ?o }",
      "SELECT ?x WHERE { $this ex:q+ ?x }",
      "SELECT ?x WHERE { ?x ex:q* $this }",
      "SELECT ?s WHERE { ?s ex:r $this }",
      "SELECT ?o ?y WHERE { ?s ex:p ?o OPTIONAL { $this ex:p ?y FILTER(?y = ?o) } }",
      "SELECT ?v WHERE { { $this ex:p ?v } UNION { ?x ex:q $this . ?x ex:p ?v } }",
      "SELECT ?s WHERE { ?s ex:p ?o FILTER NOT EXISTS { $this ex:p ?o } }",
      "SELECT ?s WHERE { ?s ex:q ?t FILTER EXISTS { ?t ex:q $this } }",
      "SELECT ?v WHERE { { SELECT $this ?v WHERE { $this ex:p ?v } ORDER BY DESC(?v) LIMIT 1 } }",
      "SELECT (COUNT(?o) AS ?n) (SUM(?o) AS ?sum) WHERE { $this ex:p ?o }",
      "SELECT ?o (COUNT(*) AS ?n) WHERE { ?s ex:p ?o FILTER(?s != $this) } GROUP BY ?o HAVING (COUNT(*) > 0)",
      "SELECT ?x WHERE { { SELECT $this (COUNT(*) AS ?x) WHERE { $this ?p ?o } GROUP BY $this } }",
      "ASK { $this ex:q/ex:q/ex:q $this }",
      "SELECT ?x WHERE { ?x ex:q ?y . ?y ex:q ?z FILTER(?z = $this || ?x = $this) }",
      "SELECT ?x WHERE { ?x ex:q ?t . FILTER(?t IN ($this, ex:zz)) }",
      "SELECT ?o WHERE { OPTIONAL { $this ex:p ?o } FILTER(BOUND(?o)) }",
      "SELECT ?same WHERE { BIND(sameTerm($this, $this) AS ?same) }",
      "SELECT ?s WHERE { ?s ex:q ?o FILTER(?o = $this) }",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    Rows expected = answers(with_iri, q);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(answers(with_blank, q), expected);
  }
}

TEST(ParsePrefixedQuery, JoinsPrefixesAndQueryWithoutABase) {
  EXPECT_TRUE(parse_prefixed_query("PREFIX ex: <http://e/>\n", "SELECT * WHERE { ?s ex:p ?o }").has_value());
  // Nothing is inserted between the two texts.
  EXPECT_TRUE(parse_prefixed_query("PREFIX ex: <http://e/> SELECT", " * WHERE { ?s ex:p ?o }").has_value());
  for (const char* bad : {"SELECT * WHERE { ?s <relative> ?o }", "SELECT * WHERE { ?s ex:p ?o }",
                          "SELECT * WHERE { ?s rdf:type ?o }"}) {
    auto parsed = parse_prefixed_query("", bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().kind, EngineError::Kind::Sparql);
    EXPECT_EQ(parsed.error().display().rfind("SPARQL error: ", 0), 0u);
  }
  EXPECT_TRUE(parse_prefixed_query("", "BASE <http://e/> SELECT * WHERE { ?s <relative> ?o }").has_value());
}

}  // namespace
}  // namespace quarn::shacl::adapted
