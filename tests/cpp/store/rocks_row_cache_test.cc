// The row cache places terms by id in chunks of neighbouring payloads: a lookup finds exactly
// the terms kept under its id (never one of a neighbour, of another kind or of a cleared
// chunk), alone or in a batch in any order, and an id too far out to place is not kept; a
// clear that is told to stop leaves only right terms.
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

TEST(RowCache, AStoppedClearKeepsTheTermsItDidNotFreeAndAsksBetweenBatches) {
  // Enough chunks of two kinds for several batches; the clear is stopped at its second
  // question, then run to the end.
  RowCache cache;
  std::vector<TermId> ids;
  for (std::uint64_t payload = 0; payload < 64 * 700; payload += 3) {
    ids.push_back(TermId::make(TermKind::Literal, payload));
    ids.push_back(TermId::make(TermKind::Iri, payload));
  }
  for (TermId id : ids) cache.insert(id, literal(id.payload()));
  int asked = 0;
  EXPECT_FALSE(cache.clear([&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
  std::size_t left = 0;
  for (TermId id : ids) {
    std::optional<rdf::Term> found = cache.find(id);
    if (found) {
      EXPECT_EQ(*found, literal(id.payload())) << id.debug();
    }
    left += found.has_value();
  }
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, ids.size());
  EXPECT_TRUE(cache.clear([] { return false; }));
  for (TermId id : ids) EXPECT_EQ(cache.find(id), std::nullopt) << id.debug();
  cache.insert(ids[0], literal(9));
  EXPECT_EQ(cache.find(ids[0]), literal(9));
  // A cache that empties within one batch does not ask at all.
  EXPECT_TRUE(cache.clear([] { return true; }));
  EXPECT_EQ(cache.find(ids[0]), std::nullopt);
}

TEST(RowCache, AFullCacheStartsOverAndTheTermsItDroppedAreNeverFound) {
  // Terms of 64 KiB: the cache fills after about a thousand five hundred of them. The chunks
  // it drops are freed by the inserts that follow, and none is found meanwhile.
  RowCache cache;
  const std::string text(64 << 10, 'x');
  auto big = [&](std::uint64_t n) { return rdf::Term::literal(text + std::to_string(n)); };
  const std::uint64_t per_fill = RowCache::byte_limit() / text.size() + 1;
  for (std::uint64_t n = 0; n < per_fill + 10; ++n) {
    cache.insert(TermId::make(TermKind::Literal, n), big(n));
  }
  EXPECT_EQ(cache.find(TermId::make(TermKind::Literal, 0)), std::nullopt);
  const TermId last = TermId::make(TermKind::Literal, per_fill + 9);
  EXPECT_EQ(cache.find(last), big(per_fill + 9));
  // Inserts after the start-over, and a second start-over, find only what they kept.
  for (std::uint64_t n = per_fill + 10; n < 2 * per_fill + 20; ++n) {
    cache.insert(TermId::make(TermKind::Literal, n), big(n));
  }
  std::size_t found = 0;
  for (std::uint64_t n = 0; n < 2 * per_fill + 20; ++n) {
    std::optional<rdf::Term> term = cache.find(TermId::make(TermKind::Literal, n));
    if (term) {
      EXPECT_EQ(*term, big(n)) << n;
    }
    found += term.has_value();
  }
  EXPECT_GT(found, 0u);
  EXPECT_LT(found, per_fill);
  EXPECT_EQ(cache.find(TermId::make(TermKind::Literal, 2 * per_fill + 19)), big(2 * per_fill + 19));
  EXPECT_TRUE(cache.clear([] { return false; }));
  EXPECT_EQ(cache.find(TermId::make(TermKind::Literal, 2 * per_fill + 19)), std::nullopt);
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
