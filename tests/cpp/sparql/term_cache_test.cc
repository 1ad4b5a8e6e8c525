// The request's term cache: entries keep their address until a trim, a trim empties the
// cache for reuse (never while pinned), and a failed decode leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sparql/eval/context.h"
#include "sparql/memory_dataset.h"

namespace quarn::sparql {
namespace {

rdf::Term term(std::size_t i) { return rdf::Term::literal("term number " + std::to_string(i)); }

class TermCacheTest : public ::testing::Test {
 protected:
  std::vector<Id> intern(std::size_t n) {
    std::vector<Id> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(*data.internalize(term(i)));
    return ids;
  }
  MemoryDataset data;
};

TEST_F(TermCacheTest, EntriesStayPutUntilATrimAndAreReusedAfterIt) {
  const std::size_t n = TermCache::MAX_ENTRIES + 10;
  std::vector<Id> ids = intern(n);
  TermCache cache(data);
  std::vector<const CachedTerm*> held;
  for (std::size_t i = 0; i < 5000; ++i) held.push_back(*cache.get(ids[i]));
  for (std::size_t i = 5000; i < TermCache::MAX_ENTRIES; ++i) ASSERT_TRUE(cache.get(ids[i]));
  // Thousands of entries later, every early pointer still shows its own term, and a second
  // get hands out the same entry.
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_EQ(held[i]->term, term(i)) << i;
    ASSERT_EQ(*cache.get(ids[i]), held[i]) << i;
  }
  {
    TermCache::Pin pin(cache);
    cache.trim();  // pinned: nothing moves
    EXPECT_EQ(held[7]->term, term(7));
    EXPECT_EQ(*cache.get(ids[7]), held[7]);
  }
  cache.trim();
  // Emptied: new ids and old ones decode again into reused entries, each its own term.
  for (std::size_t i = TermCache::MAX_ENTRIES; i < n; ++i) EXPECT_EQ((*cache.get(ids[i]))->term, term(i));
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ((*cache.get(ids[i]))->term, term(i)) << i;
  // The typed value read of an uncached term is the term's, cached or not.
  Id number = *data.internalize(rdf::Term::typed_literal("4.50", "http://www.w3.org/2001/XMLSchema#decimal"));
  auto once = cache.typed_value_once(number);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->state, xsd::TypedValue::State::Known);
  EXPECT_EQ(xsd::value_literal((*cache.get(number))->typed_value().value), xsd::value_literal(once->value));
}

TEST_F(TermCacheTest, AFailedDecodeLeavesNoEntry) {
  std::vector<Id> ids = intern(3);
  TermCache cache(data);
  const Id unknown = 987654321;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto missing = cache.get(unknown);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message.empty());
  }
  EXPECT_EQ((*cache.get(ids[2]))->term, term(2));
}

}  // namespace
}  // namespace quarn::sparql
