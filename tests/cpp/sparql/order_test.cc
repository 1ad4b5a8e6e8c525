// The ORDER BY term order: the documented pairs, and the properties that make it safe for
// sorting (a strict weak ordering over a mix of every kind of term).
#include <algorithm>

#include "eval_fixture.h"
#include "sparql/term_order.h"

namespace quarn::sparql {
namespace {

using testing::integer;
using testing::iri;
using testing::lit;
using testing::typed;

rdf::Term dec(const char* v) { return typed(v, rdf::ns::XSD_DECIMAL); }
rdf::Term dbl(const char* v) { return typed(v, rdf::ns::XSD_DOUBLE); }
rdf::Term flt(const char* v) { return typed(v, rdf::ns::XSD_FLOAT); }
rdf::Term boolean(const char* v) { return typed(v, rdf::ns::XSD_BOOLEAN); }
rdf::Term date_time(const char* v) { return typed(v, rdf::ns::XSD_DATE_TIME); }

TEST(OrderTest, PairsInOrder) {
  struct Pair {
    std::optional<rdf::Term> lower, higher;
  };
  const std::vector<Pair> pairs = {
      {std::nullopt, rdf::Term::blank_node("b")},
      {rdf::Term::blank_node("z"), iri("a")},
      {iri("z"), lit("a")},
      {lit("z"), rdf::Term::triple(iri("a"), iri("p"), iri("o"))},
      {rdf::Term::triple(iri("a"), iri("p"), integer(2)), rdf::Term::triple(iri("a"), iri("p"), integer(10))},
      {dec("9.5"), integer(10)},
      {integer(2), dbl("2.5")},
      {flt("-1"), integer(0)},
      {rdf::Term::lang_literal("a", "en"), lit("a")},  // rdf:langString sorts before xsd:string
      {boolean("false"), boolean("true")},
      {date_time("2020-01-01T00:00:00Z"), date_time("2020-01-01T00:00:00-01:00")},
      {integer(1), dec("1.0")},  // equal values: ties broken on the lexical form
  };
  for (const Pair& p : pairs) {
    EXPECT_TRUE(order_optional_terms(p.lower, p.higher) < 0)
        << (p.lower ? rdf::to_ntriples(*p.lower) : "unbound") << " vs " << rdf::to_ntriples(*p.higher);
    EXPECT_TRUE(order_optional_terms(p.higher, p.lower) > 0);
  }
}

// Pairs that a pairwise numeric-else-lexical comparison gets wrong: 9 < 10 by value, but
// "10" < "5" and "5" < "9" by bytes would make a cycle. Every triple of this mix must
// be ordered consistently.
TEST(OrderTest, IsAStrictWeakOrderingOverMixedTerms) {
  const std::vector<rdf::Term> terms = {
      integer(9), integer(10), lit("5"), lit("10"), dec("9.0"), dbl("9"), flt("1e1"), dbl("NaN"),
      typed("x", "http://e/t"), boolean("true"), rdf::Term::lang_literal("5", "en"),
      date_time("2020-01-01T00:00:00"), date_time("2020-01-01T10:00:00+14:00"),
      date_time("not a date"), iri("a"), rdf::Term::blank_node("b"),
      rdf::Term::triple(iri("a"), iri("p"), integer(9))};
  auto less = [](const rdf::Term& a, const rdf::Term& b) { return order_terms(a, b) < 0; };
  auto equiv = [&](const rdf::Term& a, const rdf::Term& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : terms) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : terms) {
      for (const auto& c : terms) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c));
        }
      }
    }
  }
  // Distinct terms are never equivalent.
  for (std::size_t i = 0; i < terms.size(); ++i)
    for (std::size_t j = i + 1; j < terms.size(); ++j) EXPECT_FALSE(equiv(terms[i], terms[j]));
}

TEST(OrderTest, DescendingKeysPutUnboundLast) {
  std::vector<std::optional<rdf::Term>> a = {std::nullopt}, b = {integer(1)};
  const bool desc[] = {true};
  const bool asc[] = {false};
  EXPECT_TRUE(compare_order_keys(a, b, desc) > 0);
  EXPECT_TRUE(compare_order_keys(a, b, asc) < 0);
}

TEST(OrderTest, OrderByIsStableAndSortsMixedValues) {
  MemoryDataset data;
  const std::vector<rdf::Term> values = {lit("5"), integer(10), integer(9), lit("10"), dec("9.5")};
  for (std::size_t i = 0; i < values.size(); ++i)
    data.add(rdf::Triple{iri("s" + std::to_string(i)), iri("p"), values[i]});
  data.add(rdf::Triple{iri("t"), iri("q"), integer(1)});
  auto rows = testing::select(data, "SELECT ?o { ?s :p ?o } ORDER BY ?o");
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"(o="9"^^<http://www.w3.org/2001/XMLSchema#integer>)",
                      R"(o="9.5"^^<http://www.w3.org/2001/XMLSchema#decimal>)",
                      R"(o="10"^^<http://www.w3.org/2001/XMLSchema#integer>)", R"(o="10")",
                      R"(o="5")"}));
  // Equal keys keep the order in which the rows arrived.
  auto stable = testing::select(data, "SELECT ?s { ?s ?p ?o } ORDER BY (?o = ?o)");
  ASSERT_EQ(stable.size(), 6u);
  EXPECT_EQ(stable[0], "s=<http://e/s0>");
  EXPECT_EQ(stable[4], "s=<http://e/s4>");
}

}  // namespace
}  // namespace quarn::sparql
