// GROUP BY, the aggregates and HAVING over a small sales fixture.
#include <algorithm>

#include "eval_fixture.h"

namespace quarn::sparql {
namespace {

using testing::integer;
using testing::iri;
using testing::lit;
using testing::select;
using testing::typed;

class AggregateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.add(rdf::Triple{iri("a"), iri("sold"), integer(1)});
    data.add(rdf::Triple{iri("a"), iri("sold"), integer(2)});
    data.add(rdf::Triple{iri("a"), iri("sold"), typed("2", rdf::ns::XSD_DECIMAL)});
    data.add(rdf::Triple{iri("b"), iri("sold"), integer(4)});
    data.add(rdf::Triple{iri("b"), iri("sold"), lit("x")});
    data.add(rdf::Triple{iri("c"), iri("name"), lit("C")});
  }
  MemoryDataset data;
};

struct Case {
  const char* query;
  std::vector<std::string> rows;  // sorted
};

TEST_F(AggregateTest, AggregatesPerGroup) {
  const std::string INT = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const std::string DEC = "^^<http://www.w3.org/2001/XMLSchema#decimal>";
  const Case cases[] = {
      {"SELECT ?s (COUNT(?o) AS ?n) { ?s :sold ?o } GROUP BY ?s",
       {"s=<http://e/a> n=\"3\"" + INT, "s=<http://e/b> n=\"2\"" + INT}},
      // A string among the numbers spoils the sum of its group only.
      {"SELECT ?s (SUM(?o) AS ?t) { ?s :sold ?o } GROUP BY ?s",
       {"s=<http://e/a> t=\"5\"" + DEC, "s=<http://e/b>"}},
      // 2 and 2.0 are different terms, so DISTINCT keeps both.
      {"SELECT (AVG(DISTINCT ?o) AS ?m) { :a :sold ?o }", {"m=\"1.666666666666666666666667\"" + DEC}},
      {"SELECT (MIN(?o) AS ?lo) (MAX(?o) AS ?hi) { ?s :sold ?o }",
       {"lo=\"1\"" + INT + " hi=\"x\""}},
      // No keys: one group even without rows; its COUNT and SUM are 0, MAX unbound.
      {"SELECT (COUNT(*) AS ?n) (SUM(?o) AS ?t) (MAX(?o) AS ?m) { ?s :none ?o }",
       {"n=\"0\"" + INT + " t=\"0\"" + INT}},
      {"SELECT ?s (COUNT(*) AS ?n) { ?s :none ?o } GROUP BY ?s", {}},
      {"SELECT ?s { ?s :sold ?o } GROUP BY ?s HAVING (COUNT(?o) > 2)", {"s=<http://e/a>"}},
      {"SELECT (GROUP_CONCAT(DISTINCT ?o ; SEPARATOR='|') AS ?g) { :b :sold ?o } ",
       {"g=\"4|x\""}},
      {"SELECT (COUNT(DISTINCT *) AS ?n) { VALUES ?x { 1 1 2 } }", {"n=\"2\"" + INT}},
      // COUNT(DISTINCT *) tells solutions apart by their variables only: neither the blank
      // nodes of a pattern nor a path sequence's intermediate nodes are part of them.
      {"SELECT (COUNT(DISTINCT *) AS ?n) { ?s :sold [] }", {"n=\"2\"" + INT}},
      {"SELECT (COUNT(DISTINCT *) AS ?n) { ?s :sold/^:sold ?t }", {"n=\"2\"" + INT}},
      {"SELECT ?s (COUNT(DISTINCT *) AS ?n) { ?s :sold _:o } GROUP BY ?s",
       {"s=<http://e/a> n=\"1\"" + INT, "s=<http://e/b> n=\"1\"" + INT}},
      {"SELECT (SAMPLE(?o) AS ?x) { :c :name ?o }", {"x=\"C\""}},
      // Sums of integers and decimals are exact; a float or double promotes the total;
      // xsd:int counts as xsd:integer; a sum starts from the integer 0, so durations are an
      // error; so is a sum that overflows.
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES ?x { 0.1 0.2 0.7 } }",
       {"t=\"1\"" + DEC + " m=\"0.333333333333333333333333\"" + DEC}},
      // Integers summed beside another group's decimals stay an integer; signs hold.
      {"SELECT ?g (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES (?g ?x) { (1 1) (1 -7) (2 0.25) (1 2) (2 1) } } GROUP BY ?g",
       {"g=\"1\"" + INT + " t=\"-4\"" + INT + " m=\"-1.333333333333333333333333\"" + DEC,
        "g=\"2\"" + INT + " t=\"1.25\"" + DEC + " m=\"0.625\"" + DEC}},
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { 1 2.5 1e0 } }",
       {"t=\"4.5\"^^<http://www.w3.org/2001/XMLSchema#double>"}},
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { \"5\"^^<http://www.w3.org/2001/XMLSchema#int> 1 } }",
       {"t=\"6\"" + INT}},
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { \"P1D\"^^<http://www.w3.org/2001/XMLSchema#dayTimeDuration> "
       "\"PT12H\"^^<http://www.w3.org/2001/XMLSchema#dayTimeDuration> } }",
       {""}},
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) (COUNT(?x) AS ?n) "
       "{ VALUES ?x { 99999999999999999999999999999999999999 1 } }",
       {"n=\"2\"" + INT}},
      // A decimal total past 38 digits is rounded to 38, as the addition of two decimals is.
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES ?x { 12345678901234567890.5 0.123456789012345678905 } }",
       {"t=\"12345678901234567890.623456789012345679\"" + DEC +
        " m=\"6172839450617283945.3117283945061728395\"" + DEC}},
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { 100000000000000000000.0 0.00000000000000000001 } }",
       {"t=\"100000000000000000000\"" + DEC}},
      // A key expression that fails puts its rows in one group with the key unbound.
      {"SELECT ?k (COUNT(*) AS ?n) { ?s :sold ?o } GROUP BY (?o * 2 AS ?k)",
       {"k=\"2\"" + INT + " n=\"1\"" + INT, "k=\"4\"" + DEC + " n=\"1\"" + INT,
        "k=\"4\"" + INT + " n=\"1\"" + INT, "k=\"8\"" + INT + " n=\"1\"" + INT,
        "n=\"1\"" + INT}},
  };
  for (const Case& c : cases) {
    auto rows = select(data, c.query);
    std::sort(rows.begin(), rows.end());
    auto want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want) << c.query;
  }
}

// SUM and AVG decode their values in batches in id order; where the order of additions can
// change a total (doubles) the values are still added in row order. (The tests in Python
// check exact totals over several batches on both stores.)
TEST(BatchedSums, DoublesAddInRowOrder) {
  const std::string DBL = "^^<http://www.w3.org/2001/XMLSchema#double>";
  MemoryDataset data;
  struct Case {
    const char* values;
    const char* total;
  };
  const Case cases[] = {
      {"1e20 1e0 -1e20", "0"},   // (1e20 + 1) - 1e20; adding -1e20 before 1 gives 1
      {"-1e20 1e20 1e0", "1"},
      {"1e0 1e20 -1e20 2.5", "2.5"},  // a decimal after the doubles
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select(data, std::string("SELECT (SUM(?x) AS ?t) { VALUES ?x { ") + c.values + " } }"),
              std::vector<std::string>{std::string("t=\"") + c.total + "\"" + DBL})
        << c.values;
  }
}

// A total whose digits a batch of small values could push past the 38 a decimal keeps takes
// them one by one in row order, as the general addition does: 10^29 + 0.000000004 rounds back
// to 10^29 each time, where the two values summed first would round the total up.
TEST(BatchedSums, ATotalNearTheDigitsAddsInRowOrder) {
  MemoryDataset data;
  std::string thousand;
  for (int k = 0; k < 1024; ++k) thousand += std::to_string(k) + " ";
  // The first batch: 10^29 and 2^20 - 1 zeros; the second: a zero and the two small values.
  EXPECT_EQ(select(data, "SELECT (SUM(?a) AS ?t) { { VALUES ?a { 100000000000000000000000000000 } } UNION "
                         "{ VALUES ?i { " + thousand + "} VALUES ?j { " + thousand + "} BIND(0 AS ?a) } UNION "
                         "{ VALUES ?a { 0.000000004 0.000000004 } } }"),
            std::vector<std::string>{"t=\"100000000000000000000000000000\"^^<http://www.w3.org/2001/XMLSchema#decimal>"});
}

// Over more rows than one batch of values holds, each group's total goes on from batch to
// batch: 1,100 groups of 1,024 small integers and decimals each, then a row whose value is no
// small number (its batch is added row by row) for group 1 only.
TEST(BatchedSums, TotalsCarryAcrossBatches) {
  const std::string DEC = "^^<http://www.w3.org/2001/XMLSchema#decimal>";
  MemoryDataset data;
  std::string values;
  for (int k = 1; k <= 1024; ++k) values += k % 2 ? std::to_string(k) + ".25 " : std::to_string(k) + " ";
  std::string groups;
  for (int g = 1; g <= 1100; ++g) groups += std::to_string(g) + " ";
  auto rows = select(data, "SELECT ?g (SUM(?a) AS ?t) (AVG(?a) AS ?m) { { VALUES ?a { " + values +
                               "} VALUES ?g { " + groups + "} } UNION { VALUES (?g ?a) { (1 1000000000000000000000000000001) } } } "
                               "GROUP BY ?g HAVING (?g < 3)");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "g=\"1\"^^<http://www.w3.org/2001/XMLSchema#integer> t=\"1000000000000000000000000524929\"" + DEC +
                          " m=\"975609756097560975609756609.68682926829\"" + DEC,
                      "g=\"2\"^^<http://www.w3.org/2001/XMLSchema#integer> t=\"524928\"" + DEC + " m=\"512.625\"" + DEC}));
}

}  // namespace
}  // namespace quarn::sparql
