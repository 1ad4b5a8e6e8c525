// The optimiser's rewrites (join order, filter placement, constant folding), and the same
// solutions with and without it.
#include <algorithm>

#include "eval_fixture.h"
#include "sparql/optimizer/constant_folding.h"
#include "sparql/optimizer/filter_placement.h"
#include "sparql/optimizer/join_order.h"

namespace quarn::sparql {
namespace {

using testing::integer;
using testing::iri;
using testing::lit;
using testing::select;

TermPattern var(const std::string& name) { return TermPattern{Variable{name}}; }
TermPattern term(rdf::Term t) { return TermPattern{std::move(t)}; }
// Same name as in var(), but wrapped as an expression rather than a triple position. A filter and
// a pattern refer to one variable simply by using the same string.
Expression evar(const std::string& name) { return Expression{Variable{name}}; }
Expression constant(rdf::Term t) { return Expression{std::move(t)}; }
Expression binary(BinaryOp op, Expression l, Expression r) {
  return Expression{BinaryExpression{op, std::move(l), std::move(r)}};
}
Expression call(BuiltIn f, std::vector<Expression> args) {
  return Expression{BuiltInCall{f, std::move(args)}};
}

// The input is deliberately in a poor order: feature_label comes second although nothing has bound
// ?f at that point. The type triple must lead because it alone has a constant object. That binds
// ?s for label and feature, and only feature binds ?f for feature_label, which must therefore end
// up last.
TEST(JoinOrderTest, BoundPositionsFirstThenTriplesJoinedToThem) {
  TriplePattern label{var("s"), term(iri("label")), var("l")};
  TriplePattern type{var("s"), term(iri("type")), term(iri("T"))};
  TriplePattern feature_label{var("f"), term(iri("label")), var("fl")};
  TriplePattern feature{var("s"), term(iri("feature")), var("f")};
  auto ordered = order_triples({label, feature_label, feature, type});
  // An ASSERT, since the checks below index up to ordered[3].
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_TRUE(ordered[0].object.is_term());            // ?s :type :T
  EXPECT_EQ(ordered[1].predicate.term(), iri("label"));  // ?s :label ?l (?s bound)
  // Both label patterns share the predicate, so the subject is what tells ?s :label ?l from ?f
  // :label ?fl.
  EXPECT_EQ(ordered[1].subject.variable().name, "s");
  EXPECT_EQ(ordered[2].predicate.term(), iri("feature"));
  EXPECT_EQ(ordered[3].subject.variable().name, "f");
}

TEST(JoinOrderTest, DatasetCountsOutrankTheShapeOfThePattern) {
  // Without counts a bound object looks more selective; the counts say :rare has 2
  // triples and :T 5000, so the pattern on :rare goes first.
  TriplePattern common{var("s"), term(iri("type")), term(iri("T"))};
  TriplePattern rare{var("s"), term(iri("rare")), var("x")};
  // The estimate gives a number for each pattern it is asked about, so the case of an absent
  // estimate (nullopt) is not exercised here.
  CountEstimate counts = [](const TriplePattern& t) -> std::optional<double> {
    return t.predicate.term() == iri("rare") ? 2 : 5000;
  };
  // In both calls the expected winner is passed second, so returning the input unchanged would
  // fail either check.
  EXPECT_EQ(order_triples({rare, common})[0].predicate.term(), iri("type"));
  EXPECT_EQ(order_triples({common, rare}, counts)[0].predicate.term(), iri("rare"));
}

// The condition is ((early && exists) && late), nested to the left, so the conjuncts have to be
// taken apart before they can be placed one by one. early reads only ?v, which the first triple
// binds, so the basic graph pattern is split to let it run before the second triple is joined.
// late reads ?v and ?w and has to wait for the join.
TEST(FilterPlacementTest, ConjunctsMoveToWhereTheirVariablesAreBound) {
  BgpPattern bgp{{TriplePattern{var("s"), term(iri("v")), var("v")},
                  TriplePattern{var("s"), term(iri("w")), var("w")}}};
  Expression early = binary(BinaryOp::Greater, evar("v"), constant(integer(1)));
  Expression late = binary(BinaryOp::Less, evar("v"), evar("w"));
  // An EXISTS over an empty pattern names no variables, yet it is expected above the join and not
  // pushed down beside early.
  Expression exists{ExistsExpression{GraphPattern{BgpPattern{}}}};
  GraphPattern out = place_filter(binary(BinaryOp::And, binary(BinaryOp::And, early, exists), late), GraphPattern{bgp});
  // Filter(late, Filter(exists, Join(Filter(early, BGP[v]), BGP[w]))).
  auto* top = std::get_if<FilterPattern>(&out.node);
  // get_if gives null when the node holds another kind of pattern, so each step down the tree is
  // asserted before the next one dereferences it.
  ASSERT_NE(top, nullptr);
  auto* second = std::get_if<FilterPattern>(&top->inner->node);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(std::holds_alternative<ExistsExpression>(second->condition.node));
  auto* join = std::get_if<JoinPattern>(&second->inner->node);
  ASSERT_NE(join, nullptr);
  auto* first = std::get_if<FilterPattern>(&join->left->node);
  ASSERT_NE(first, nullptr);
  // One triple on each side of the join shows that the two-triple pattern was split and that
  // neither triple was lost or duplicated.
  EXPECT_EQ(std::get<BgpPattern>(first->inner->node).triples.size(), 1u);
  EXPECT_EQ(std::get<BgpPattern>(join->right->node).triples.size(), 1u);
}

// ?v comes from the left side, and an OPTIONAL keeps every left row, so testing ?v < 10 before the
// join gives the same solutions with fewer rows to join. !bound(?l) asks whether the optional part
// matched. Inside the left side ?l is still unbound, so the test would hold for each row there; it
// has to stay above the join.
TEST(FilterPlacementTest, ConjunctsOnTheLeftOfAnOptionalMoveIntoIt) {
  GraphPattern left{BgpPattern{{TriplePattern{var("s"), term(iri("v")), var("v")}}}};
  GraphPattern right{BgpPattern{{TriplePattern{var("s"), term(iri("label")), var("l")}}}};
  GraphPattern optional{LeftJoinPattern{left, right, std::nullopt}};
  Expression on_left = binary(BinaryOp::Less, evar("v"), constant(integer(10)));
  Expression on_optional = Expression{UnaryExpression{UnaryOp::Not, Expression{BoundExpression{Variable{"l"}}}}};
  GraphPattern out = place_filter(binary(BinaryOp::And, on_left, on_optional), optional);
  // Filter(!bound(?l), LeftJoin(Filter(?v < 10, BGP), BGP)).
  auto* top = std::get_if<FilterPattern>(&out.node);
  ASSERT_NE(top, nullptr);
  // The two conjuncts are told apart by node kind: the negation is unary and the comparison is
  // binary.
  EXPECT_TRUE(std::holds_alternative<UnaryExpression>(top->condition.node));
  auto* lj = std::get_if<LeftJoinPattern>(&top->inner->node);
  ASSERT_NE(lj, nullptr);
  auto* moved = std::get_if<FilterPattern>(&lj->left->node);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(std::holds_alternative<BinaryExpression>(moved->condition.node));
  EXPECT_TRUE(std::holds_alternative<BgpPattern>(lj->right->node));
}

TEST(ConstantFoldingTest, FoldsOnlyDeterministicCallsThatSucceed) {
  EvaluatorConfig config;
  struct Case {
    const char* name;
    Expression input;
    // True when the whole expression must become a single term; false when the outermost node must
    // remain an expression.
    bool folds;
  };
  // A folded call is evaluated once for all solutions. RAND and UUID would then repeat one value,
  // BNODE('x') would share one node between solutions that need different ones, and NOW would be
  // fixed at folding time instead of by the execution.
  const Case cases[] = {
      {"1 + 2", binary(BinaryOp::Add, constant(integer(1)), constant(integer(2))), true},
      {"STRLEN('abc')", call(BuiltIn::StrLen, {constant(lit("abc"))}), true},
      {"1 / 0 (an error stays per solution)", binary(BinaryOp::Divide, constant(integer(1)), constant(integer(0))), false},
      {"RAND()", call(BuiltIn::Rand, {}), false},
      {"NOW()", call(BuiltIn::Now, {}), false},
      {"UUID()", call(BuiltIn::Uuid, {}), false},
      {"BNODE('x')", call(BuiltIn::Bnode, {constant(lit("x"))}), false},
      {"IRI('rel') (resolved against the query's base)", call(BuiltIn::Iri, {constant(lit("rel"))}), false},
      {"?x + 1", binary(BinaryOp::Add, evar("x"), constant(integer(1))), false},
  };
  for (const Case& c : cases) {
    Expression out = fold_constants(c.input, constant_evaluator(config));
    EXPECT_EQ(std::holds_alternative<rdf::Term>(out.node), c.folds) << c.name;
  }
  // Folding must also reach inside an expression that cannot fold as a whole: ?x + (2 * 3) stays a
  // sum because of ?x, but its right operand becomes the integer 6.
  Expression nested = binary(BinaryOp::Add, evar("x"), binary(BinaryOp::Multiply, constant(integer(2)), constant(integer(3))));
  auto folded = fold_constants(nested, constant_evaluator(config));
  const auto& sum = std::get<BinaryExpression>(folded.node);
  EXPECT_EQ(std::get<rdf::Term>(sum.right->node), integer(6));
}

std::string numbered(const char* prefix, int i) {
  std::string out = prefix;
  out += std::to_string(i);
  return out;
}

TEST(OptimizerTest, SameSolutionsWithAndWithoutIt) {
  MemoryDataset data;
  // Seven of the twenty subjects (0, 3, ... 18) are :T and the other thirteen :U. Only even ones
  // have a label, so OPTIONAL, EXISTS and MINUS meet both matches and misses.
  for (int i = 0; i < 20; ++i) {
    rdf::Term s = iri(numbered("s", i));
    data.add(rdf::Triple{s, iri("type"), iri(i % 3 == 0 ? "T" : "U")});
    data.add(rdf::Triple{s, iri("v"), integer(i)});
    // The modulo links s19 back to s0, so the :next links form a ring and the path queries have to
    // cope with a cycle.
    data.add(rdf::Triple{s, iri("next"), iri(numbered("s", (i + 1) % 20))});
    if (i % 2 == 0) data.add(rdf::Triple{s, iri("label"), lit(numbered("L", i))});
  }
  // The queries mix filters with joins, paths, grouping and subqueries. In the first, ?v > 5 on :T
  // leaves 6, 9, 12, 15 and 18, and ?w, which is ?v + 1, must be below 15, so 6, 9 and 12 remain.
  // In the fourth, ?x is never bound, so the left side of || is an error; error || true is true,
  // and the row with ?v = 3 survives.
  const char* queries[] = {
      "SELECT * { ?s :v ?v ; :type :T . ?s :next ?n . ?n :v ?w FILTER(?v > 5 && ?w < 15) }",
      "SELECT * { ?s :v ?v OPTIONAL { ?s :label ?l FILTER(?v > 4) } FILTER(!BOUND(?l) || ?v < 10) }",
      "SELECT * { ?s :v ?v FILTER(?v > 2 + 3 && EXISTS { ?s :label ?l }) }",
      "SELECT * { ?s :v ?v FILTER(?v * 1 = ?x || ?v = 3) }",
      "SELECT ?t (SUM(?v) AS ?sum) { ?s :type ?t ; :v ?v FILTER(?v >= 1 * 3) } GROUP BY ?t",
      "SELECT * { ?s :next+ ?o . ?o :type :T FILTER(?s != ?o) } LIMIT 100",
      "SELECT * { ?s :v ?v ; :type :T . ?s :next* :s3 }",
      "SELECT * { ?s :v ?v OPTIONAL { ?s :label ?l } FILTER(?v < 10 && !BOUND(?l)) }",
      "SELECT * { ?s :v ?v OPTIONAL { ?s :label ?l } ?s :next ?n FILTER(?v > 3 && ?n != :s5) }",
      "SELECT * { ?s :v ?v { SELECT ?s { ?s :type :U } } MINUS { ?s :label ?l } }",
  };
  EvaluatorConfig plain;
  plain.optimize = false;
  for (const char* q : queries) {
    auto with = select(data, q);
    auto without = select(data, q, plain);
    // Without ORDER BY the row order is free and a different join order may change it. Sorting
    // removes that difference but keeps duplicates, so the number of times a row occurs is still
    // compared.
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(with.empty()) << q;
    EXPECT_EQ(with, without) << q;
  }
}

}  // namespace
}  // namespace quarn::sparql
