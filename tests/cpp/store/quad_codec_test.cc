// Encoding quads of terms into ids and back through a Storage.
#include <gtest/gtest.h>

#include "rdf/vocab.h"
#include "printers.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Quad;
using rdf::Term;

// Equal local names give equal terms, so a repeated name gets the id it got before. The expected
// messages of the decode test spell this prefix out and must change with it.
Term iri(const char* local) { return Term::iri(std::string("http://example.org/") + local); }
TermId id(TermKind kind, std::uint64_t payload) { return TermId::make(kind, payload); }

// Payloads count up from 0 within a kind, in the order terms are first seen. The first quad takes
// Iri 0 to 3; in the second, s2 becomes Iri 4, p keeps Iri 1 and the literal starts its own kind
// at Literal 0. That makes five IRIs and one literal, the 6 of term_count.
TEST(QuadCodec, EncodeInternsSubjectPredicateObjectGraphInOrder) {
  auto storage = MemoryStorage::create();
  auto named = encode_quad(*storage, Quad{iri("s"), iri("p"), iri("o"), iri("g")});
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(*named, (EncodedQuad{id(TermKind::Iri, 0), id(TermKind::Iri, 1),
                                 id(TermKind::Iri, 2), id(TermKind::Iri, 3)}));

  // The literal must be long enough to need a dictionary entry; a short one such as "short" in the
  // lookup test is held in the id itself and would not be counted.
  auto plain = encode_quad(*storage, Quad{iri("s2"), iri("p"), Term::literal("a long literal"),
                                          std::nullopt});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, (EncodedQuad{id(TermKind::Iri, 4), id(TermKind::Iri, 1),
                                 id(TermKind::Literal, 0), std::nullopt}));
  EXPECT_EQ(storage->term_count(), 6u);
  EXPECT_EQ(storage->len(), 0u) << "encoding stores no quad";
}

// The result has two layers: the outer one reports a storage failure, the inner optional is empty
// when a term has no id. An unknown term is thus an answer, not an error.
TEST(QuadCodec, LookupAnswersNothingUnlessEveryTermIsKnown) {
  auto storage = MemoryStorage::create();
  ASSERT_TRUE(encode_quad(*storage, Quad{iri("s"), iri("p"), iri("o"), iri("g")}).has_value());
  struct Case {
    const char* name;
    Quad quad;
    bool found;
  };
  // Only the terms count, not the quad: none of these quads is stored, and the default graph case
  // is found because it has no graph term to look up.
  const Case cases[] = {
      {"all known", Quad{iri("s"), iri("p"), iri("o"), iri("g")}, true},
      {"default graph", Quad{iri("s"), iri("p"), iri("o"), std::nullopt}, true},
      {"unknown subject", Quad{iri("x"), iri("p"), iri("o"), iri("g")}, false},
      {"unknown predicate", Quad{iri("s"), iri("x"), iri("o"), iri("g")}, false},
      {"unknown object", Quad{iri("s"), iri("p"), iri("x"), iri("g")}, false},
      {"unknown graph", Quad{iri("s"), iri("p"), iri("o"), iri("x")}, false},
      {"inline object", Quad{iri("s"), iri("p"), Term::literal("short"), std::nullopt}, true},
  };
  for (const Case& c : cases) {
    auto got = lookup_quad(*storage, c.quad);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->has_value(), c.found) << c.name;
  }
  // Still the s, p, o and g interned at the start: looking up x must not give it an id, or a later
  // lookup of x would succeed.
  EXPECT_EQ(storage->term_count(), 4u);
}

TEST(QuadCodec, CreateNamedGraphAndInsertQuad) {
  auto storage = MemoryStorage::create();
  EXPECT_EQ(create_named_graph(*storage, std::nullopt), StorageResult<bool>(false));
  EXPECT_EQ(storage->term_count(), 0u);
  EXPECT_EQ(create_named_graph(*storage, iri("g")), StorageResult<bool>(true));
  EXPECT_EQ(create_named_graph(*storage, iri("g")), StorageResult<bool>(false));
  // The graph name was the first term interned, hence Iri 0; the call for the default graph before
  // it took no id.
  EXPECT_EQ(storage->contains_graph(id(TermKind::Iri, 0)), StorageResult<bool>(true));

  Quad quad{iri("s"), iri("p"), iri("o"), iri("g")};
  EXPECT_EQ(insert_quad(*storage, quad), StorageResult<bool>(true));
  EXPECT_EQ(insert_quad(*storage, quad), StorageResult<bool>(false));
  EXPECT_EQ(storage->len(), 1u);
}

TEST(QuadCodec, DecodeRoundTripsStoredQuads) {
  auto storage = MemoryStorage::create();
  // Between them the quads cover a default, an IRI and a blank-node graph, typed, language-tagged
  // and plain literals, and a triple nested as object.
  const Quad quads[] = {
      Quad{iri("s"), iri("p"), Term::typed_literal("42", std::string(rdf::ns::XSD_INTEGER)),
           std::nullopt},
      Quad{Term::blank_node("b"), Term::iri(std::string(rdf::ns::RDF_TYPE)),
           Term::lang_literal("x", "fr"), Term::blank_node("g")},
      Quad{iri("s"), iri("p"), Term::triple(iri("a"), iri("b"), Term::literal("c")), iri("g")},
  };
  for (const Quad& quad : quads) {
    auto encoded = encode_quad(*storage, quad);
    ASSERT_TRUE(encoded.has_value());
    auto decoded = decode_quad(*storage, *encoded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
    EXPECT_EQ(*decoded, quad);
  }
}

TEST(QuadCodec, DecodeReportsIdsThatCannotStandWhereTheyAre) {
  auto storage = MemoryStorage::create();
  // Few terms are interned here, so the payloads 9, 7 and 5 used below stay without a dictionary
  // entry. Interning more terms could make one of them valid and break its case.
  TermId s = *storage->intern(iri("s"));
  TermId p = *storage->intern(iri("p"));
  TermId blank = *storage->intern(Term::blank_node("b"));
  TermId literal = *storage->intern(Term::literal("a long literal"));
  TermId triple = *storage->intern(Term::triple(iri("s"), iri("p"), iri("s")));
  // This id carries the value 5 itself and decodes without the dictionary, so its case fails on
  // the position and not on a missing term.
  const TermId five(0x4800000000000005);
  const TermId missing_literal = id(TermKind::Literal, 7);
  struct Case {
    const char* name;
    EncodedQuad quad;
    std::string error;
  };
  // Each case spoils one position and keeps the others valid, so the message can only come from
  // that position. Ids without a term and terms of a kind the position does not allow give
  // different messages.
  const Case cases[] = {
      {"subject without a term", {id(TermKind::Iri, 9), p, s, std::nullopt},
       "term Iri#9 is indexed but not in the dictionary"},
      {"inline integer subject", {five, p, s, std::nullopt},
       "quad subject decoded to \"5\"^^<http://www.w3.org/2001/XMLSchema#integer>, which cannot "
       "be a subject"},
      {"triple-term subject", {triple, p, s, std::nullopt},
       "quad subject decoded to <<( <http://example.org/s> <http://example.org/p> "
       "<http://example.org/s> )>>, which cannot be a subject"},
      {"predicate without a term", {s, id(TermKind::Iri, 9), s, std::nullopt},
       "term Iri#9 is indexed but not in the dictionary"},
      {"blank-node predicate", {s, blank, s, std::nullopt}, "quad predicate decoded to a non-IRI"},
      {"object without a term", {s, p, missing_literal, std::nullopt},
       "term Literal#7 is indexed but not in the dictionary"},
      {"graph without a term", {s, p, s, id(TermKind::BlankNode, 5)},
       "term BlankNode#5 is indexed but not in the dictionary"},
      {"literal graph", {s, p, s, literal},
       "graph name decoded to \"a long literal\", which cannot name a graph"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_quad(*storage, c.quad);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error(), StorageError::corruption(c.error)) << c.name;
  }
}

}  // namespace
}  // namespace quarn::store
