// The in-memory term dictionary through the Storage interface: ids given to each kind of
// term, lookups that create nothing, decoding, and the corruption of stored triple terms.
#include <gtest/gtest.h>

#include "core/well_known.h"
#include "rdf/ntriples.h"
#include "rdf/vocab.h"
#include "printers.h"
#include "store/memory/memory_storage.h"
#include "util/error.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Term;

// A std::string, so that the cases below can append a datatype name with +.
const std::string XSD = std::string(rdf::ns::XSD);
// Builds the id a test expects from its kind and number alone, without asking the store.
TermId id(TermKind kind, std::uint64_t payload) { return TermId::make(kind, payload); }

// Interns a fixed list of terms into an empty store and compares each id with a written-out one,
// then checks the counters, then takes each id and term back through decode and lookup.
TEST(Dictionary, InternGivesEachKindItsOwnDenseNumbers) {
  auto storage = MemoryStorage::create();
  struct Case {
    Term term;
    TermId expected;
  };
  // The order of the rows matters: a dictionary term's number is the count of distinct terms of
  // its kind above it. "abcdefg" is literal 0 and "01" is literal 1, because "abc" and "5" between
  // them are held in the id itself and use up no number. A row put in the middle shifts the later
  // numbers of its kind. Language tags that differ in case, and base directions, make separate
  // literals, while a repeated term must give its first id again.
  const Case cases[] = {
      {Term::iri("http://example.org/a"), id(TermKind::Iri, 0)},
      {Term::iri("http://example.org/b"), id(TermKind::Iri, 1)},
      {Term::iri("http://example.org/a"), id(TermKind::Iri, 0)},
      {Term::iri(std::string(rdf::ns::RDF_TYPE)), TermId(0x3000000000000000)},
      {Term::blank_node("b0"), id(TermKind::BlankNode, 0)},
      {Term::blank_node("b1"), id(TermKind::BlankNode, 1)},
      {Term::blank_node("b0"), id(TermKind::BlankNode, 0)},
      {Term::literal("abcdefg"), id(TermKind::Literal, 0)},
      {Term::literal("abc"), TermId(0x7616263000000031)},
      {Term::typed_literal("abc", XSD + "string"), TermId(0x7616263000000031)},
      {Term::typed_literal("5", XSD + "integer"), TermId(0x4800000000000005)},
      // Not canonical, so a dictionary entry distinct from the inline integer 1.
      {Term::typed_literal("01", XSD + "integer"), id(TermKind::Literal, 1)},
      {Term::lang_literal("chat", "en"), id(TermKind::Literal, 2)},
      {Term::lang_literal("chat", "EN"), id(TermKind::Literal, 3)},
      {Term::lang_literal("chat", "en", rdf::Direction::Ltr), id(TermKind::Literal, 4)},
      {Term::lang_literal("chat", "en", rdf::Direction::Rtl), id(TermKind::Literal, 5)},
      {Term::typed_literal("chat", XSD + "token"), id(TermKind::Literal, 6)},
      {Term::typed_literal("chat", "http://example.org/dt"), id(TermKind::Literal, 7)},
      {Term::literal("chat-chat"), id(TermKind::Literal, 8)},
      {Term::lang_literal("chat", "en"), id(TermKind::Literal, 2)},
      {Term::typed_literal("chat", XSD + "token"), id(TermKind::Literal, 6)},
  };
  for (const Case& c : cases) {
    auto got = storage->intern(c.term);
    ASSERT_TRUE(got.has_value());
    // Comparing the debug text makes a mismatch show the kind and number of both ids.
    EXPECT_EQ(got->debug(), c.expected.debug()) << rdf::to_ntriples(c.term);
  }
  EXPECT_EQ(storage->term_count(), 2u + 2u + 9u);
  EXPECT_EQ(storage->kind_count(TermKind::Iri), 2u);
  EXPECT_EQ(storage->kind_count(TermKind::BlankNode), 2u);
  EXPECT_EQ(storage->kind_count(TermKind::Literal), 9u);
  // Still zero although rdf:type and the integer 5 were interned above: such terms are not stored,
  // so they are not counted.
  EXPECT_EQ(storage->kind_count(TermKind::Vocab), 0u);
  EXPECT_EQ(storage->kind_count(TermKind::Integer), 0u);

  // Every interned term decodes back to itself and is found again by lookup.
  for (const Case& c : cases) {
    auto decoded = storage->decode(c.expected);
    ASSERT_TRUE(decoded.has_value());
    // The outer result says whether the store could be read, the optional inside it whether the id
    // has a term. Both must hold before the double dereference below.
    ASSERT_TRUE(decoded->has_value()) << c.expected.debug();
    // The plain "abc" and the one typed xsd:string share an id, so this also needs the two terms
    // to compare equal.
    EXPECT_EQ(**decoded, c.term) << rdf::to_ntriples(c.term);
    auto found = storage->lookup(c.term);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::optional<TermId>(c.expected));
  }
}

// Interns 50,000 IRIs and 50,000 literals by turns, then checks every one after all the growth,
// when an entry lost or renumbered on the way would show.
TEST(Dictionary, ManyTermsKeepTheirIdsWhileTheIndexGrows) {
  auto storage = MemoryStorage::create();
  constexpr std::uint64_t n = 50000;
  auto iri = [](std::uint64_t i) { return Term::iri("http://example.org/" + std::to_string(i)); };
  // The leading words keep the text too long to fit in an id, so each literal takes a dictionary
  // number.
  auto text = [](std::uint64_t i) { return Term::literal("literal number " + std::to_string(i)); };
  for (std::uint64_t i = 0; i < n; ++i) {
    ASSERT_EQ(*storage->intern(iri(i)), id(TermKind::Iri, i));
    ASSERT_EQ(*storage->intern(text(i)), id(TermKind::Literal, i));
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    ASSERT_EQ(*storage->lookup(iri(i)), std::optional(id(TermKind::Iri, i)));
    // Interning a stored literal again must find the old entry; a second entry would get a number
    // from n upwards.
    ASSERT_EQ(*storage->intern(text(i)), id(TermKind::Literal, i));
    ASSERT_EQ(**storage->decode(id(TermKind::Iri, i)), iri(i));
    ASSERT_EQ(**storage->decode(id(TermKind::Literal, i)), text(i));
  }
  // The numbers stop at n - 1, so this IRI was never interned.
  EXPECT_EQ(*storage->lookup(iri(n)), std::nullopt);
  EXPECT_EQ(storage->term_count(), 2 * n);
}

// Looks up present and absent terms, one at a time and then as a batch, and checks after each
// round that the store still holds just the two terms interned at the start.
TEST(Dictionary, LookupNeverCreates) {
  auto storage = MemoryStorage::create();
  ASSERT_TRUE(storage->intern(Term::iri("http://example.org/known")).has_value());
  ASSERT_TRUE(storage->intern(Term::typed_literal("x", "http://example.org/dt")).has_value());
  struct Case {
    const char* name;
    Term term;
    std::optional<TermId> expected;
  };
  // Several absent terms share a part with a stored one: the datatype but not the text, the text
  // but not the kind, or all three components but not the triple term. A match on a part must not
  // count as a find.
  const Case cases[] = {
      {"inline integer on any store", Term::typed_literal("5", XSD + "integer"),
       TermId(0x4800000000000005)},
      {"well-known IRI", Term::iri(std::string(rdf::ns::RDF_TYPE)), TermId(0x3000000000000000)},
      {"known IRI", Term::iri("http://example.org/known"), id(TermKind::Iri, 0)},
      {"unknown IRI", Term::iri("http://example.org/unknown"), std::nullopt},
      {"unknown blank node", Term::blank_node("b"), std::nullopt},
      {"unknown literal", Term::literal("a long literal"), std::nullopt},
      {"known datatype, unknown form", Term::typed_literal("y", "http://example.org/dt"),
       std::nullopt},
      {"unknown datatype", Term::typed_literal("x", "http://example.org/other"), std::nullopt},
      {"same text as an IRI", Term::literal("http://example.org/known"), std::nullopt},
      {"triple term with an unknown subject",
       Term::triple(Term::iri("http://example.org/unknown"), Term::iri("http://example.org/known"),
                    Term::iri("http://example.org/known")),
       std::nullopt},
      {"triple term never interned",
       Term::triple(Term::iri("http://example.org/known"), Term::iri("http://example.org/known"),
                    Term::iri("http://example.org/known")),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = storage->lookup(c.term);
    // An absent term is a successful lookup with an empty optional, not an error.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  EXPECT_EQ(storage->term_count(), 2u);

  std::vector<Term> terms;
  for (const Case& c : cases) terms.push_back(c.term);
  auto all = storage->lookup_all(terms);
  ASSERT_TRUE(all.has_value());
  // The batch answers by position, so an absent term keeps its slot as an empty optional. The
  // sizes must agree before the loop indexes both lists.
  ASSERT_EQ(all->size(), std::size(cases));
  for (std::size_t i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i], cases[i].expected) << i;
  EXPECT_EQ(storage->term_count(), 2u);
}

// Interning a triple term also stores its components, and triple terms have a numbering of their
// own.
TEST(Dictionary, TripleTermsInternTheirComponentsFirst) {
  auto storage = MemoryStorage::create();
  Term inner = Term::triple(Term::iri("http://example.org/s"), Term::iri("http://example.org/p"),
                            Term::iri("http://example.org/o"));
  auto first = storage->intern(inner);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->debug(), "TripleTerm#0");
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto decoded = storage->decode(id(TermKind::Iri, i));
    ASSERT_TRUE(decoded && *decoded);
  }
  // The arrow unwraps the result, the first value() the optional, and the second gives the term's
  // text. Finding s at 0 and o at 2 shows that components are numbered from subject to object.
  EXPECT_EQ(storage->decode(id(TermKind::Iri, 0))->value().value(),
            "http://example.org/s");
  EXPECT_EQ(storage->decode(id(TermKind::Iri, 2))->value().value(),
            "http://example.org/o");
  // Three IRIs and the triple term itself; interning it again must add nothing.
  EXPECT_EQ(storage->term_count(), 4u);
  EXPECT_EQ(*storage->intern(inner), *first);
  EXPECT_EQ(storage->term_count(), 4u);

  // Nested: the object triple term keeps its id; the outer one is the next triple term.
  Term outer = Term::triple(Term::blank_node("r"), Term::iri(std::string(rdf::ns::RDF_REIFIES)),
                            inner);
  auto nested = storage->intern(outer);
  ASSERT_TRUE(nested.has_value());
  // Had the inner triple term been stored a second time, it would have taken number 1 and the
  // outer one number 2.
  EXPECT_EQ(nested->debug(), "TripleTerm#1");
  auto decoded = storage->decode(*nested);
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ(**decoded, outer);
  EXPECT_EQ(*storage->lookup(outer), std::optional<TermId>(*nested));
}

// An id with no term behind it decodes to an empty optional without an error, whether its number
// is unallocated or its bits form no valid id. One IRI is stored first, so that number 1 is the
// first free one.
TEST(Dictionary, DecodeAnswersNothingForIdsWithoutTerms) {
  auto storage = MemoryStorage::create();
  ASSERT_TRUE(storage->intern(Term::iri("http://example.org/a")).has_value());
  const TermId cases[] = {
      id(TermKind::Iri, 1),            // next unallocated payload
      id(TermKind::Literal, 0),        // nothing of that kind yet
      id(TermKind::BlankNode, 0),      //
      id(TermKind::TripleTerm, 0),     //
      id(TermKind::Vocab, 248),        // past the well-known table
      id(TermKind::Vocab, 300),        //
      id(TermKind::Ephemeral, 0),      // never stored
      TermId(0x9000000000000000),      // unassigned tag
      TermId(0xF000000000000000),      // reserved
      TermId(0x7000000000000071),      // a short string claiming 7 bytes
  };
  for (TermId c : cases) {
    auto decoded = storage->decode(c);
    ASSERT_TRUE(decoded.has_value()) << c.debug();
    EXPECT_FALSE(decoded->has_value()) << c.debug();
  }
  // The last entry of the well-known table, whose index is the id's payload. If the table changes
  // length, this number, the 248 above and the walk from 246 in the last test must follow.
  auto vocab = storage->decode(id(TermKind::Vocab, 247));
  ASSERT_TRUE(vocab && *vocab);
  EXPECT_EQ((*vocab)->value(), core::WELL_KNOWN_IRIS[247]);
}

TEST(Dictionary, StoredTripleTermsWithMisplacedComponentsAreCorrupt) {
  // The term model lets a triple term hold any term in any position; such a triple term is
  // stored as given and reported as corrupt when read back.
  const Term iri = Term::iri("http://example.org/x");
  const Term literal = Term::literal("a literal!");
  struct Case {
    const char* name;
    Term term;
    std::optional<std::string> error;  // none: decodes to the same term
  };
  // The numbers in the messages come from interning inner terms first: the nested subject takes
  // TripleTerm#0, so the faulty outer one is #1. In the literal predicate row the object is a
  // literal too, but only the predicate is reported, as a literal object is allowed.
  const Case cases[] = {
      {"literal subject", Term::triple(literal, iri, iri),
       "corrupt store: triple term TripleTerm#0 has a non-node subject"},
      {"nested triple subject", Term::triple(Term::triple(iri, iri, iri), iri, iri),
       "corrupt store: triple term TripleTerm#1 has a non-node subject"},
      {"blank-node predicate", Term::triple(iri, Term::blank_node("p"), iri),
       "corrupt store: triple term TripleTerm#0 has a non-IRI predicate"},
      {"literal predicate", Term::triple(Term::blank_node("s"), literal, literal),
       "corrupt store: triple term TripleTerm#0 has a non-IRI predicate"},
      {"literal object", Term::triple(Term::blank_node("s"), iri, literal), std::nullopt},
  };
  for (const Case& c : cases) {
    // A new store for each row, so that triple term numbers start at 0 again.
    auto storage = MemoryStorage::create();
    auto interned = storage->intern(c.term);
    ASSERT_TRUE(interned.has_value()) << c.name;
    auto decoded = storage->decode(*interned);
    if (c.error) {
      // Here the result itself is an error, unlike the empty optional for an id that has no term.
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error().kind(), StorageError::Kind::Corruption) << c.name;
      EXPECT_EQ(decoded.error().to_string(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(decoded && *decoded) << c.name;
      EXPECT_EQ(**decoded, c.term) << c.name;
    }
  }
}

// Walks ranges of one kind's payloads, from first up to but not including end, and checks which
// terms the callback sees and in what order.
TEST(Dictionary, ForEachTermWalksOneKindInPayloadOrder) {
  auto storage = MemoryStorage::create();
  for (const char* iri : {"http://example.org/0", "http://example.org/1", "http://example.org/2"})
    ASSERT_TRUE(storage->intern(Term::iri(iri)).has_value());
  ASSERT_TRUE(storage->intern(Term::blank_node("b")).has_value());

  auto walk = [&](TermKind kind, std::uint64_t first, std::uint64_t end) {
    std::vector<std::string> seen;
    auto result = storage->for_each_term(kind, first, end, [&](TermId id, const Term& term) {
      seen.push_back(id.debug() + "=" + rdf::to_ntriples(term));
      // An empty success tells the walk to go on.
      return StorageResult<void>();
    });
    EXPECT_TRUE(result.has_value());
    return seen;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(walk(TermKind::Iri, 0, 3), (V{"Iri#0=<http://example.org/0>",
                                          "Iri#1=<http://example.org/1>",
                                          "Iri#2=<http://example.org/2>"}));
  EXPECT_EQ(walk(TermKind::Iri, 1, 2), (V{"Iri#1=<http://example.org/1>"}));
  // A range that ends before it starts is empty, not an error.
  EXPECT_EQ(walk(TermKind::Iri, 2, 1), V{});
  // The end is cut to what is stored: one blank node, although 100 were asked for.
  EXPECT_EQ(walk(TermKind::BlankNode, 0, 100), (V{"BlankNode#0=_:b"}));
  // Well-known IRIs can be walked without being interned; 246 and 247 are the last two.
  EXPECT_EQ(walk(TermKind::Vocab, 246, 1000).size(), 2u);
  EXPECT_EQ(walk(TermKind::Ephemeral, 0, 1000), V{});
  // An end beyond the payload range neither stops the process nor walks unallocated ids.
  EXPECT_EQ(walk(TermKind::Iri, 2, ~std::uint64_t{0}), (V{"Iri#2=<http://example.org/2>"}));

  // The first callback error ends the walk and is returned.
  int calls = 0;
  auto failed = storage->for_each_term(TermKind::Iri, 0, 3, [&](TermId, const Term&) {
    ++calls;
    return StorageResult<void>(std::unexpected(StorageError::io("sink closed")));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "storage i/o failed: sink closed");
  // Three IRIs are in range, so a walk that went on after the error would count more than one
  // call.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quarn::store
