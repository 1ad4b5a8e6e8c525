/*
 * Checks the exact text written for RDF terms, triples and quads. A parameterised suite runs
 * single terms through to_ntriples, covering escaping, datatypes, language tags and nested triple
 * terms; separate tests cover whole statement lines and the form that appends to a caller's
 * string. The comparisons are byte for byte, so a change in spacing, escape style or letter case
 * fails them.
 */
#include "rdf/ntriples.h"

#include <gtest/gtest.h>

#include <string>

#include "rdf/vocab.h"

namespace quarn::rdf {
namespace {

// A term and the exact bytes it must be written as.
struct WriteCase {
  // Serves as the suffix of the test's name as well, so it must be unique in the suite and use
  // only letters, digits and underscores.
  const char* name;
  Term term;
  std::string expected;
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteTerm : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTerm, WritesCanonicalForm) {
  EXPECT_EQ(to_ntriples(GetParam().term), GetParam().expected);
}

// Builds the 32 characters U+0000 to U+001F in order. They are pushed one at a time because a
// string made from a plain C literal would end at the leading NUL.
std::string all_controls() {
  std::string s;
  for (char c = 0; c < 0x20; ++c) s.push_back(c);
  return s;
}

// Shortens rows whose subject and predicate are both IRIs; the nested row builds its inner triple
// directly, as its subject is a blank node.
Term triple_of(std::string s, std::string p, Term o) {
  return Term::triple(Term::iri(std::move(s)), Term::iri(std::move(p)), std::move(o));
}

INSTANTIATE_TEST_SUITE_P(
    Terms, WriteTerm,
    ::testing::Values(
        WriteCase{"iri", Term::iri("http://a.example/s"), "<http://a.example/s>"},
        WriteCase{"iri_with_every_allowed_ascii",
                  Term::iri("scheme:!$%25&'()*+,-./0123456789:/@ABCXYZ_abcxyz~?#"),
                  "<scheme:!$%25&'()*+,-./0123456789:/@ABCXYZ_abcxyz~?#>"},
        WriteCase{"iri_non_ascii_stays", Term::iri("http://ex/\xC3\xA9"), "<http://ex/\xC3\xA9>"},
        WriteCase{"iri_forbidden_chars_escaped", Term::iri("http://ex/a b>c\\d"),
                  "<http://ex/a\\u0020b\\u003Ec\\u005Cd>"},
        WriteCase{"blank_node", Term::blank_node("b0"), "_:b0"},
        WriteCase{"simple_literal", Term::literal("chat"), "\"chat\""},
        WriteCase{"xsd_string_has_no_datatype",
                  Term::typed_literal("foo", std::string(ns::XSD_STRING)), "\"foo\""},
        WriteCase{"typed_literal",
                  Term::typed_literal("1", std::string(ns::XSD_INTEGER)),
                  "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>"},
        WriteCase{"language_lowercased", Term::lang_literal("chat", "EN-gb"), "\"chat\"@en-gb"},
        WriteCase{"direction_ltr", Term::lang_literal("chat", "en-GB", Direction::Ltr),
                  "\"chat\"@en-gb--ltr"},
        WriteCase{"direction_rtl", Term::lang_literal("x", "ar", Direction::Rtl),
                  "\"x\"@ar--rtl"},
        WriteCase{"echar_escapes", Term::literal("\b\t\n\f\r\"\\"),
                  "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        WriteCase{"all_controls", Term::literal(all_controls()),
                  "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000B"
                  "\\f\\r\\u000E\\u000F\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
                  "\\u0018\\u0019\\u001A\\u001B\\u001C\\u001D\\u001E\\u001F\""},
        WriteCase{"del_and_nonchars", Term::literal("a\x7F\xEF\xBF\xBE\xEF\xBF\xBFz"),
                  "\"a\\u007F\\uFFFE\\uFFFFz\""},
        WriteCase{"other_ef_sequences_stay", Term::literal("\xEF\xBF\xBD\xEF\xBC\x81"),
                  "\"\xEF\xBF\xBD\xEF\xBC\x81\""},
        WriteCase{"truncated_ef_at_end_stays", Term::literal("a\xEF\xBF"), "\"a\xEF\xBF\""},
        WriteCase{"punctuation_and_quotes_stay", Term::literal("'' !#$%&()*+,-./:;<=>?@[]^_`{|}~"),
                  "\"'' !#$%&()*+,-./:;<=>?@[]^_`{|}~\""},
        WriteCase{"utf8_boundaries_stay",
                  Term::literal("\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBD"),
                  "\"\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBD\""},
        WriteCase{"empty_literal", Term::literal(""), "\"\""},
        WriteCase{"triple_term", triple_of("http://ex/s", "http://ex/p", Term::literal("o")),
                  "<<( <http://ex/s> <http://ex/p> \"o\" )>>"},
        WriteCase{"nested_triple_term",
                  triple_of("http://ex/s", "http://ex/p",
                    Term::triple(Term::blank_node("b"), Term::iri("http://ex/q"),
                                 Term::lang_literal("x", "EN", Direction::Ltr))),
                  "<<( <http://ex/s> <http://ex/p> <<( _:b <http://ex/q> \"x\"@en--ltr )>> )>>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteStatement, TripleAndQuadLines) {
  // The same three terms go into each line below, so the expected texts differ only by the graph.
  Term s = Term::iri("http://ex/s"), p = Term::iri("http://ex/p"), o = Term::literal("o");
  EXPECT_EQ(to_ntriples(Triple{s, p, o}), "<http://ex/s> <http://ex/p> \"o\" .");
  // Without a graph name, the quad is in the default graph and its line equals the triple's.
  EXPECT_EQ(to_nquads(Quad{s, p, o, std::nullopt}), "<http://ex/s> <http://ex/p> \"o\" .");
  EXPECT_EQ(to_nquads(Quad{s, p, o, Term::iri("http://ex/g")}),
            "<http://ex/s> <http://ex/p> \"o\" <http://ex/g> .");
}

TEST(WriteStatement, AppendsToExistingText) {
  // Starts non-empty to show that the writer appends and leaves the existing text alone.
  std::string out = "x=";
  // The real newline in the literal must come out as a backslash and an n, since a statement has
  // to stay on one line.
  write_ntriples(out, Term::literal("a\nb"));
  EXPECT_EQ(out, "x=\"a\\nb\"");
}

}  // namespace
}  // namespace quarn::rdf
