// The query parser: what it accepts and resolves, and what it refuses with which position.
#include <gtest/gtest.h>

#include <string>

#include "sparql/algebra/printer.h"
#include "sparql/parser/parse.h"
#include "sse_helpers.h"

namespace quarn::sparql {
namespace {

// Gives the query's pattern in shortened SSE form, or a string starting with "ERROR" when parsing
// fails. A refusal therefore shows up as a readable mismatch in an EXPECT_EQ, and tests that
// expect one can search the string.
std::string algebra(std::string_view text, std::optional<std::string_view> base = {}) {
  auto query = parse_query(text, base);
  if (!query) return "ERROR " + query.error().to_string();
  return testing::shorten(to_sse(query->pattern));
}

// Lines and columns count from 1, and the column starts again on each line. message_part needs to
// occur somewhere in the message, so the rest of the wording can change freely.
struct Refusal {
  const char* query;
  std::size_t line;
  std::size_t column;
  const char* message_part;
};

// Each refused text, where the error is reported, and a part of its message.
TEST(QueryParser, RefusesWithPosition) {
  // The position is that of the offending token, not the start of the query. In the first case ?s,
  // ?p and ?o start at columns 18, 21 and 24, and column 27 is ?a, found where a "." was needed.
  // In the second, the line break restarts the count: two spaces, ?s at 3 and <p> at 6. The LIMIT
  // of 9223372036854775808 is one more than the largest signed 64-bit value, so it tests the exact
  // edge.
  const Refusal cases[] = {
      {"SELECT * WHERE { ?s ?p ?o ?a ?b ?c }", 1, 27, "\".\""},
      {"SELECT * WHERE {\n  ?s <p> ?o }", 2, 6, "relative IRI"},
      {"SELECT * WHERE { ?s ex:p ?o }", 1, 21, "undeclared prefix"},
      {"SELECT * WHERE { ?s ?p ?o BIND(1 AS ?o) }", 1, 27, "already in scope"},
      {"SELECT (1 AS ?s) WHERE { ?s ?p ?o }", 1, 8, "already in scope"},
      // A select expression may not assign a variable an earlier one reads, an aggregate's
      // argument included.
      {"SELECT ((?x + 1) AS ?y) (2 AS ?x) {}", 1, 25, "an earlier select expression uses"},
      {"SELECT (SUM(?x) AS ?y) (2 AS ?x) {}", 1, 24, "an earlier select expression uses"},
      {"SELECT ?s (?s AS ?t) (1 AS ?s) WHERE {}", 1, 22, "already in scope"},
      {"SELECT ?o WHERE { ?s ?p ?o } GROUP BY ?s", 1, 8, "not a group key"},
      {"SELECT (?o + 1 AS ?x) WHERE { ?s ?p ?o } GROUP BY ?s", 1, 8, "not a group key"},
      {"SELECT * WHERE { ?s ?p ?o } GROUP BY ?s", 1, 29, "SELECT *"},
      {"SELECT * WHERE { ?s ?p ?o FILTER(COUNT(?o) > 1) }", 1, 34, "aggregate"},
      {"SELECT (COUNT(*) AS ?n) {} HAVING(EXISTS { FILTER(SUM(1)) })", 1, 51, "aggregate"},
      {"SELECT * WHERE { _:a ?p ?o OPTIONAL { _:a ?q ?r } }", 1, 39, "two basic graph patterns"},
      {"SELECT * WHERE { VALUES (?a ?b) { (1) } }", 1, 35, "1 values for 2 variables"},
      {"SELECT * WHERE { VALUES (?a ?a) { (1 1) } }", 1, 29, "twice"},
      {"SELECT * WHERE { ?s ?p \"x\"@en--up }", 1, 27, "base direction"},
      {"SELECT * WHERE { ?s ?p \"x\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#langString> }", 1, 29,
       "language tag"},
      {"SELECT * WHERE { ?s ?p \"\\uD800\" }", 1, 25, "surrogate"},
      {"SELECT * WHERE { ?s ?p 'unclosed }", 1, 24, "not closed"},
      {"SELECT * WHERE { ?s ?p ?o } LIMIT 99999999999999999999999", 1, 35, "too large"},
      // Every count beyond the signed 64-bit range gets the same refusal.
      {"SELECT * WHERE { ?s ?p ?o } LIMIT 9223372036854775808", 1, 35,
       "the LIMIT number is too large: at most 9223372036854775807"},
      {"SELECT * WHERE { ?s ?p ?o } OFFSET 18446744073709551616", 1, 36,
       "the OFFSET number is too large: at most 9223372036854775807"},
      {"SELECT * WHERE { ?s ?p ?o } LIMIT 1 OFFSET 99999999999999999999999", 1, 44,
       "the OFFSET number is too large"},
      {"SELECT * WHERE { ?s ?p <<( ?a ?b ( 1 ) )>> }", 1, 34, "<<( )>>"},
      {"SELECT * WHERE { ?s ?p/?q ?o }", 1, 23, "term"},
      {"PREFIX : <http://e/> SELECT * WHERE { ?s :p/:q ?o {| :r 1 |} }", 1, 51, "annotation"},
      {"SELECT * WHERE { ?s ?p ?o } extra", 1, 29, "end of the query"},
      {"SELECT * WHERE { FILTER(<http://f>(DISTINCT ?x)) }", 1, 36, "DISTINCT"},
      {"SELECT * WHERE { ?s ?p ?o FILTER(STRLEN(?o, ?o)) }", 1, 40, "number of arguments"},
      {"SELECT * WHERE { ?s ?p ?o FILTER(NOSUCH(?o)) }", 1, 34, "unknown function"},
      // A word that is a keyword and more is refused under its whole name.
      {"SELECT * WHERE { ?s ?p ?o FILTER(regexp(?o, 'x')) }", 1, 34, "unknown function regexp"},
      {"SELECT * WHERE { ?s ?p ?o FILTERregexp(?o, 'x') }", 1, 33, "unknown function regexp"},
      {"VERSION \"\"\"1.2\"\"\" SELECT * {}", 1, 9, "short string"},
  };
  for (const Refusal& c : cases) {
    auto query = parse_query(c.query);
    // Reading error() needs a failed parse, so this is an ASSERT. It ends the test at the first
    // text that is wrongly accepted, whereas a wrong position or message below lets the remaining
    // cases run.
    ASSERT_FALSE(query) << c.query;
    EXPECT_EQ(query.error().line, c.line) << c.query << ": " << query.error().to_string();
    EXPECT_EQ(query.error().column, c.column) << c.query << ": " << query.error().to_string();
    EXPECT_NE(query.error().message.find(c.message_part), std::string::npos)
        << c.query << ": " << query.error().to_string();
  }
}

TEST(QueryParser, ColumnsCountCodePointsNotBytes) {
  // The error is at the closing brace: column 35, byte 38.
  auto query = parse_query("SELECT * WHERE { ?s ?p \"ééé\" . ?x }");
  // The last triple has only its subject ?x, so the closing brace is where the parser finds no
  // predicate. Each é is one code point but two bytes in UTF-8, which accounts for the difference
  // of three.
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().column, 35u);
}

TEST(QueryParser, ResolvesIrisAgainstBaseAndPrologue) {
  // The given base, then BASE declarations (relative to the base before them), then prefixes
  // declared with relative IRIs.
  EXPECT_EQ(algebra("SELECT * { <a> ?p ?o }", "http://x/dir/q"),
            "(project (?p ?o) (bgp (triple <http://x/dir/a> ?p ?o)))");
  EXPECT_EQ(algebra("BASE <../other/> PREFIX e: <ns#> SELECT * { e:a <#f> ?o }", "http://x/dir/q"),
            "(project (?o) (bgp (triple <http://x/other/ns#a> <http://x/other/#f> ?o)))");
  // The backslash in a local name only escapes the dot and is dropped, while %41 is kept as
  // written and not decoded to "A". Decoding it would give a different IRI.
  EXPECT_EQ(algebra("PREFIX e: <http://x/a%20b/> SELECT * { e:c\\.d ?p e:%41 }"),
            "(project (?p) (bgp (triple <http://x/a%20b/c.d> ?p <http://x/a%20b/%41>)))");
  EXPECT_EQ(algebra("SELECT * { <http://x/\\u00E9> ?p ?o }"),
            "(project (?p ?o) (bgp (triple <http://x/é> ?p ?o)))");
}

// Numbers keep the form in which they were written, so +3e2 retains its plus sign. Language tags
// are put in lower case (en-GB becomes en-gb), and an explicit xsd:string prints the same as a
// plain literal. The long string ends in five quotes: the last three close it and the two before
// them belong to the value, which is x""y"".
TEST(QueryParser, ReadsLiterals) {
  EXPECT_EQ(
      algebra("SELECT * { ?s ?p 1, -2.5, +3e2, 'a\\tb', \"\"\"x\"\"y\"\"\"\"\", true, \"c\"@EN-gb, "
              "\"d\"@ar--rtl, \"e\"^^<http://www.w3.org/2001/XMLSchema#string> }"),
      "(project (?s ?p) (bgp (triple ?s ?p \"1\"^^xsd:integer) (triple ?s ?p \"-2.5\"^^xsd:decimal) "
      "(triple ?s ?p \"+3e2\"^^xsd:double) (triple ?s ?p \"a\\tb\") (triple ?s ?p \"x\\\"\\\"y\\\"\\\"\") "
      "(triple ?s ?p \"true\"^^xsd:boolean) (triple ?s ?p \"c\"@en-gb) (triple ?s ?p \"d\"@ar--rtl) "
      "(triple ?s ?p \"e\")))");
}

TEST(QueryParser, KeywordsIgnoreCaseButAIsLowerCaseOnly) {
  EXPECT_EQ(algebra("select * where { ?s a ?o filter(?o) }"),
            "(project (?s ?o) (filter ?o (bgp (triple ?s rdf:type ?o))))");
  // Variables, prefixes and the rest of the text are as in an accepted query, so the capital A is
  // the only thing that can cause the error.
  EXPECT_NE(algebra("SELECT * { ?s A ?o }").find("ERROR"), std::string::npos);
}

// RDF triples have no literal subjects, but the parser lets a pattern use one. The version is
// given here as a short string in single quotes; the refusal table covers the long form.
TEST(QueryParser, AcceptsLiteralSubjectsAndVersion) {
  EXPECT_EQ(algebra("VERSION '1.2' SELECT * { 'x' ?p ?o }"),
            "(project (?p ?o) (bgp (triple \"x\" ?p ?o)))");
}

// A FILTER does not end a basic graph pattern: the triples on either side of it land in one bgp,
// with the filter around the whole, so _:a may occur in both. The branches of a UNION are separate
// patterns, and sharing the label between them is refused.
TEST(QueryParser, BlankNodeLabelsMayRepeatAcrossFiltersButNotBasicGraphPatterns) {
  EXPECT_EQ(algebra("SELECT * { _:a ?p ?o FILTER(true) _:a ?q ?r }"),
            "(project (?p ?o ?q ?r) (filter \"true\"^^xsd:boolean (bgp (triple _:a ?p ?o) (triple _:a "
            "?q ?r))))");
  EXPECT_NE(algebra("SELECT * { { _:a ?p ?o } UNION { _:a ?q ?r } }").find("two basic graph"),
            std::string::npos);
  // A CONSTRUCT template has its own blank nodes.
  EXPECT_TRUE(parse_query("CONSTRUCT { _:a ?p ?o } WHERE { _:a ?p ?o }"));
}

// A parser or tree walk that recurses once per level could run out of stack on such input, which
// would kill the process instead of reporting an error. The limit has to stop the parse before
// that.
TEST(QueryParser, DeepInputIsASyntaxErrorNotACrash) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::size_t n = 100000;
  // The first eight texts nest brackets or prefix operators. The others are flat chains of
  // operators, UNION, OPTIONAL or path steps, which need a limit of their own kind even though
  // nothing in the text is nested.
  const std::string texts[] = {
      "SELECT * { FILTER(" + repeat("(", n) + "1" + repeat(")", n) + ") }",
      "SELECT * { FILTER(" + repeat("!", n) + "true) }",
      "SELECT * " + repeat("{", n) + repeat("}", n),
      "SELECT * { ?s " + repeat("(", n) + "<p>" + repeat(")", n) + " ?o }",
      "SELECT * { ?s <p> " + repeat("(", n) + repeat(")", n) + " }",
      "SELECT * { ?s <p> " + repeat("[ <p> ", n) + repeat("]", n) + " }",
      "SELECT * { ?s <p> " + repeat("<<( <a> <b> ", n) + "1" + repeat(" )>>", n) + " }",
      "SELECT * { ?s <p> " + repeat("<< <a> <b> ", n) + "1" + repeat(" >>", n) + " }",
      "SELECT * { FILTER(1" + repeat(" + 1", n) + ") }",
      "SELECT * { FILTER(true" + repeat(" && true", n) + ") }",
      "SELECT * { {}" + repeat(" UNION {}", n) + " }",
      "SELECT * { " + repeat("OPTIONAL {} ", n) + " }",
      "SELECT * { ?s <p>" + repeat("/<p>", n) + " ?o }",
  };
  for (const std::string& text : texts) {
    // The base is needed because <p>, <a> and <b> are relative; without one they would be refused
    // for that reason and the limit would not be reached.
    auto query = parse_query(text, "http://x/");
    // Only the first 40 characters are shown, as the texts run to hundreds of thousands.
    ASSERT_FALSE(query) << text.substr(0, 40);
    // "more than" ties the refusal to a limit; any other syntax error would fail here.
    EXPECT_NE(query.error().message.find("more than"), std::string::npos) << query.error().message;
  }
  // Within the limits the same shapes parse, and the trees they build can be printed.
  for (const std::string& text :
       {"SELECT * { FILTER(" + repeat("(", 100) + "1" + repeat(")", 100) + ") }",
        "SELECT * { {}" + repeat(" UNION {}", 1000) + " }",
        "SELECT * { FILTER(true" + repeat(" && true", 1000) + ") }",
        "SELECT * { ?s <p>" + repeat("/<p>", 1000) + " ?o }"}) {
    // Chains of 1000 must pass where 100000 are refused, so lowering a limit below these sizes
    // breaks this part of the test.
    auto query = parse_query(text, "http://x/");
    ASSERT_TRUE(query) << query.error().to_string();
    EXPECT_FALSE(to_sse(*query).empty());
  }
}

TEST(QueryParser, RefusesInvalidUtf8AndBadBase) {
  // The byte 0xFF cannot occur in UTF-8, even inside a string literal.
  EXPECT_FALSE(parse_query("SELECT * { ?s ?p \"\xff\" }"));
  // The query contains no IRI to resolve, so the base has to be checked for its own sake and not
  // only when it is first used.
  auto query = parse_query("SELECT * {}", "not an absolute iri");
  ASSERT_FALSE(query);
  EXPECT_NE(query.error().message.find("base IRI"), std::string::npos);
}

}  // namespace
}  // namespace quarn::sparql
