// The N3 reader: statements that are RDF become quads (formulae name graphs), and the first
// term in a position RDF does not allow fails the parse with the fixed message for it.
#include <gtest/gtest.h>

#include "io/quad_parser.h"
#include "io/rdf_input.h"
#include "parse_helpers.h"
#include "rdf/ntriples.h"

namespace quarn::io {
namespace {

using Parsed = testing::Drained;

// Runs N3 text through the parser with default options and checks the drained quads and error.
// Statements that fit RDF come out as quads, with a formula turned into a blank node that names
// the graph of its statements. Terms RDF does not allow end the parse with a bare message, while
// broken or too deeply nested text gives a syntax error. One test goes through RdfReader instead,
// to see that formula links survive the renaming of blank nodes.
Parsed parse(std::string text) {
  return testing::drain(*make_n3_parser(memory_input(std::move(text)), ParserOptions{}));
}

constexpr const char* PREFIXES = "@prefix : <http://e/> . @prefix log: <http://www.w3.org/2000/10/swap/log#> .\n";

TEST(N3Parser, StatementsOutsideRdfFailWithTheFixedMessages) {
  struct Case {
    const char* statement;
    const char* message;
  };
  // The message names the position a term takes in the resulting triple, not where it is written.
  // A list member is the object of a triple, so ?x in ( :a ?x ) is reported as an object, and "is
  // :p of ?o" swaps the ends, making ?o a subject.
  const Case cases[] = {
      {"\"lit\" ?p :o .", "literals are not allowed in regular RDF subjects"},
      {"<<( :a :b :c )>> :p :o .", "triple terms are not allowed in regular RDF subjects"},
      {"?s :p :o .", "variables are not allowed in regular RDF subjects"},
      {":s _:b :o .", "blank nodes are not allowed in regular RDF predicates"},
      {":s [] :o .", "blank nodes are not allowed in regular RDF predicates"},
      {":s \"p\" :o .", "literals are not allowed in regular RDF predicates"},
      {":s <<( :a :b :c )>> :o .", "quoted triples are not allowed in regular RDF predicates"},
      {":s ?p :o .", "variables are not allowed in regular RDF predicates"},
      {":s :p ?o .", "variables are not allowed in regular RDF objects"},
      {"{ ?x :p :o } => { ?x :q :o } .", "variables are not allowed in regular RDF subjects"},
      {":s :p ( :a ?x ) .", "variables are not allowed in regular RDF objects"},
      {":s is :p of ?o .", "variables are not allowed in regular RDF subjects"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(std::string(PREFIXES) + c.statement);
    ASSERT_TRUE(p.error) << c.statement;
    // This kind renders as the message alone, without a position, unlike the syntax errors further
    // down.
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::Message) << c.statement;
    EXPECT_EQ(p.error->to_string(), c.message) << c.statement;
  }
}

TEST(N3Parser, RdfStatementsBecomeQuads) {
  // Ten quads come out: three from the first line, two formula statements plus the rule linking
  // them, three from the path line, and one for the empty formula. The indexes below rely on this
  // order, with a formula's statements ahead of the statement that uses it.
  Parsed p = parse(std::string(PREFIXES) +
                   ":s :p <<( :a :b \"c\"@en )>> ; = :t ; is :q of :u .\n"
                   "{ :a :b :c } => { :d :e :f } .\n"
                   ":x!:p^:q :r 1.5 .\n"
                   ":k :v {} .\n");
  ASSERT_FALSE(p.error) << p.error->to_string();
  std::vector<std::string> lines;
  for (const auto& q : p.quads) lines.push_back(rdf::to_nquads(q));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "<http://e/s> <http://e/p> <<( <http://e/a> <http://e/b> \"c\"@en )>> .");
  EXPECT_EQ(lines[1], "<http://e/s> <http://www.w3.org/2002/07/owl#sameAs> <http://e/t> .");
  // "is :q of :u" reverses the statement, so u becomes the subject.
  EXPECT_EQ(lines[2], "<http://e/u> <http://e/q> <http://e/s> .");
  // The two formulae name the graphs of their statements; the rule links them.
  ASSERT_TRUE(p.quads[3].graph_name && p.quads[3].graph_name->is_blank_node());
  ASSERT_TRUE(p.quads[4].graph_name && p.quads[4].graph_name->is_blank_node());
  EXPECT_EQ(p.quads[5].subject, *p.quads[3].graph_name);
  EXPECT_EQ(p.quads[5].predicate.value(), "http://www.w3.org/2000/10/swap/log#implies");
  EXPECT_EQ(p.quads[5].object, *p.quads[4].graph_name);
  // The rule is written outside both formulae and so belongs to the default graph.
  EXPECT_FALSE(p.quads[5].graph_name);
  // :x!:p^:q is the node n2 with :x :p n1 and n2 :q n1.
  EXPECT_EQ(p.quads[6].subject.value(), "http://e/x");
  // Sharing the object n1 shows that ^ walks the predicate backwards, from object to subject.
  EXPECT_EQ(p.quads[7].object, p.quads[6].object);
  EXPECT_EQ(p.quads[8].subject, p.quads[7].subject);
  EXPECT_EQ(p.quads[8].object, rdf::Term::typed_literal("1.5", "http://www.w3.org/2001/XMLSchema#decimal"));
  // An empty formula has no statement that could carry a graph name, so it becomes the boolean
  // literal true.
  EXPECT_EQ(p.quads.back().object, rdf::Term::typed_literal("true", "http://www.w3.org/2001/XMLSchema#boolean"));
}

TEST(N3Parser, QuantifiersScopeTheirNames) {
  // An existential is a fresh blank node (one per formula that declares it); a universal is a
  // variable, which no RDF statement may keep.
  Parsed some = parse(std::string(PREFIXES) + "@forSome :x . :x :p :o . { @forSome :x . :x :p :o } :q :r .");
  // The name :x is declared once outside and once inside the formula, so the two subjects must be
  // different nodes. The third quad has the formula's own node as its subject.
  ASSERT_FALSE(some.error) << some.error->to_string();
  ASSERT_EQ(some.quads.size(), 3u);
  EXPECT_TRUE(some.quads[0].subject.is_blank_node());
  EXPECT_TRUE(some.quads[1].subject.is_blank_node());
  EXPECT_NE(some.quads[0].subject, some.quads[1].subject);
  EXPECT_EQ(some.quads[1].graph_name, some.quads[2].subject);

  // The declaration makes :x a variable although it is written like an IRI, so it fails as ?x
  // would.
  Parsed all = parse(std::string(PREFIXES) + "@forAll :x . :s :p :x .");
  ASSERT_TRUE(all.error);
  EXPECT_EQ(all.error->to_string(), "variables are not allowed in regular RDF objects");
}

TEST(N3Parser, FormulaGraphsKeepTheirLinkWhenTheReaderRenamesBlankNodes) {
  // Graph names and ordinary terms must be renamed alike. If just one of them got a new label, the
  // rule would point at nodes that name no graph.
  RdfReader reader(RdfFormat::N3, std::nullopt, true,
                   memory_input(std::string(PREFIXES) + "{ :a :b :c } => { :d :e :f } ."));
  std::vector<rdf::Quad> quads;
  for (;;) {
    auto q = reader.next_quad();
    ASSERT_TRUE(q) << q.error().to_string();
    // Success with an empty optional marks the end of input; a failure is carried by the outer
    // result.
    if (!*q) break;
    quads.push_back(std::move(**q));
  }
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[2].subject, *quads[0].graph_name);
  EXPECT_EQ(quads[2].object, *quads[1].graph_name);
  EXPECT_NE(quads[0].graph_name, quads[1].graph_name);
}

TEST(N3Parser, StartsWithAnEmptyPrefixTable) {
  // PREFIXES is left out on purpose. The name :a fills columns 1 and 2, and the range ends at the
  // column after it.
  Parsed p = parse(":a :b :c .");
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->kind, RdfParseError::Kind::TextSyntax);
  EXPECT_EQ(p.error->to_string(), "Parser error at line 1 between columns 1 and 3: undefined prefix ':'");
}

TEST(N3Parser, LongPathsAreNotNesting) {
  std::string path;
  // Each step adds one triple and the outer statement one more, giving 10,001. Steps follow one
  // another, so they must not count towards the nesting limit.
  for (int i = 0; i < 10000; ++i) path += "!:p";
  Parsed p = parse(std::string(PREFIXES) + ":s :q :a" + path + " .");
  ASSERT_FALSE(p.error) << p.error->to_string();
  EXPECT_EQ(p.quads.size(), 10001u);
}

TEST(N3Parser, HostileNestingEndsWithACleanError) {
  // None of the brackets is closed, so the depth limit has to stop the parser before it reaches
  // the end of the text and reports that instead.
  const std::pair<const char*, std::string> cases[] = {
      {"formulae", std::string(100000, '{')},
      {"collections", ":s :p " + std::string(100000, '(')},
      {"property lists", ":s :p " + [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "[ :p ";
         return s;
       }()},
  };
  for (const auto& [name, body] : cases) {
    Parsed p = parse(std::string(PREFIXES) + body);
    ASSERT_TRUE(p.error) << name;
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::TextSyntax) << name;
    EXPECT_NE(p.error->message.find("nests too deeply"), std::string::npos) << name << ": " << p.error->message;
  }
}

}  // namespace
}  // namespace quarn::io
