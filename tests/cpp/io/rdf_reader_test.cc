// The reader's own work: choosing the parser and replacing blank nodes.
#include "io/rdf_reader.h"

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace quarn::io {
namespace {

using testing::nquads;
using testing::parse_text;

TEST(RdfReader, EveryFormatHasItsParserKind) {
  struct Case {
    RdfFormat format;
    ParserKind kind;
  } cases[] = {
      {RdfFormat::N3, ParserKind::N3},         {RdfFormat::NQuads, ParserKind::NQuads},
      {RdfFormat::NTriples, ParserKind::NTriples}, {RdfFormat::RdfXml, ParserKind::RdfXml},
      {RdfFormat::TriG, ParserKind::TriG},     {RdfFormat::Turtle, ParserKind::Turtle},
      {RdfFormat::JsonLd, ParserKind::JsonLd},
  };
  for (const Case& c : cases) EXPECT_EQ(parser_kind(c.format), c.kind);
}

bool is_fresh_label(const std::string& label) {
  if (label.empty() || label.size() > 32 || label[0] < 'a' || label[0] > 'f') return false;
  for (char c : label)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST(RdfReader, FreshBlankNodesReplaceInputLabelsConsistently) {
  const std::string doc =
      "_:x <http://e/p> _:y <http://e/g> .\n"
      "_:y <http://e/p> <<( _:x <http://e/q> _:y )>> _:x .\n"
      "<http://e/s> <http://e/p> <<( <http://e/s> <http://e/q> <<( _:x <http://e/r> \"v\" )>> )>> .\n";
  auto first = parse_text(RdfFormat::NQuads, doc, std::nullopt, true);
  auto second = parse_text(RdfFormat::NQuads, doc, std::nullopt, true);
  ASSERT_TRUE(first.has_value() && second.has_value());
  const rdf::Quad& a = (*first)[0];
  const rdf::Quad& b = (*first)[1];
  const rdf::Term& x = a.subject;
  const rdf::Term& y = a.object;
  EXPECT_TRUE(x.is_blank_node() && is_fresh_label(x.value())) << x.value();
  EXPECT_TRUE(is_fresh_label(y.value()));
  EXPECT_NE(x.value(), "x");
  EXPECT_NE(x, y);
  // The same input label gives the same fresh node everywhere: graph names and triple terms
  // at any depth included.
  EXPECT_EQ(b.subject, y);
  EXPECT_EQ(*b.graph_name, x);
  EXPECT_EQ(b.object.triple().subject, x);
  EXPECT_EQ(b.object.triple().object, y);
  EXPECT_EQ(*a.graph_name, rdf::Term::iri("http://e/g"));  // IRIs stay
  const rdf::Quad& c = (*first)[2];
  EXPECT_EQ(c.object.triple().object.triple().subject, x);
  // Another reader gives other nodes.
  EXPECT_NE((*second)[0].subject, x);
  EXPECT_NE((*second)[0].object, y);
}

TEST(RdfReader, WithoutFreshBlankNodesLabelsStayAsWritten) {
  auto parsed = parse_text(RdfFormat::Turtle, "_:x <http://e/p> <<( _:y <http://e/q> _:x )>> .\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(nquads(*parsed), "_:x <http://e/p> <<( _:y <http://e/q> _:x )>> .\n");
}

// A UTF-8 byte-order mark before a document of any format is skipped, also when the source
// hands it over a byte at a time; one anywhere else is no mark.
TEST(RdfReader, AByteOrderMarkAtTheStartIsSkippedInEveryFormat) {
  const std::string BOM = "\xEF\xBB\xBF";
  struct Case {
    RdfFormat format;
    std::string doc;
  } cases[] = {
      {RdfFormat::NTriples, "<http://e/s> <http://e/p> \"o\" .\n"},
      {RdfFormat::NQuads, "<http://e/s> <http://e/p> \"o\" .\n"},
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> \"o\" ."},
      {RdfFormat::TriG, "{ <http://e/s> <http://e/p> \"o\" }"},
      {RdfFormat::N3, "<http://e/s> <http://e/p> \"o\" ."},
      {RdfFormat::RdfXml,
       "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:e=\"http://e/\"><rdf:Description rdf:about=\"http://e/s\"><e:p>o</e:p>"
       "</rdf:Description></rdf:RDF>"},
      {RdfFormat::JsonLd, R"({"@id": "http://e/s", "http://e/p": "o"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      auto parsed = testing::parse_all(
          c.format, std::make_unique<testing::TrickleSource>(BOM + c.doc, step));
      ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
      EXPECT_EQ(nquads(*parsed), "<http://e/s> <http://e/p> \"o\" .\n");
    }
  }
  // Only the first bytes may be a mark: a second one is the document's.
  EXPECT_FALSE(parse_text(RdfFormat::NTriples, BOM + BOM + cases[0].doc).has_value());
  // Shorter documents than a mark pass through whole.
  EXPECT_FALSE(parse_text(RdfFormat::NTriples, "\xEF\xBB").has_value());
  auto empty = parse_text(RdfFormat::Turtle, BOM);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(RdfReader, AnInvalidBaseIsReportedByTheFirstRead) {
  RdfReader reader(RdfFormat::Turtle, "relative/base", false, memory_input(""));
  auto first = reader.next_quad();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, RdfParseError::Kind::Message);
}

}  // namespace
}  // namespace quarn::io
