#include "engine/database/answer_rows.h"
#include "rdf/term_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::engine {
namespace {

using rdf::Term;

// Terms that differ only in what a compact record must keep apart: the type, the datatype,
// the language tag and the base direction, and a text longer than a block of records.
std::vector<Term> distinct_terms() {
  const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  Term iri = Term::iri("http://example.org/x");
  Term literal = Term::literal("x");
  return {
      Term::iri("x"),
      Term::blank_node("x"),
      Term::literal("x"),
      Term::literal(""),
      Term::typed_literal("x", xsd + "token"),
      Term::typed_literal("1", xsd + "integer"),
      Term::typed_literal("1", xsd + "decimal"),
      Term::lang_literal("x", "en"),
      Term::lang_literal("x", "en-gb"),
      Term::lang_literal("x", "en", rdf::Direction::Ltr),
      Term::lang_literal("x", "en", rdf::Direction::Rtl),
      Term::lang_literal("", "e"),
      Term::literal(std::string(3 << 20, 'a')),
      Term::literal("after the long one"),
      Term::triple(iri, iri, literal),
      Term::triple(iri, iri, Term::triple(iri, iri, literal)),
  };
}

TEST(TermTable, EveryTermComesBackAsItWentInAndRepeatsShareTheirPlace) {
  rdf::TermTable terms;
  const std::vector<Term> all = distinct_terms();
  std::vector<std::uint32_t> places;
  for (const Term& t : all) places.push_back(terms.place(t));
  for (const Term& t : all) EXPECT_EQ(terms.place(t), places[&t - all.data()]) << t.value();
  EXPECT_EQ(terms.size(), all.size());
  terms.seal();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(places[i], i);
    EXPECT_EQ(terms.term(places[i]), all[i]) << i;
    EXPECT_EQ(terms.term(places[i]).language(), all[i].language()) << i;
    EXPECT_EQ(terms.term(places[i]).direction(), all[i].direction()) << i;
  }
}

// The index grows from the bits of the terms' hashes it keeps, and past 16,384 terms is spread
// over its parts: every term stays findable at its place across each growth, and a term never
// placed is not found.
TEST(TermTable, GrowthKeepsEveryTermAtItsPlace) {
  rdf::TermTable terms;
  const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  auto nth = [&](std::size_t i) {
    switch (i % 3) {
      case 0: return Term::iri("http://example.org/" + std::to_string(i));
      case 1: return Term::typed_literal(std::to_string(i), xsd + "integer");
      default: return Term::lang_literal(std::to_string(i), "en");
    }
  };
  constexpr std::size_t COUNT = 40000;
  for (std::size_t i = 0; i < COUNT; ++i) {
    ASSERT_EQ(terms.place(nth(i)), i);
    // The earliest terms, after each growth of the index.
    if ((i & (i + 1)) == 0) {
      for (std::size_t j = 0; j <= i; j += 1 + j / 64) ASSERT_EQ(terms.find(rdf::TermView::of(nth(j))), j) << i;
    }
  }
  for (std::size_t i = 0; i < COUNT; ++i) ASSERT_EQ(terms.place(nth(i)), i);
  EXPECT_EQ(terms.size(), COUNT);
  EXPECT_EQ(terms.find(rdf::TermView::of(nth(COUNT))), std::nullopt);
  EXPECT_EQ(terms.find(rdf::TermView::of(Term::literal("0"))), std::nullopt);
  EXPECT_EQ(terms.term(COUNT - 1), nth(COUNT - 1));
}

TEST(AnswerRows, SolutionsAndTriplesKeepTheirCellsInOrder) {
  const Term s = Term::iri("http://example.org/s");
  const Term o = Term::lang_literal("o", "en");
  AnswerRows solutions(3);
  solutions.add(sparql::Solution{s, std::nullopt, o});
  solutions.add(sparql::Solution{o});  // a short solution leaves the other cells unbound
  solutions.seal();
  ASSERT_EQ(solutions.size(), 2u);
  EXPECT_EQ(solutions.cell(0, 0), s);
  EXPECT_EQ(solutions.cell(0, 1), std::nullopt);
  EXPECT_EQ(solutions.cell(0, 2), o);
  EXPECT_EQ(solutions.cell(1, 0), o);
  EXPECT_EQ(solutions.cell(1, 2), std::nullopt);

  AnswerRows none(0);
  none.add(sparql::Solution{});
  none.add(sparql::Solution{});
  EXPECT_EQ(none.size(), 2u);

  AnswerRows triples(3);
  triples.add(rdf::Triple{s, s, o});
  triples.add(rdf::Triple{s, s, s});
  ASSERT_EQ(triples.size(), 2u);
  EXPECT_EQ(triples.cell(0, 2), o);
  EXPECT_EQ(triples.cell(1, 2), s);
}

}  // namespace
}  // namespace quarn::engine
