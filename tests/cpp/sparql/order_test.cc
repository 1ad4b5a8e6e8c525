// The ORDER BY term order: the documented pairs, and the properties that make it safe for
// sorting (a strict weak ordering over a mix of every kind of term).
#include <algorithm>

#include "eval_fixture.h"
#include "sparql/order_keys.h"
#include "sparql/term_order.h"
#include "util/cancel_flag.h"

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


// Keys kept as places in a table order as the terms themselves do, under either direction,
// absent keys included, and give back the terms their rows carry.
TEST(OrderTest, KeptKeysOrderAsTheirTerms) {
  const std::vector<std::optional<rdf::Term>> terms = {
      std::nullopt, integer(9), integer(10), lit("5"), lit("10"), dec("9.0"), dbl("NaN"),
      typed("x", "http://e/t"), rdf::Term::lang_literal("5", "en"),
      rdf::Term::lang_literal("5", "en", rdf::Direction::Rtl), date_time("2020-01-01T00:00:00"),
      iri("a"), rdf::Term::blank_node("b"), rdf::Term::triple(iri("a"), iri("p"), integer(9)),
      rdf::Term::triple(iri("a"), iri("p"), integer(10))};
  const std::vector<bool> directions = {false, true};
  const bool descending[] = {false, true};
  OrderKeys kept(directions, 1);
  std::vector<std::vector<std::optional<rdf::Term>>> rows;
  std::vector<std::optional<rdf::Term>> carried;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    for (std::size_t j = 0; j < terms.size(); j += 3) {
      rows.push_back({terms[i], terms[j]});
      carried.push_back(terms[(i + j) % terms.size()]);
      kept.put(kept.rows(), rows.back(), std::span(&carried.back(), 1));
    }
  }
  ASSERT_EQ(kept.rows(), rows.size());
  for (std::size_t a = 0; a < rows.size(); ++a) {
    EXPECT_EQ(kept.carried(a, 0), carried[a]);
    for (std::size_t b = 0; b < rows.size(); ++b) {
      const auto expected = compare_order_keys(rows[a], rows[b], descending);
      EXPECT_EQ(kept.compare(a, b), expected) << a << " " << b;
      EXPECT_EQ(kept.compare(rows[a], b), expected) << a << " " << b;
    }
  }
}

// A slot put again and again leaves its former terms behind until the table is tidied: it
// stays about the size its rows need, and the rows keep their keys and terms. A cancel met
// while tidying leaves the table as it was.
TEST(OrderTest, KeptKeysStayBoundedAsSlotsArePutAgain) {
  constexpr std::size_t ROWS = 5000;
  OrderKeys kept({true}, 1);
  util::CancelCheck go;
  auto row = [](std::size_t n) { return std::vector<std::optional<rdf::Term>>{lit("k" + std::to_string(n))}; };
  for (std::size_t r = 0; r < ROWS; ++r) kept.put(r, row(r), row(r));
  std::size_t most = 0;
  for (std::size_t n = ROWS; n < ROWS + 4 * OrderKeys::TIDY_SLACK; ++n) {
    kept.put(n % ROWS, row(n), row(n));
    kept.tidy(go);
    most = std::max(most, kept.term_count());
  }
  EXPECT_LE(most, 2 * 2 * ROWS + OrderKeys::TIDY_SLACK + 1);
  const std::size_t last = ROWS + 4 * OrderKeys::TIDY_SLACK - 1;
  for (std::size_t r = 0; r < ROWS; ++r) {
    const std::size_t n = last - (last - r) % ROWS;  // the last value put in slot r
    EXPECT_EQ(kept.carried(r, 0), row(n)[0]);
    EXPECT_EQ(kept.compare(row(n), r), std::weak_ordering::equivalent);
  }

  util::CancelFlag flag;
  flag.cancel();
  util::CancelCheck stop(&flag);
  for (std::size_t n = 0; n < 2 * OrderKeys::TIDY_SLACK; ++n) kept.put(0, row(n), row(n));
  const std::size_t untidy = kept.term_count();
  kept.tidy(stop);
  EXPECT_TRUE(stop.stopped());
  EXPECT_EQ(kept.term_count(), untidy);
  EXPECT_EQ(kept.carried(0, 0), row(2 * OrderKeys::TIDY_SLACK - 1)[0]);
  EXPECT_EQ(kept.carried(1, 0), row(last - (last - 1) % ROWS)[0]);
}

}  // namespace
}  // namespace quarn::sparql
