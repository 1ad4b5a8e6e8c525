// The bind-join planner: which queries it takes and the plan it makes of them.
#include <gtest/gtest.h>

#include "engine/bindjoin/planner.h"
#include "engine/extensions/new_evaluator.h"
#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "sparql/parser/parse.h"

namespace quarn::engine::bindjoin {
namespace {

// A query that fails to parse comes back as nullopt, which is also how a declined query looks. The
// EXPECT_TRUE keeps the two apart: a typo in a test query fails the test even where the table
// expects the planner to decline.
std::optional<BindJoinPlan> plan_of(const std::string& query) {
  // The xsd prefix is added for every query because one of the filter cases writes a literal as
  // xsd:float.
  auto parsed = sparql::parse_query(std::string(testing::PREFIXES) +
                                    "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> " + query);
  EXPECT_TRUE(parsed) << query;
  if (!parsed) return std::nullopt;
  return plan_bind_join(*parsed, new_evaluator());
}

// A plan as text: steps with their positions (?variable, or the constant's N-Triples with
// the ex.org namespace shortened to ":"), groups with their local variables, then the
// modifiers.
class Summary {
 public:
  // Only a reference to the plan is kept, so a Summary must not outlive the plan it was made from.
  explicit Summary(const BindJoinPlan& plan) : plan_(plan) {}

  // Filters are not part of the text, so a query with an accepted filter reads the same as one
  // without it: FILTER(STRLEN(?o) > 3) still gives "T(?s ?p ?o)". What a filter turns into is
  // checked by the second test.
  std::string text() const {
    std::string out = nodes(plan_.nodes);
    if (plan_.distinct) out += " distinct";
    // The limit is optional, so a limit of 0 would still be printed, while an offset of 0 counts
    // as no offset and is left out.
    if (plan_.limit) out += " limit " + std::to_string(*plan_.limit);
    if (plan_.offset) out += " offset " + std::to_string(plan_.offset);
    return out;
  }

 private:
  std::string constant(std::uint32_t i) const {
    std::string text = rdf::to_ntriples(plan_.constants[i]);
    if (text.starts_with("<http://ex.org/")) text = ":" + text.substr(15, text.size() - 16);
    return text;
  }
  std::string term(const PatternTerm& t) const {
    // The same index field points into one of two tables, variables or constants; is_variable()
    // must be asked before it is used.
    return t.is_variable() ? "?" + plan_.variables[t.index] : constant(t.index);
  }
  std::string graph(const GraphSpec& g) const {
    switch (g.kind) {
      case GraphSpec::Kind::Iri: return "@" + constant(g.index);
      case GraphSpec::Kind::Variable: return "@?" + plan_.variables[g.index];
      // The default graph adds no suffix, so a step printed without "@" reads the default graph.
      case GraphSpec::Kind::Default: break;
    }
    return "";
  }
  // Names come out in the order the plan stores them, so expected texts such as "{?x ?y}" also pin
  // that order.
  std::string names(const std::vector<std::uint32_t>& vars) const {
    std::string out;
    for (std::uint32_t v : vars) out += (out.empty() ? "?" : " ?") + plan_.variables[v];
    return out;
  }
  // Works in mutual recursion with node(): unions and groups hold node lists of their own, which
  // come back here. The order of the list is kept, so the expected texts fix the order of the
  // steps as well.
  std::string nodes(const std::vector<PlanNode>& list) const {
    std::string out;
    for (const PlanNode& n : list) {
      if (!out.empty()) out += " ";
      out += node(n);
    }
    return out;
  }
  std::string node(const PlanNode& n) const {
    if (auto* t = std::get_if<TripleStep>(&n.step)) {
      return "T(" + term(t->subject) + " " + term(t->predicate) + " " + term(t->object) + ")" +
             graph(t->graph);
    }
    if (auto* u = std::get_if<UnionStep>(&n.step)) {
      std::string out = "U[";
      for (std::size_t i = 0; i < u->alternatives.size(); ++i) {
        out += (i ? " | " : "") + nodes(u->alternatives[i]);
      }
      return out + "]";
    }
    if (auto* v = std::get_if<ValuesStep>(&n.step)) {
      // Only the number of rows is shown, not their values. A row holding UNDEF counts like any
      // other, so "VALUES ?x { :a UNDEF }" gives 2 rows.
      return "V(" + names(v->variables) + ": " + std::to_string(v->rows.size()) + " rows)";
    }
    if (auto* g = std::get_if<GroupStep>(&n.step)) {
      return std::string(g->kind == GroupKind::Optional ? "OPT" : "MINUS") + "[" + nodes(g->nodes) +
             "]{" + names(g->local_variables) + "}";
    }
    // PathStep is what remains after the four checks above. If the step held yet another type,
    // std::get would throw std::bad_variant_access instead of printing a misleading text.
    const auto& p = std::get<PathStep>(n.step);
    // The predicate of a path is a plain index into the constants, unlike that of a triple step,
    // which may be a variable. A "^" before it marks a path walked in reverse.
    const char* repeat = p.repeat == PathRepeat::ZeroOrMore  ? "*"
                         : p.repeat == PathRepeat::OneOrMore ? "+"
                                                             : "?";
    return "P(" + term(p.subject) + " " + (p.reverse ? "^" : "") + constant(p.predicate) + repeat +
           " " + term(p.object) + ")" + graph(p.graph);
  }

  const BindJoinPlan& plan_;
};

TEST(BindJoinPlanner, TakesOrDeclines) {
  struct Case {
    const char* query;
    const char* plan;  // empty: declined
  };
  // Several cases come in pairs that differ in one point. A repeated path is taken when one end is
  // a constant or bound by an earlier step: "?s :q :b . ?s :p* ?o" is planned, the same patterns
  // the other way round are declined. A sub-SELECT is merged into the outer steps when it projects
  // both of its variables, but declined when it hides ?o or has a LIMIT. A blank node becomes a
  // variable named "bnode x"; the space keeps it apart from any variable a query can write.
  const Case cases[] = {
      {"SELECT ?s WHERE { ?s ?p ?o }", "T(?s ?p ?o)"},
      {"ASK { ?s ?p ?o }", ""},
      {"SELECT * FROM :g WHERE { ?s ?p ?o }", ""},
      {"SELECT * FROM NAMED :g WHERE { ?s ?p ?o }", ""},
      {"SELECT DISTINCT ?s WHERE { ?s ?p ?o } LIMIT 5 OFFSET 2", "T(?s ?p ?o) distinct limit 5 offset 2"},
      {"SELECT REDUCED ?s WHERE { ?s ?p ?o }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s", ""},
      {"SELECT ?x WHERE { ?s ?p ?o }", ""},
      {"SELECT * WHERE { }", ""},
      {"SELECT ?s WHERE { ?s ?p _:x }", "T(?s ?p ?bnode x)"},
      {"SELECT ?s WHERE { \"lit\" ?p ?s }", ""},
      {"SELECT ?s WHERE { ?s ?p <<( :a :b :c )>> }", ""},
      {"SELECT ?s ?x WHERE { ?s ?p ?o BIND(1 AS ?x) }", ""},
      {"SELECT ?s (COUNT(*) AS ?n) WHERE { ?s ?p ?o } GROUP BY ?s", ""},
      {"SELECT ?s WHERE { SERVICE :x { ?s ?p ?o } }", ""},
      // Filters: every variable certainly bound; no EXISTS or functions of nothing.
      {"SELECT ?s WHERE { ?s ?p ?o OPTIONAL { ?s :q ?x } FILTER(?x > 1) }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER EXISTS { ?s ?p ?o } }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(RAND() < 0.5) }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(STRLEN(?o) > 3) }", "T(?s ?p ?o)"},
      // UNION: ?o possible, not certain.
      {"SELECT ?o WHERE { { ?s :p ?o } UNION { ?s :q ?x } }", "U[T(?s :p ?o) | T(?s :q ?x)]"},
      {"SELECT ?s WHERE { { ?s :p ?o } UNION { ?s :q ?x } FILTER(?o > 1) }", ""},
      {"SELECT ?s WHERE { { ?s :p ?o } UNION { ?s :q ?x OPTIONAL { ?s :r ?y } } }", ""},
      // A cross product holding a union goes to the general evaluator, unless a LIMIT may
      // stop the bind join early; parts linked through a shared variable stay.
      {"SELECT * WHERE { ?a :p ?b . ?c :q ?d }", "T(?a :p ?b) T(?c :q ?d)"},
      {"SELECT * WHERE { ?a :p ?b . ?c :q ?d { ?c :r ?x } UNION { ?c :s ?x } }", ""},
      {"SELECT * WHERE { ?a :p ?b . ?c :q ?d { ?c :r ?x } UNION { ?c :s ?x } } LIMIT 5",
       "T(?a :p ?b) T(?c :q ?d) U[T(?c :r ?x) | T(?c :s ?x)] limit 5"},
      {"SELECT * WHERE { ?a :p ?b . ?b :q ?d { ?d :r ?x } UNION { ?d :s ?x } }",
       "T(?a :p ?b) T(?b :q ?d) U[T(?d :r ?x) | T(?d :s ?x)]"},
      {"SELECT * WHERE { :a :p :b { ?c :r ?x } UNION { ?c :s ?x } }",
       "T(:a :p :b) U[T(?c :r ?x) | T(?c :s ?x)]"},
      // MINUS needs a variable the right side always shares with the left.
      {"SELECT ?s WHERE { ?s :p ?o MINUS { ?x :q ?y } }", ""},
      {"SELECT ?s WHERE { ?s :p ?o MINUS { ?s :q ?y } }", "T(?s :p ?o) MINUS[T(?s :q ?y)]{?y}"},
      {"SELECT ?s WHERE { ?s :p ?o MINUS { { ?s :q ?z } UNION { ?x :r ?y } } }", ""},
      {"SELECT ?s WHERE { GRAPH ?g { ?s :p ?o MINUS { ?x :q ?y } } }", ""},
      // A group's own variables are used nowhere else.
      {"SELECT ?s WHERE { ?s :p ?o OPTIONAL { ?s :q ?x } OPTIONAL { ?x :r ?z } }", ""},
      {"SELECT ?s WHERE { ?s :p ?o OPTIONAL { ?s :q ?x } }", "T(?s :p ?o) OPT[T(?s :q ?x)]{?x}"},
      {"SELECT ?x WHERE { { ?s :a ?o } UNION { ?s :b ?x } OPTIONAL { ?s :c ?x } ?x :d ?y }", ""},
      {"SELECT * WHERE { ?s :p ?o OPTIONAL { ?s :q ?x OPTIONAL { ?x :r ?y } } }",
       "T(?s :p ?o) OPT[T(?s :q ?x) OPT[T(?x :r ?y)]{?y}]{?x ?y}"},
      {"SELECT ?s WHERE { ?s :p ?o OPTIONAL { ?s :q ?x FILTER(?x > ?o) } }",
       "T(?s :p ?o) OPT[T(?s :q ?x)]{?x}"},
      // Paths.
      {"SELECT ?o WHERE { :a :p* ?o }", "P(:a :p* ?o)"},
      {"SELECT ?o WHERE { :a ^:p+ ?o }", "P(:a ^:p+ ?o)"},
      {"SELECT * WHERE { ?s :p+ ?o }", ""},
      {"SELECT * WHERE { ?s :q :b . ?s :p* ?o }", "T(?s :q :b) P(?s :p* ?o)"},
      {"SELECT * WHERE { ?s :p* ?o . ?s :q :b }", ""},
      {"SELECT * WHERE { ?s (:p|:q) ?o }", "U[T(?s :p ?o) | T(?s :q ?o)]"},
      {"SELECT * WHERE { ?s (:p|:q)* ?o }", ""},
      {"SELECT * WHERE { ?s (:p/:q)* ?o }", ""},
      {"SELECT * WHERE { GRAPH ?g { :a :p* ?o } }", "P(:a :p* ?o)@?g"},
      // GRAPH: not nested, and reading its graph.
      {"SELECT * WHERE { GRAPH ?g { GRAPH :h { ?s ?p ?o } } }", ""},
      {"SELECT * WHERE { GRAPH ?g { ?s ?p ?o } }", "T(?s ?p ?o)@?g"},
      {"SELECT ?s WHERE { ?s ?p ?o GRAPH ?g { } }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o GRAPH :g { } }", ""},
      {"SELECT * WHERE { GRAPH :g { VALUES ?x { 1 } } }", ""},
      {"SELECT * WHERE { GRAPH :g { ?s ?p ?o } }", "T(?s ?p ?o)@:g"},
      // VALUES and sub-SELECT.
      {"SELECT * WHERE { VALUES ?x { :a UNDEF } ?x ?p ?o }", "V(?x: 2 rows) T(?x ?p ?o)"},
      {"SELECT * WHERE { { SELECT ?s ?o WHERE { ?s :p ?o } } }", "T(?s :p ?o)"},
      {"SELECT * WHERE { { SELECT ?s WHERE { ?s :p ?o } } }", ""},
      {"SELECT * WHERE { { SELECT ?s WHERE { ?s :p ?o } LIMIT 1 } }", ""},
  };
  for (const Case& c : cases) {
    auto plan = plan_of(c.query);
    // A declined query is turned into the empty text so that both outcomes can be compared with
    // the same table column.
    EXPECT_EQ(plan ? Summary(*plan).text() : "", c.plan) << c.query;
  }
}

// A comparison between a variable and a constant is brought into one form, with the variable on
// the left. "5 < ?o" therefore becomes Greater than 5, and "5 >= ?o" becomes LessOrEqual to 5.
TEST(BindJoinPlanner, RangeConditionsOfFilters) {
  struct Case {
    const char* filter;
    const char* constant;  // N-Triples; empty: no range condition
    // Not compared when no range condition is expected; those rows hold Greater just to fill the
    // field.
    RangeOp op;
  };
  const char* five = "\"5\"^^<http://www.w3.org/2001/XMLSchema#integer>";
  // The parentheses in "-(5)" make the minus an operator applied to 5 rather than part of the
  // number, so these rows check that signs are folded into the constant: -(-5) ends as "5". The
  // float keeps its text and type under a unary plus. An equality, a comparison of two variables
  // and a negated decimal give no range.
  const Case cases[] = {
      {"?o > 5", five, RangeOp::Greater},
      {"5 < ?o", five, RangeOp::Greater},
      {"5 >= ?o", five, RangeOp::LessOrEqual},
      {"?o > -(5)", "\"-5\"^^<http://www.w3.org/2001/XMLSchema#integer>", RangeOp::Greater},
      {"?o < -(-5)", five, RangeOp::Less},
      {"?o <= +\"1.5\"^^xsd:float", "\"1.5\"^^<http://www.w3.org/2001/XMLSchema#float>",
       RangeOp::LessOrEqual},
      {"?o > ?s", "", RangeOp::Greater},
      {"?o = 5", "", RangeOp::Greater},
      {"?o > -(5.5)", "", RangeOp::Greater},
  };
  for (const Case& c : cases) {
    auto plan = plan_of(std::string("SELECT * WHERE { ?s :p ?o FILTER(") + c.filter + ") }");
    // The plan is required for all rows: a filter without a range condition is still accepted and
    // kept as an ordinary filter. ASSERT is used because the lines below dereference the plan and
    // its first filter.
    ASSERT_TRUE(plan) << c.filter;
    ASSERT_EQ(plan->filters.size(), 1u) << c.filter;
    const auto& range = plan->filters[0].range;
    if (!*c.constant) {
      EXPECT_FALSE(range) << c.filter;
      continue;
    }
    ASSERT_TRUE(range) << c.filter;
    // The range holds an index into the plan's variables, whose names are stored without the
    // question mark.
    EXPECT_EQ(plan->variables[range->variable], "o") << c.filter;
    EXPECT_EQ(rdf::to_ntriples(range->constant), c.constant) << c.filter;
    EXPECT_EQ(range->op, c.op) << c.filter;
  }
}

}  // namespace
}  // namespace quarn::engine::bindjoin
