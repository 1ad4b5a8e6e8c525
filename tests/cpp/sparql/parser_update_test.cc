// The update parser: the seven operation kinds, with ADD, COPY, MOVE, WITH and DELETE WHERE
// rewritten, and the rules on data blocks.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "sparql/algebra/printer.h"
#include "sparql/parser/parse.h"
#include "sse_helpers.h"

namespace quarn::sparql {
namespace {

// Each row pairs a request with the exact text its algebra prints as. The unnamed namespace
// matters: translate_test.cc has a Golden with a different member in the same enclosing namespace,
// and without internal linkage the two definitions would clash in one program.
struct Golden {
  // Also the source of the test's name, so it must stay distinct from the other rows once
  // everything but letters and digits has turned into underscores.
  const char* name;
  const char* update;  // PREFIX : <http://e/> is prepended
  const char* algebra;
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const Golden& c, std::ostream* out) { *out << c.name; }

// ADD only inserts, COPY drops the target first, and MOVE also drops the source at the end, so the
// row with all three prints 1 + 2 + 3 operations and the final copy of :a onto itself adds none. A
// modify prints its delete and insert lists even when they are empty, and starts with a dataset
// only where WITH or USING sets one. Adjacent literals join without a separator, so a space at the
// end of a piece is part of the expected text.
const Golden GOLDENS[] = {
    {"insert data keeps written labels and ground triple terms",
     "INSERT DATA { :s :p \"o\" . GRAPH :g { _:b :p <<( :a :b :c )>> } }",
     "(update (insert-data (quad default :s :p \"o\") (quad :g _:b :p <<( :a :b :c )>>)))"},
    {"operations in order, prologue between them",
     "DELETE DATA { :s :p 1 } ; PREFIX : <http://f/> INSERT DATA { :s :q 2 }",
     "(update (delete-data (quad default :s :p \"1\"^^xsd:integer)) (insert-data (quad default "
     "<http://f/s> <http://f/q> \"2\"^^xsd:integer)))"},
    {"delete where matches its own templates",
     "DELETE WHERE { ?s :p ?o . GRAPH :g { ?s :q ?o } }",
     "(update (modify (delete (quad default ?s :p ?o) (quad :g ?s :q ?o)) (insert) (join (bgp "
     "(triple ?s :p ?o)) (graph :g (bgp (triple ?s :q ?o))))))"},
    {"with names the template graph and the default graph of the pattern",
     "WITH :g DELETE { ?s :p ?o } INSERT { ?s :q ?o . GRAPH :h { ?s :r ?o } } WHERE { ?s :p ?o }",
     "(update (modify (dataset (:g) all) (delete (quad :g ?s :p ?o)) (insert (quad :g ?s :q ?o) "
     "(quad :h ?s :r ?o)) (bgp (triple ?s :p ?o))))"},
    {"using replaces the graph of with",
     "WITH :g INSERT { ?s :q ?o } USING :a USING NAMED :b WHERE { ?s :p ?o }",
     "(update (modify (dataset (:a) (:b)) (delete) (insert (quad :g ?s :q ?o)) (bgp (triple ?s :p "
     "?o))))"},
    {"add copy and move become drop and insert where; onto itself nothing",
     "ADD :a TO :b ; COPY DEFAULT TO :b ; MOVE SILENT :a TO DEFAULT ; COPY :a TO GRAPH :a",
     "(update (modify (delete) (insert (quad :b ?s ?p ?o)) (graph :a (bgp (triple ?s ?p ?o)))) "
     "(drop silent :b) (modify (delete) (insert (quad :b ?s ?p ?o)) (bgp (triple ?s ?p ?o))) (drop "
     "silent default) (modify (delete) (insert (quad default ?s ?p ?o)) (graph :a (bgp (triple ?s "
     "?p ?o)))) (drop silent :a))"},
    {"graph management",
     "LOAD SILENT :src INTO GRAPH :g ; CLEAR ALL ; DROP NAMED ; CREATE GRAPH :g ; CLEAR DEFAULT ; "
     "DROP SILENT GRAPH :g ;",
     "(update (load silent :src :g) (clear all) (drop named) (create :g) (clear default) (drop "
     "silent :g))"},
    {"keywords written against the next word end where the keyword ends",
     "INSERTDATA { :s :p 1 } ; DELETEWHERE { ?s :p ?o } ; CLEARSILENT ALL",
     "(update (insert-data (quad default :s :p \"1\"^^xsd:integer)) (modify (delete (quad default "
     "?s :p ?o)) (insert) (bgp (triple ?s :p ?o))) (clear silent all))"},
    {"an empty request", "", "(update)"},
};

class UpdateTranslation : public ::testing::TestWithParam<Golden> {};

TEST_P(UpdateTranslation, MatchesGolden) {
  const Golden& g = GetParam();
  auto update = parse_update(std::string("PREFIX : <http://e/> ") + g.update);
  // Must stop the test on failure, because dereferencing update without a value is undefined
  // behaviour.
  ASSERT_TRUE(update) << update.error().to_string();
  EXPECT_EQ(testing::shorten(to_sse(*update)), g.algebra);
}

INSTANTIATE_TEST_SUITE_P(Goldens, UpdateTranslation, ::testing::ValuesIn(GOLDENS),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // refuses duplicate names; "graph management" becomes graph_management.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(UpdateParser, RefusesWhatUpdatesForbid) {
  // Each request is paired with a fragment its error message must contain, so the rest of the
  // wording may change. No prefix is prepended here, hence the full IRIs. Blank nodes are refused
  // wherever something is deleted, written as a label or as [], and a literal subject is refused
  // inside a triple term too.
  const std::pair<const char*, const char*> cases[] = {
      {"INSERT DATA { ?s <http://e/p> 1 }", "variables"},
      {"DELETE DATA { _:b <http://e/p> 1 }", "blank nodes"},
      {"DELETE DATA { [] <http://e/p> 1 }", "blank nodes"},
      {"DELETE WHERE { _:b <http://e/p> ?o }", "blank nodes"},
      {"DELETE { ?s <http://e/p> [] } WHERE { ?s ?p ?o }", "blank nodes"},
      {"INSERT DATA { _:b <http://e/p> 1 } ; INSERT DATA { _:b <http://e/p> 2 }", "two data operations"},
      {"INSERT DATA { \"lit\" <http://e/p> 1 }", "subject"},
      {"INSERT DATA { <http://e/s> <http://e/p> <<( \"x\" <http://e/p> 1 )>> }", "subject"},
      {"INSERT DATA { <http://e/s> <http://e/p> 1 <http://e/s> <http://e/p> 2 }", "\".\""},
      {"CLEAR GRAPH", "IRI"},
      {"INSERT DATA { <http://e/s> <http://e/p> 1 } INSERT DATA { <http://e/s> <http://e/p> 1 }", "\";\""},
  };
  for (const auto& [text, part] : cases) {
    auto update = parse_update(text);
    // An accepted request ends the test at once, since reading error() from a result that holds a
    // value is undefined behaviour. A wrong message only records a failure, and the remaining
    // cases still run.
    ASSERT_FALSE(update) << text;
    EXPECT_NE(update.error().message.find(part), std::string::npos)
        << text << ": " << update.error().to_string();
  }
}

// The second operation reuses _:b in an INSERT template and must still parse: the ban on sharing a
// label concerns two data operations, not a data operation and a template.
TEST(UpdateParser, BlankNodeLabelsWithinOneDataOperationAreOneNode) {
  auto update = parse_update(
      "INSERT DATA { _:b <http://e/p> 1 . GRAPH <http://e/g> { _:b <http://e/p> 2 } } ; "
      "INSERT { _:b <http://e/p> ?o } WHERE { ?s <http://e/p> ?o }");
  ASSERT_TRUE(update) << update.error().to_string();
  const auto& data = std::get<InsertDataOperation>(update->operations[0]);
  // The label is kept as written, and entering the GRAPH block does not start a new scope for it.
  EXPECT_EQ(data.quads[0].subject, rdf::Term::blank_node("b"));
  EXPECT_EQ(data.quads[1].subject, rdf::Term::blank_node("b"));
}

// Anonymous blank nodes of INSERT DATA are stored as labelled, so their generated labels must
// differ from request to request and be valid labels in N-Triples.
TEST(UpdateParser, AnonymousDataBlankNodesGetFreshLabels) {
  // Collects labels over all requests, so a repeat between two parses shows up as well as one
  // within a single parse.
  std::set<std::string> labels;
  for (int i = 0; i < 50; ++i) {
    // Yields two quads with different blank subjects: the outer [] and the bracketed node that is
    // the object of the first quad.
    auto update = parse_update("INSERT DATA { [] <http://e/p> [ <http://e/q> 1 ] }");
    ASSERT_TRUE(update) << update.error().to_string();
    for (const rdf::Quad& q : std::get<InsertDataOperation>(update->operations[0]).quads) {
      ASSERT_TRUE(q.subject.is_blank_node());
      const std::string& label = q.subject.value();
      // Together with the hexadecimal check on every character, this means the label starts with a
      // letter from a to f, not a digit.
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(label[0]))) << label;
      for (char c : label) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << label;
      labels.insert(label);
    }
  }
  // 50 requests with 2 anonymous nodes each; any label generated twice would leave the set
  // smaller.
  EXPECT_EQ(labels.size(), 100u);
}

// Reusing _:a in a second WHERE is accepted, unlike reusing a label in a second data operation.
// Only the success of the parse is checked.
TEST(UpdateParser, PatternBlankNodeLabelsAreScopedPerOperation) {
  EXPECT_TRUE(parse_update(
      "INSERT { <http://e/s> <http://e/p> ?o } WHERE { _:a <http://e/p> ?o } ; "
      "INSERT { <http://e/s> <http://e/p> ?o } WHERE { _:a <http://e/q> ?o }"));
}

// The operation carries its own table, which must cover the WHERE pattern and both templates.
TEST(UpdateParser, DeleteInsertHasAVariableTable) {
  auto update = parse_update("DELETE { ?s <http://e/p> ?o } INSERT { ?s <http://e/q> ?n } WHERE { ?s <http://e/p> ?o }");
  ASSERT_TRUE(update) << update.error().to_string();
  const auto& op = std::get<DeleteInsertOperation>(update->operations[0]);
  EXPECT_TRUE(op.variables.find("s"));
  EXPECT_TRUE(op.variables.find("o"));
  EXPECT_TRUE(op.variables.find("n"));  // only in a template: always unbound
}

}  // namespace
}  // namespace quarn::sparql
