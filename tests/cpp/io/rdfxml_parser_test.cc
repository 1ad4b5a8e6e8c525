// The RDF/XML reader through the parser interface: what the conformance suites do not cover
// (error texts, no base, reads in small steps) and hostile XML.
#include <gtest/gtest.h>

#include <cstring>

#include "io/quad_parser.h"
#include "io/rdf_input.h"
#include "parse_helpers.h"
#include "rdf/ntriples.h"

namespace quarn::io {
namespace {

constexpr const char* RDF_OPEN =
    R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="http://example.org/">)";

// What one run of the reader produced. Quads read before an error stay in the list, so a test can
// check both what came out and how the run ended.
struct Parsed {
  std::vector<std::string> quads;
  std::optional<RdfParseError> error;
};

// Runs the reader over the input to its end or first error and turns each quad into its N-Quads
// line, so that tests compare plain text. Without a base the option stays unset, which is how
// relative IRIs become errors. A base that is given has to be one BaseIri::parse accepts.
Parsed parse(RdfInput input, std::optional<std::string> base) {
  ParserOptions options;
  if (base) options.base = *rdf::BaseIri::parse(*base);
  testing::Drained drained = testing::drain(*make_rdfxml_parser(std::move(input), options));
  Parsed out{{}, std::move(drained.error)};
  for (const rdf::Quad& q : drained.quads) {
    // RDF/XML has no syntax for named graphs, so each test that goes through this helper also
    // checks that its quads sit in the default graph.
    EXPECT_FALSE(q.graph_name.has_value());
    out.quads.push_back(rdf::to_nquads(q));
  }
  return out;
}

// Reads from memory, with a base unless the caller passes std::nullopt. Tests that need their own
// byte source call the other overload.
Parsed parse(std::string text, std::optional<std::string> base = "http://example.org/doc") {
  return parse(memory_input(std::move(text)), std::move(base));
}

// With three bytes per read, the six bytes of the reference &#xE9; always span at least two reads,
// as do the longer tags and attribute values. The reader has to join the pieces before it makes a
// literal of them.
TEST(RdfXmlParser, ReadsInSmallStepsWithTriplesInTheDefaultGraph) {
  std::string doc = std::string(RDF_OPEN) +
                    R"(<rdf:Description rdf:about="#a" xml:lang="EN-gb"><ex:p>caf&#xE9;</ex:p>)"
                    R"(<ex:q rdf:parseType="Literal"><b xmlns="http://www.w3.org/1999/xhtml" z="1" a="&lt;">x</b></ex:q>)"
                    R"(</rdf:Description></rdf:RDF>)";
  Parsed p = parse(std::make_unique<testing::TrickleSource>(doc, 3), "http://example.org/doc");
  // The streamed text is evaluated only when the assertion fails, so p.error is dereferenced only
  // when it holds a value.
  ASSERT_FALSE(p.error) << p.error->to_string();
  // The language comes from the enclosing node element and is lowercased, EN-gb to en-gb. The XML
  // literal takes no language; its attributes come out sorted, a before z although z is written
  // first, and &lt; stays escaped. The unused rdf and ex namespaces are not copied onto the b
  // element.
  std::vector<std::string> expected = {
      "<http://example.org/doc#a> <http://example.org/p> \"caf\xC3\xA9\"@en-gb .",
      "<http://example.org/doc#a> <http://example.org/q> "
      "\"<b xmlns=\\\"http://www.w3.org/1999/xhtml\\\" a=\\\"&lt;\\\" z=\\\"1\\\">x</b>\""
      "^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral> .",
  };
  EXPECT_EQ(p.quads, expected);
}

// The cases look for a part of the message, since most of the texts go on after it or start with a
// position. Bad IRIs, bad language tags and XML that is not well formed all have to arrive as the
// same error kind.
TEST(RdfXmlParser, ErrorTexts) {
  struct Case {
    std::string body;
    std::optional<std::string> base;
    std::string shown;
  };
  // The one full position works out as follows: the root tag takes 96 characters, the Description
  // tag 17 and the ex:p tag 18, which makes 131. The blank is column 132 and the closing tag
  // starts at column 133, so the error is placed at the end tag. White space alone already makes
  // the element count as not empty.
  const Case cases[] = {
      {R"(<rdf:Description rdf:about="http://ex ample/"/>)", "http://example.org/doc",
       "error while parsing IRI 'http://ex ample/': "},
      {R"(<rdf:Description rdf:about="#a"/>)", std::nullopt, "error while parsing IRI '#a': "},
      {R"(<rdf:Description rdf:about="http://e/a"><ex:p xml:lang="a_b">x</ex:p></rdf:Description>)",
       "http://example.org/doc", "error while parsing language tag 'a_b': "},
      {R"(<rdf:Description rdf:ID="a"/><rdf:Description rdf:ID="a"/>)", "http://example.org/doc",
       "rdf:ID \"a\" is used twice"},
      {R"(<rdf:Description rdf:nodeID="1a"/>)", "http://example.org/doc", "rdf:nodeID \"1a\" is not an XML name"},
      {R"(<rdf:Description rdf:about="http://e/a"><ex:p rdf:annotationNodeID="1b" rdf:resource="http://e/o"/>)"
       R"(</rdf:Description>)",
       "http://example.org/doc", "rdf:annotationNodeID \"1b\" is not an XML name"},
      {R"(<rdf:Description rdf:about="http://e/a"><ex:p rdf:resource="http://e/o" rdf:nodeID="n"/>)"
       R"(</rdf:Description>)",
       "http://example.org/doc", "rdf:resource and rdf:nodeID exclude each other"},
      {R"(<rdf:Description><ex:p rdf:resource="http://e/o">text</ex:p></rdf:Description>)",
       "http://example.org/doc", "must be empty"},
      {R"(<rdf:Description><ex:p ex:attr="v"> </ex:p></rdf:Description>)", "http://example.org/doc",
       "Parser error at line 1 column 133: a property element with rdf:resource, rdf:nodeID or "
       "property attributes must be empty"},
      {R"(<rdf:li/>)", "http://example.org/doc", "is not allowed as a node element"},
      {R"(<rdf:Description><ex:p rdf:datatype="http://www.w3.org/1999/02/22-rdf-syntax-ns#langString">x</ex:p>)"
       R"(</rdf:Description>)",
       "http://example.org/doc", "needs a language tag"},
      {R"(<rdf:Description><ex:p></rdf:Description>)", "http://example.org/doc", "XML error at line 1 column"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(std::string(RDF_OPEN) + c.body + "</rdf:RDF>", c.base);
    ASSERT_TRUE(p.error) << c.body;
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::RdfXmlSyntax) << c.body;
    EXPECT_NE(p.error->to_string().find(c.shown), std::string::npos) << c.body << " -> " << p.error->to_string();
  }
}

// Builds its own root tag, because this test needs the its namespace and rdf:version 1.2, which
// RDF_OPEN does not have.
TEST(RdfXmlParser, TripleTermsAnnotationsAndDirections) {
  std::string doc = std::string(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")") +
                    R"( xmlns:ex="http://example.org/" xmlns:its="http://www.w3.org/2005/11/its" rdf:version="1.2">)"
                    R"(<rdf:Description rdf:about="http://e/s" xml:lang="ar" its:dir="rtl">)"
                    R"(<ex:says rdf:annotationNodeID="r1">x</ex:says>)"
                    R"(<ex:quotes rdf:parseType="Triple"><rdf:Description rdf:about="http://e/a">)"
                    R"(<ex:p rdf:resource="http://e/b"/></rdf:Description></ex:quotes>)"
                    R"(</rdf:Description></rdf:RDF>)";
  Parsed p = parse(doc);
  ASSERT_FALSE(p.error) << p.error->to_string();
  // Language and direction are both inherited from the node element, giving ar--rtl. The
  // annotation adds a reifies quad right after the triple it names. The triple inside parseType
  // Triple appears only as an object and gets no line of its own, so it is quoted without being
  // asserted.
  std::vector<std::string> expected = {
      "<http://e/s> <http://example.org/says> \"x\"@ar--rtl .",
      "_:r1 <http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies> "
      "<<( <http://e/s> <http://example.org/says> \"x\"@ar--rtl )>> .",
      "<http://e/s> <http://example.org/quotes> <<( <http://e/a> <http://example.org/p> <http://e/b> )>> .",
  };
  EXPECT_EQ(p.quads, expected);
}

TEST(RdfXmlParser, HostileInputEndsWithACleanError) {
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE rdf:RDF [<!ENTITY l0 "ha">)";
  // Each entity refers ten times to the one before it. Fully expanded, l1 would be 10 copies of
  // "ha" and l20 10^20 copies, so the reader has to stop during expansion.
  for (int i = 1; i <= 20; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += std::string("]>") + RDF_OPEN + R"(<rdf:Description rdf:about="http://e/s"><ex:p>&l20;</ex:p>)" +
            "</rdf:Description></rdf:RDF>";
  std::string deep = RDF_OPEN;
  // Each round opens two elements, so 50,000 rounds nest 100,000 deep. The tags are all closed
  // again, which leaves the depth as the only thing to refuse.
  for (int i = 0; i < 50000; ++i) deep += "<rdf:Description><ex:p>";
  for (int i = 0; i < 50000; ++i) deep += "</ex:p></rdf:Description>";
  deep += "</rdf:RDF>";
  std::string deep_literal = std::string(RDF_OPEN) + R"(<rdf:Description><ex:p rdf:parseType="Literal">)" +
                             std::string(100000 * 3, 'x');
  // Cuts the filler off again, so that the nested elements follow directly on the opening tag of
  // the literal. They are never closed: the depth error has to come before the end of the input is
  // reached.
  deep_literal.resize(deep_literal.size() - 100000 * 3);
  for (int i = 0; i < 100000; ++i) deep_literal += "<a>";
  struct Case {
    const char* name;
    std::string text;
    const char* message_part;
  };
  const Case cases[] = {
      {"billion laughs", laughs, "XML error"},
      {"external general entity",
       std::string(R"(<?xml version="1.0"?><!DOCTYPE rdf:RDF [<!ENTITY x SYSTEM "file:///etc/passwd">]>)") + RDF_OPEN +
           R"(<rdf:Description rdf:about="http://e/s"><ex:p>&x;</ex:p></rdf:Description></rdf:RDF>)",
       "external entities are not loaded: file:///etc/passwd"},
      {"100,000 nested elements", deep, "XML elements nest deeper than 1000"},
      {"100,000 nested elements in a literal", deep_literal, "XML elements nest deeper than 1000"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    ASSERT_TRUE(p.error) << c.name;
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::RdfXmlSyntax) << c.name;
    EXPECT_NE(p.error->to_string().find(c.message_part), std::string::npos) << c.name << ": " << p.error->to_string();
    // Not even the levels accepted before the limit may leave a quad behind.
    EXPECT_TRUE(p.quads.empty()) << c.name;
  }
}

// Whatever grows with the input (a property's text, a literal, a token expat holds whole) is
// refused past 16 MiB with the text readers' error, at a line and column; what stays under the
// bound reads as usual.
TEST(RdfXmlParser, NothingReadGrowsPastTheBufferCap) {
  // One byte over the cap is enough, whatever surrounds it.
  const std::string big(MAX_BUFFER + 1, 'x');
  const std::string head = std::string(RDF_OPEN) + "\n<rdf:Description rdf:about=\"http://e/s\">\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // The documents stop right after the large piece and leave elements open. A reader that took the
  // piece in would end with an XML error, which the check on the kind would tell apart.
  const Case cases[] = {
      {"a property's text", head + "<ex:p>" + big + "</ex:p>"},
      {"an XML literal", head + R"(<ex:p rdf:parseType="Literal"><b>)" + big + "</b></ex:p>"},
      {"an attribute value", head + R"(<ex:p rdf:resource=")" + big + R"("/>)"},
      {"a comment", head + "<!-- " + big + " -->"},
      {"an element name", head + "<ex:" + big + "/>"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    ASSERT_TRUE(p.error) << c.name;
    // The kind is Io and not RdfXmlSyntax: the document may be well formed, it is only too large
    // to hold.
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::Io) << c.name;
    EXPECT_EQ(p.error->message, "Reached the buffer maximal size of 16777216") << c.name;
    ASSERT_TRUE(p.error->location) << c.name;
    EXPECT_TRUE(p.error->to_string().starts_with("Parser error at line ")) << c.name << ": " << p.error->to_string();
    EXPECT_GE(p.error->location->start.line, 2u) << c.name;
  }
  // Just under the bound.
  Parsed fits = parse(head + "<ex:p>" + std::string(MAX_BUFFER - 1024, 'y') + "</ex:p></rdf:Description></rdf:RDF>");
  EXPECT_FALSE(fits.error) << fits.error->to_string();
  // A single quad shows that the long text arrived as one literal and was not split.
  EXPECT_EQ(fits.quads.size(), 1u);
}

// Unlike the external entity above, which ends the read with an error, an external DTD that is
// merely declared is passed over. The rest of the document is read, and the property attribute
// still gives its triple.
TEST(RdfXmlParser, AnExternalDtdIsNeverLoaded) {
  Parsed p = parse(std::string(R"(<?xml version="1.0"?><!DOCTYPE rdf:RDF SYSTEM "file:///nonexistent/x.dtd">)") +
                   RDF_OPEN + R"(<rdf:Description rdf:about="http://e/s" ex:p="v"/></rdf:RDF>)");
  ASSERT_FALSE(p.error) << p.error->to_string();
  EXPECT_EQ(p.quads, std::vector<std::string>{"<http://e/s> <http://example.org/p> \"v\" ."});
}

}  // namespace
}  // namespace quarn::io
