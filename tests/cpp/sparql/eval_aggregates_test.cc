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
      // The texts of several groups grow row by row in turn, each in its rows' order; an empty
      // value still takes its separator.
      {"SELECT ?g (GROUP_CONCAT(?x ; SEPARATOR=', ') AS ?t) "
       "{ VALUES (?g ?x) { (1 'a') (2 'b') (1 'c') (2 '') (1 'd') (3 '') } } GROUP BY ?g",
       {"g=\"1\"" + INT + " t=\"a, c, d\"", "g=\"2\"" + INT + " t=\"b, \"", "g=\"3\"" + INT + " t=\"\""}},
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
      // A total past 38 digits overflows; their mean, the exact total halved, fits.
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) (COUNT(?x) AS ?n) "
       "{ VALUES ?x { 99999999999999999999999999999999999999 1 } }",
       {"m=\"50000000000000000000000000000000000000\"" + DEC + " n=\"2\"" + INT}},
      // With a double the exact total of the decimals is read as a double, past 38 digits too;
      // floats and integers make a float, averaged in float.
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { 99999999999999999999999999999999999999 "
       "99999999999999999999999999999999999999 1e0 } }",
       {"t=\"200000000000000000000000000000000000000\"^^<http://www.w3.org/2001/XMLSchema#double>"}},
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES ?x { 1 \"0.5\"^^<http://www.w3.org/2001/XMLSchema#float> 0.5 } }",
       {"t=\"2\"^^<http://www.w3.org/2001/XMLSchema#float> m=\"0.6666667\"^^<http://www.w3.org/2001/XMLSchema#float>"}},
      // A decimal total past 38 digits is rounded to 38, as the addition of two decimals is.
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES ?x { 12345678901234567890.5 0.123456789012345678905 } }",
       {"t=\"12345678901234567890.623456789012345679\"" + DEC +
        " m=\"6172839450617283945.3117283945061728395\"" + DEC}},
      {"SELECT (SUM(?x) AS ?t) { VALUES ?x { 100000000000000000000.0 0.00000000000000000001 } }",
       {"t=\"100000000000000000000\"" + DEC}},
      // A row without a value is an error for SUM, AVG and GROUP_CONCAT, which are then
      // unbound; COUNT, MIN, MAX and SAMPLE pass over it.
      {"SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) (GROUP_CONCAT(?x) AS ?c) (COUNT(?x) AS ?n) "
       "(MIN(?x) AS ?lo) (MAX(?x) AS ?hi) (SAMPLE(?x) AS ?any) { VALUES ?x { 1 UNDEF } }",
       {"n=\"1\"" + INT + " lo=\"1\"" + INT + " hi=\"1\"" + INT + " any=\"1\"" + INT}},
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

// SUM and AVG decode their values in batches in id order; the doubles, whose total the order
// of additions can change, are still added in row order. (The tests in Python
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
      {"-0e0", "0"},  // a sum starts from 0, and -0 + 0 is 0
      {"1e0 1e20 -1e20 2.5", "2.5"},  // a decimal after the doubles
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select(data, std::string("SELECT (SUM(?x) AS ?t) { VALUES ?x { ") + c.values + " } }"),
              std::vector<std::string>{std::string("t=\"") + c.total + "\"" + DBL})
        << c.values;
  }
}

// SUM and AVG of integers and decimals are the exact total rounded once, and its quotient by
// the count rounded once: the same for every order of the rows and every shape of the query
// (one group from VALUES, a UNION of the values one by one, a GROUP BY over a sub-select).
TEST(ExactSums, TheSameInAnyOrderAndShape) {
  const std::string DEC = "^^<http://www.w3.org/2001/XMLSchema#decimal>";
  const std::string INT = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const std::string N = "99999999999999999999999999999999999999";
  struct Case {
    std::vector<std::string> values;
    std::string total;  // the expected bindings
  };
  const Case cases[] = {
      // Rounded after each addition, the total was 10^37 or 10^37 + 1 by the order of the rows.
      {{"10000000000000000000000000000000000000", "0.4", "0.4"},
       "t=\"10000000000000000000000000000000000001\"" + DEC + " m=\"3333333333333333333333333333333333333.6\"" + DEC},
      // A partial sum past 38 digits left the total unbound.
      {{N, "99999999999999999999999999999999999998", "-" + N},
       "t=\"99999999999999999999999999999999999998\"" + INT + " m=\"33333333333333333333333333333333333333\"" + DEC},
      // The smallest decimal beside the largest: kept by the exact total.
      {{"0.00000000000000000000000000000000000001", N, "-" + N, "0.5"},
       "t=\"0.50000000000000000000000000000000000001\"" + DEC + " m=\"0.125\"" + DEC},
  };
  MemoryDataset data;
  for (const Case& c : cases) {
    std::vector<std::string> order = c.values;
    std::sort(order.begin(), order.end());
    do {
      std::string values, unions;
      for (const std::string& v : order) {
        values += v + " ";
        unions += std::string(unions.empty() ? "" : " UNION ") + "{ VALUES ?x { " + v + " } }";
      }
      const std::string shapes[] = {
          "SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { VALUES ?x { " + values + "} }",
          "SELECT (SUM(?x) AS ?t) (AVG(?x) AS ?m) { " + unions + " }",
          "SELECT (SUM(?y) AS ?t) (AVG(?y) AS ?m) { SELECT ?g (?x AS ?y) { VALUES ?x { " + values +
              "} BIND(1 AS ?g) } } GROUP BY ?g",
      };
      for (const std::string& query : shapes)
        EXPECT_EQ(select(data, query), std::vector<std::string>{c.total}) << query;
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A total takes each batch of small values exactly: 10^29 in the first batch, 2^20 - 1 zeros,
// then a zero and two small values in the second, whose sum is added once to the total.
TEST(BatchedSums, ABatchSumAddsToTheExactTotal) {
  MemoryDataset data;
  std::string thousand;
  for (int k = 0; k < 1024; ++k) thousand += std::to_string(k) + " ";
  EXPECT_EQ(select(data, "SELECT (SUM(?a) AS ?t) { { VALUES ?a { 100000000000000000000000000000 } } UNION "
                         "{ VALUES ?i { " + thousand + "} VALUES ?j { " + thousand + "} BIND(0 AS ?a) } UNION "
                         "{ VALUES ?a { 0.000000004 0.000000004 } } }"),
            std::vector<std::string>{"t=\"100000000000000000000000000000.00000001\"^^<http://www.w3.org/2001/XMLSchema#decimal>"});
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
