// JSON-LD to RDF through the reader's parser interface: what the conformance suite does not
// cover (no loader, RDF 1.2 directions, blank-node labels, numbers) and hostile input.
#include <gtest/gtest.h>

#include <cctype>

#include "io/jsonld/jsonld_parser.h"
#include "io/jsonld/to_rdf.h"
#include "io/quad_parser.h"
#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "parse_helpers.h"
#include "rdf/ntriples.h"

namespace quarn::io {
namespace {

// Feeds JSON-LD text through the parser, drains it, and compares the resulting N-Quads lines and
// the final error. Quads that came out before an error are kept beside it, which is how the tests
// tell the two reading modes apart: a small document is read whole and yields nothing when it
// fails, while a large one is read item by item and has already handed out earlier quads. Padding
// nodes push a document into the second mode. The direction modes and the number format are also
// tested by calling the conversion functions directly.
struct Parsed {
  std::vector<std::string> quads;  // N-Quads lines
  std::optional<RdfParseError> error;
};

Parsed parse(std::string text, std::optional<std::string> base = std::nullopt) {
  ParserOptions options;
  // The result is dereferenced unchecked, so a test must pass a base that parses as an IRI.
  if (base) options.base = *rdf::BaseIri::parse(*base);
  // The parser is a temporary that lives until drain returns, so whatever is needed later has to
  // be in the drained result.
  testing::Drained drained = testing::drain(*make_jsonld_parser(memory_input(std::move(text)), options));
  Parsed out{{}, std::move(drained.error)};
  for (const rdf::Quad& q : drained.quads) out.quads.push_back(rdf::to_nquads(q));
  return out;
}

TEST(JsonLdParser, ContextsByReferenceFailWithoutAnyFetch) {
  // The reference appears as an absolute IRI, a file IRI, a relative one, an @import, and a
  // context scoped to the term p. Each must end in the loading error with no quads, rather than
  // being skipped and the rest converted.
  const char* documents[] = {
      R"({"@context": "https://schema.org/", "name": "x"})",
      R"({"@context": "file:///etc/passwd", "name": "x"})",
      R"({"@context": "ctx.jsonld", "name": "x"})",
      R"({"@context": {"@import": "file:///etc/passwd"}, "name": "x"})",
      R"({"@context": {"p": {"@id": "http://e/p", "@context": "http://e/ctx"}}, "p": {"q": 1}})",
  };
  for (const char* doc : documents) {
    // The base gives the relative reference ctx.jsonld something to resolve against.
    Parsed p = parse(doc, "http://example.org/doc");
    ASSERT_TRUE(p.error) << doc;
    EXPECT_EQ(p.error->kind, RdfParseError::Kind::JsonLdSyntax) << doc;
    EXPECT_NE(p.error->message.find("loading remote context failed"), std::string::npos) << p.error->message;
    EXPECT_TRUE(p.quads.empty());
  }
}

// Without an rdfDirection option (the reader's way) @direction is dropped and the language
// tag kept, as JSON-LD 1.1 does; the other modes on request.
TEST(JsonLdParser, DirectionsFollowTheRdfDirectionMode) {
  const std::string doc = R"({"@id": "http://e/s", "http://e/p": [
      {"@value": "abc", "@language": "AR-eg", "@direction": "rtl"},
      {"@value": "def", "@direction": "ltr"}]})";
  Parsed p = parse(doc);
  ASSERT_FALSE(p.error) << p.error->to_string();
  // Sorted so that the comparison does not depend on the order in which quads come out.
  std::sort(p.quads.begin(), p.quads.end());
  EXPECT_EQ(p.quads, (std::vector<std::string>{"<http://e/s> <http://e/p> \"abc\"@ar-eg .",
                                               "<http://e/s> <http://e/p> \"def\" ."}));

  struct Case {
    jsonld::RdfDirection mode;
    const char* abc;  // the object of the first value
  };
  // The language tag is lowercased in each mode, AR-eg to ar-eg. The direction is then dropped,
  // appended as --rtl, or joined to the tag in an i18n datatype as ar-eg_rtl.
  const Case cases[] = {
      {jsonld::RdfDirection::Dropped, "\"abc\"@ar-eg"},
      {jsonld::RdfDirection::DirLangString, "\"abc\"@ar-eg--rtl"},
      {jsonld::RdfDirection::I18nDatatype, "\"abc\"^^<https://www.w3.org/ns/i18n#ar-eg_rtl>"},
  };
  for (const Case& c : cases) {
    auto source = memory_input(doc);
    // Called directly because parse() above sets nothing but the base and so cannot choose a mode.
    auto quads = jsonld::jsonld_to_rdf(*source, {std::nullopt, c.mode});
    ASSERT_TRUE(quads) << quads.error().to_string();
    std::vector<std::string> objects;
    for (const rdf::Quad& q : *quads) objects.push_back(rdf::to_ntriples(q.object));
    // Sorting puts "abc" before "def" whichever suffix follows, so index 0 is the value the case
    // describes.
    std::sort(objects.begin(), objects.end());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], c.abc);
  }
}

TEST(JsonLdParser, RelativeIdsResolveAgainstTheBase) {
  // The @id resolves against the base and the @type against @vocab. The context comes last in the
  // object and still applies to the entries before it.
  Parsed p = parse(R"({"@id": "doc#me", "@type": "Person", "@context": {"@vocab": "http://schema.org/"}})",
                   "http://example.org/dir/");
  ASSERT_FALSE(p.error);
  ASSERT_EQ(p.quads.size(), 1u);
  EXPECT_EQ(p.quads[0],
            "<http://example.org/dir/doc#me> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> "
            "<http://schema.org/Person> .");
}

TEST(JsonLdParser, BlankNodeLabelsDifferBetweenDocuments) {
  const char* doc = R"({"@id": "_:a", "http://e/p": {"@id": "_:a"}})";
  Parsed first = parse(doc), second = parse(doc);
  ASSERT_EQ(first.quads.size(), 1u);
  ASSERT_EQ(second.quads.size(), 1u);
  // Within one document the label is shared; across documents it is not.
  const std::string& q = first.quads[0];
  // The subject is the text up to the first space; rebuilding the line from it proves that the
  // object carries the same label.
  std::string label = q.substr(0, q.find(' '));
  EXPECT_EQ(q, label + " <http://e/p> " + label + " .");
  EXPECT_NE(first.quads[0], second.quads[0]);
}

// Nodes enough to take a document past the size up to which it is read whole.
std::string many_nodes(std::size_t count) {
  std::string out;
  // Nodes are joined by commas with no brackets and no trailing comma, so callers add what their
  // document needs. Each node has its own subject and one property, hence exactly one quad per
  // node.
  for (std::size_t i = 0; i < count; ++i)
    out += std::string(i ? "," : "") + R"({"@id": "http://e/s)" + std::to_string(i) + R"(", "http://e/p": "x"})";
  return out;
}
// This must stay above the size up to which a document is read whole. If that size grows past it,
// the tests expecting LARGE quads before an error fail, and the large runs below no longer
// exercise reading by item.
constexpr std::size_t LARGE = 30000;  // about 1.4 MB of nodes

// Read whole (small) or item by item (large, after padding nodes), a document gives the same
// quads: nodes split over items merge, blank nodes keep one label, a top-level @graph takes its
// context, and a graph named before @graph stays a named graph.
TEST(JsonLdParser, ItemsReadOneByOneGiveTheDocumentsQuads) {
  struct Case {
    const char* name;
    const char* text;  // PAD marks where the padding nodes go
    std::vector<std::string> quads;  // sorted, blank nodes as _:b, padding left out
  };
  const Case cases[] = {
      {"a node split over items", R"([PAD {"@id": "http://e/s", "http://e/p": 1}, {"@id": "http://e/s", "http://e/p": 2}])",
       {"<http://e/s> <http://e/p> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> .",
        "<http://e/s> <http://e/p> \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> ."}},
      {"a blank node shared by items",
       R"([{"@id": "_:a", "http://e/p": {"@id": "http://e/o"}}, PAD {"@id": "http://e/s", "http://e/q": {"@id": "_:a"}}])",
       {"<http://e/s> <http://e/q> _:b .", "_:b <http://e/p> <http://e/o> ."}},
      {"a top-level graph under its context",
       R"({"@context": {"@vocab": "http://e/"}, "@graph": [PAD {"@id": "http://e/s", "p": "x"}, {"@id": "http://e/t", "p": "y"}]})",
       {"<http://e/s> <http://e/p> \"x\" .", "<http://e/t> <http://e/p> \"y\" ."}},
      {"a named graph", R"({"@id": "http://e/g", "@graph": [PAD {"@id": "http://e/s", "http://e/p": "x"}]})",
       {"<http://e/s> <http://e/p> \"x\" <http://e/g> ."}},
  };
  // Both runs share one expected list, so the two modes are held to the same output.
  for (bool large : {false, true}) {
    for (const Case& c : cases) {
      std::string text = c.text;
      // PAD stands before another node, so the padding brings its own trailing comma, and removing
      // the marker also leaves valid JSON. Each case text must contain PAD, or replace would throw
      // on npos.
      text.replace(text.find("PAD"), 3, large ? many_nodes(LARGE) + "," : "");
      Parsed p = parse(text);
      ASSERT_FALSE(p.error) << c.name << ": " << p.error->to_string();
      std::vector<std::string> quads;
      for (auto& q : p.quads) {
        if (q.starts_with("<http://e/s") && q.find("> <http://e/p> \"x\"") != std::string::npos &&
            std::isdigit(static_cast<unsigned char>(q[11])))
          continue;  // padding
        // Generated labels change from document to document, so each is cut out up to the next
        // space and replaced by a fixed one. The loop ends because "_:b" does not contain "_:j".
        std::size_t at;
        while ((at = q.find("_:j")) != std::string::npos) q.replace(at, q.find(' ', at) - at, "_:b");
        quads.push_back(q);
      }
      std::sort(quads.begin(), quads.end());
      EXPECT_EQ(quads, c.quads) << c.name << (large ? " (large)" : " (small)");
    }
  }
}

TEST(JsonLdParser, EntriesAfterAGraphCountInASmallDocumentAndAreRefusedInALargeOne) {
  Parsed small = parse(R"({"@graph": [{"@id": "http://e/s", "p": "x"}], "@id": "http://e/g",)"
                       R"( "@context": {"@vocab": "http://e/"}})");
  ASSERT_FALSE(small.error) << small.error->to_string();
  EXPECT_EQ(small.quads, std::vector<std::string>{"<http://e/s> <http://e/p> \"x\" <http://e/g> ."});

  const char* tails[] = {"\"@id\"", "\"@context\""};
  for (const char* tail : tails) {
    // The nodes have already become quads in the default graph, so a late name or context could no
    // longer reach them. The {} is a filler, as the error names the key.
    Parsed large = parse("{\"@graph\": [" + many_nodes(LARGE) + "], " + tail + ": {}}");
    ASSERT_TRUE(large.error) << tail;
    EXPECT_EQ(large.error->to_string(), std::string("the entry ") + tail +
                                            " follows a top-level \"@graph\" whose items were already read; "
                                            "put \"@graph\" last");
    // The quads handed out before the refusal remain in the result.
    EXPECT_EQ(large.quads.size(), LARGE);
  }
}

TEST(JsonLdParser, ALargeDocumentHandsOutQuadsBeforeALaterError) {
  // The first node is valid, yet its quad must not appear, since a small document fails as a
  // whole.
  Parsed small = parse(R"([{"@id": "http://e/s", "http://e/p": "x"}, {"@id": 5}])");
  ASSERT_TRUE(small.error);
  EXPECT_EQ(small.error->to_string(), "invalid @id value");
  EXPECT_TRUE(small.quads.empty());

  Parsed large = parse("[" + many_nodes(LARGE) + R"(, {"@id": 5}])");
  ASSERT_TRUE(large.error);
  EXPECT_EQ(large.error->to_string(), "invalid @id value");
  EXPECT_EQ(large.quads.size(), LARGE);
}

TEST(JsonLdNumbers, CanonicalDoubleText) {
  struct Case {
    double value;
    const char* text;
  };
  // One digit stands before the point and at least one after it, and the exponent has no plus
  // sign: 123.456 becomes 1.23456E2, and zero 0.0E0.
  const Case cases[] = {{1.1, "1.1E0"}, {1e21, "1.0E21"}, {-0.5, "-5.0E-1"}, {123.456, "1.23456E2"}, {0, "0.0E0"}};
  for (const Case& c : cases) EXPECT_EQ(jsonld::canonical_double(c.value), c.text);

  // Whole numbers become integers, but 1e21 is too large for that and becomes a double. An
  // explicit xsd:double type turns 7 into 7.0E0.
  Parsed p = parse(R"({"@id": "http://e/s", "http://e/p": [5, 5.5, 1e21, true,
      {"@value": 7, "@type": "http://www.w3.org/2001/XMLSchema#double"}]})");
  ASSERT_FALSE(p.error);
  std::sort(p.quads.begin(), p.quads.end());
  const char* xsd = "http://www.w3.org/2001/XMLSchema#";
  // Listed in the byte order that sort gives: "5" precedes "5.5E0" because the closing quote sorts
  // before the point.
  std::vector<std::string> expected = {
      std::string("<http://e/s> <http://e/p> \"1.0E21\"^^<") + xsd + "double> .",
      std::string("<http://e/s> <http://e/p> \"5\"^^<") + xsd + "integer> .",
      std::string("<http://e/s> <http://e/p> \"5.5E0\"^^<") + xsd + "double> .",
      std::string("<http://e/s> <http://e/p> \"7.0E0\"^^<") + xsd + "double> .",
      std::string("<http://e/s> <http://e/p> \"true\"^^<") + xsd + "boolean> .",
  };
  EXPECT_EQ(p.quads, expected);
}

TEST(JsonLdParser, HostileInputEndsWithACleanError) {
  struct Case {
    const char* name;
    std::string text;
    RdfParseError::Kind kind;
    const char* message_part;
  };
  // Both nested texts are balanced JSON, so depth is the one reason to refuse them. The long
  // string exceeds the cap by its two quotes and is an Io error, not a syntax error. In the last
  // case a needs the prefix b, whose own definition needs a.
  const Case cases[] = {
      {"100,000 nested arrays", std::string(100000, '[') + std::string(100000, ']'), RdfParseError::Kind::JsonLdSyntax,
       "maximum nesting depth of 256 exceeded"},
      {"100,000 nested objects",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }(),
       RdfParseError::Kind::JsonLdSyntax, "maximum nesting depth of 256 exceeded"},
      {"a remote context", R"({"@context": "http://attacker.example/ctx"})", RdfParseError::Kind::JsonLdSyntax,
       "loading remote context failed"},
      {"a string past the 16 MiB cap", "[\"" + std::string(16777216, 'x') + "\"]", RdfParseError::Kind::Io,
       "Reached the buffer maximal size of 16777216"},
      {"a scoped context defining itself in a cycle",
       R"({"@context": {"a": {"@id": "b:x"}, "b": {"@id": "a:y"}}, "a": 1})", RdfParseError::Kind::JsonLdSyntax,
       "cyclic IRI mapping"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    ASSERT_TRUE(p.error) << c.name;
    EXPECT_EQ(p.error->kind, c.kind) << c.name;
    EXPECT_NE(p.error->to_string().find(c.message_part), std::string::npos) << c.name << ": " << p.error->to_string();
  }
}

}  // namespace
}  // namespace quarn::io
