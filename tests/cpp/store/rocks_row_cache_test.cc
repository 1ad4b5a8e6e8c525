// The row cache places terms by id in chunks of neighbouring payloads: a lookup finds exactly
// the terms kept under its id (never one of a neighbour, of another kind or of a cleared
// chunk), alone or in a batch in any order, and an id too far out to place is not kept.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "store/rocks/row_cache.h"

namespace quarn::store::rocks {
namespace {

using core::TermId;
using core::TermKind;

rdf::Term literal(std::uint64_t n) {
  return rdf::Term::typed_literal(std::to_string(n), "http://www.w3.org/2001/XMLSchema#decimal");
}

TEST(RowCache, FindsWhatWasKeptUnderEachId) {
  RowCache cache;
  // Payloads on both sides of chunk boundaries, the same payloads under another kind, and
  // gaps between them.
  std::vector<std::pair<TermId, rdf::Term>> kept;
  for (std::uint64_t payload : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 1000u, 4097u}) {
    kept.emplace_back(TermId::make(TermKind::Literal, payload), literal(payload));
    kept.emplace_back(TermId::make(TermKind::Iri, payload + 1),
                      rdf::Term::iri("http://example.org/" + std::to_string(payload + 1)));
  }
  cache.insert(kept[0].first, kept[0].second);
  cache.insert_all(std::vector(kept.begin() + 1, kept.end()));
  const TermId absent[] = {TermId::make(TermKind::Literal, 2), TermId::make(TermKind::Literal, 66),
                           TermId::make(TermKind::Iri, 0), TermId::make(TermKind::BlankNode, 1),
                           TermId::make(TermKind::Literal, 1u << 20)};
  for (const auto& [id, term] : kept) EXPECT_EQ(cache.find(id), term) << id.debug();
  for (TermId id : absent) EXPECT_EQ(cache.find(id), std::nullopt) << id.debug();

  // A batch asks for some places of its ids, out of id order and with an id repeated.
  std::vector<TermId> ids;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) ids.push_back(it->first);
  ids.insert(ids.begin() + 3, std::begin(absent), std::end(absent));
  ids.push_back(kept[4].first);
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < ids.size(); i += (i % 5 == 4 ? 2 : 1)) places.push_back(i);
  std::vector<std::optional<rdf::Term>> terms(ids.size());
  const std::vector<std::size_t> missing = cache.find_all(ids, places, terms);
  std::vector<std::size_t> expected_missing;
  for (std::size_t place : places) {
    std::optional<rdf::Term> expected = cache.find(ids[place]);
    EXPECT_EQ(terms[place], expected) << "place " << place;
    if (!expected) expected_missing.push_back(place);
  }
  EXPECT_EQ(missing, expected_missing);
  EXPECT_EQ(missing.size(), 4u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (std::find(places.begin(), places.end(), i) == places.end()) {
      EXPECT_FALSE(terms[i]) << i;
    }
  }
}

TEST(RowCache, ErasedAndClearedTermsAreGoneAndAFirstKeepStays) {
  RowCache cache;
  const TermId a = TermId::make(TermKind::Literal, 70);
  const TermId b = TermId::make(TermKind::Literal, 71);
  cache.insert(a, literal(1));
  cache.insert(a, literal(2));  // a row never changes: the term kept first stays
  cache.insert(b, literal(3));
  EXPECT_EQ(cache.find(a), literal(1));
  cache.erase(a);
  cache.erase(TermId::make(TermKind::Literal, 1u << 30));  // nothing there: no effect
  EXPECT_EQ(cache.find(a), std::nullopt);
  EXPECT_EQ(cache.find(b), literal(3));
  cache.insert(a, literal(4));
  EXPECT_EQ(cache.find(a), literal(4));
  cache.clear();
  EXPECT_EQ(cache.find(a), std::nullopt);
  EXPECT_EQ(cache.find(b), std::nullopt);
  cache.insert(b, literal(5));
  EXPECT_EQ(cache.find(b), literal(5));
}

TEST(RowCache, AnIdTooFarOutToPlaceIsNotKept) {
  // Its directory would outgrow the whole cache: the term is simply not kept (and nothing
  // of that size is asked of the allocator), while the rest stays.
  RowCache cache;
  const TermId near = TermId::make(TermKind::Literal, 5);
  const TermId far = TermId::make(TermKind::Literal, core::PAYLOAD_MASK);
  cache.insert(near, literal(5));
  cache.insert(far, literal(6));
  EXPECT_EQ(cache.find(far), std::nullopt);
  EXPECT_EQ(cache.find(near), literal(5));
}

}  // namespace
}  // namespace quarn::store::rocks
