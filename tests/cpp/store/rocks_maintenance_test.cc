// Flush, checkpoints and the bracket of a bulk load on the persistent store.
#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_test_support.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Term;

// A failed open is recorded with EXPECT, as ASSERT needs a void function, and comes back as null;
// the caller has to check the pointer before going on where that matters.
std::unique_ptr<RocksStorage> open_ok(const std::filesystem::path& path) {
  auto storage = RocksStorage::open(path);
  EXPECT_TRUE(storage.has_value()) << (storage ? "" : storage.error().debug());
  return storage ? std::move(*storage) : nullptr;
}

// Everything a store answers about its content, terms included.
struct Content {
  std::vector<EncodedQuad> quads;
  std::vector<TermId> graphs;
  std::vector<std::pair<TermId, std::uint64_t>> predicate_counts;
  std::vector<std::pair<TermId, Term>> iris;
  // The generation is compared along with the rest, so a copy or a reopened store must carry the
  // write counter over and not only the quads.
  std::uint64_t len, generation, term_count;
  friend bool operator==(const Content&, const Content&) = default;
};

// The initializers are positional, so their order has to follow the fields of Content; iris starts
// empty and is filled by the walk below.
Content content(const Storage& storage) {
  Content c{*collect_quads(storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                     GraphSelector::any())),
            *storage.named_graphs(),
            storage.predicate_counts(),
            {},
            storage.len(),
            storage.generation(),
            storage.term_count()};
  // The walk covers payloads 0 up to the kind's count. Only IRIs are compared by text; other terms
  // enter through the quads' ids and term_count. Returning an empty result from the callback lets
  // the walk go on.
  EXPECT_TRUE(storage
                  .for_each_term(TermKind::Iri, 0, storage.kind_count(TermKind::Iri),
                                 [&](TermId id, const Term& t) {
                                   c.iris.emplace_back(id, t);
                                   return StorageResult<void>();
                                 })
                  .has_value());
  return c;
}

// The literal differs for each i, so each i gives a distinct quad, while subjects repeat every 7
// and predicates every 3. For i = 10 that is s3, p1, "value number 10" in the default graph; odd
// values go to graph g. Calling it again with a larger number therefore repeats the earlier quads
// and adds only the rest.
void fill(Storage& storage, int quads) {
  for (int i = 0; i < quads; ++i) {
    rdf::Quad q{Term::iri("http://example.org/s" + std::to_string(i % 7)),
                Term::iri("http://example.org/p" + std::to_string(i % 3)),
                Term::literal("value number " + std::to_string(i)),
                i % 2 ? std::optional(Term::iri("http://example.org/g")) : std::nullopt};
    ASSERT_TRUE(insert_quad(storage, q).has_value());
  }
}

TEST(RocksMaintenance, ACheckpointOpensAsAStoreWithTheSameContent) {
  TempDir dir;
  auto storage = open_ok(dir / "store");
  fill(*storage, 50);
  // Leaves 49 of the 50 quads, so the copy must also reflect a deletion.
  ASSERT_TRUE(storage->remove(content(*storage).quads.front()).has_value());
  // An open scope is not part of the checkpoint.
  ASSERT_TRUE(storage->begin_scope().has_value());
  // The scope is aborted before the content is read, which makes this the committed state alone; a
  // new scope is opened afterwards for the checkpoint to meet.
  Content committed = [&] {
    storage->abort_scope();
    return content(*storage);
  }();
  ASSERT_TRUE(storage->begin_scope().has_value());
  // Puts back the removed quad and adds numbers 50 to 59, so the scope sees 60 quads. A checkpoint
  // that leaked them would differ from the committed 49.
  fill(*storage, 60);
  ASSERT_TRUE(storage->checkpoint(dir / "copy").has_value());
  storage->abort_scope();
  auto copy = open_ok(dir / "copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(content(*copy), committed);
  // The copy is a store of its own.
  ASSERT_TRUE(copy->insert({TermId(1), TermId(2), TermId(3)}).has_value());
  // The original forgot the ten literals of its aborted scope.
  EXPECT_EQ(content(*storage), committed);

  // A directory that exists already, or a path with a NUL byte, is refused.
  for (const std::filesystem::path& path :
       {dir / "copy", dir / std::string("bad\0name", 8)}) {
    // The second path is built with an explicit length of 8 (three letters, the NUL, four
    // letters); without it the string would end at "bad".
    auto again = storage->checkpoint(path);
    ASSERT_FALSE(again.has_value()) << path;
    EXPECT_EQ(again.error().kind(), StorageError::Kind::Io);
  }
}

TEST(RocksMaintenance, BulkLoadsAndScopesExcludeEachOther) {
  TempDir dir;
  auto storage = open_ok(dir.path());
  ASSERT_TRUE(storage->begin_scope().has_value());
  EXPECT_EQ(storage->begin_bulk().error().to_string(),
            "corrupt store: a commit scope is open; a bulk load inside one would buffer into it");
  // The refused load must leave the open scope as it was.
  EXPECT_TRUE(storage->scope_open());
  storage->abort_scope();

  ASSERT_TRUE(storage->begin_bulk().has_value());
  EXPECT_EQ(storage->begin_scope().error().to_string(),
            "corrupt store: a bulk load is running; its buffer and a scope's would interleave");
  EXPECT_EQ(storage->begin_bulk().error().to_string(),
            "corrupt store: a bulk load is already running");
  EXPECT_EQ(storage->checkpoint(dir / "copy").error().to_string(),
            "a bulk load is in progress; its writes are buffered outside RocksDB, so a "
            "checkpoint taken now would be consistent and incomplete");
  EXPECT_EQ(storage->spills(), 0u);
  ASSERT_TRUE(storage->end_bulk().has_value());
  // The same path as in the refused call: since an existing directory is refused, this succeeds
  // only if the refusal left none behind.
  EXPECT_TRUE(storage->checkpoint(dir / "copy").has_value());
  EXPECT_TRUE(storage->begin_scope().has_value());
}

TEST(RocksMaintenance, ABulkLoadIsCountedAtItsEndAndDurable) {
  TempDir dir;
  Content loaded;
  {
    auto storage = open_ok(dir.path());
    fill(*storage, 10);
    std::uint64_t generation = storage->generation();
    ASSERT_TRUE(storage->begin_bulk().has_value());
    fill(*storage, 200);  // the first 10 quads again, and 190 new ones
    EncodedQuad repeated{TermId(1), TermId::make(TermKind::Vocab, 0), TermId(2), std::nullopt};
    // Inside a load both inserts of the same quad report true; the repeat is only dropped when the
    // load is counted. Outside a load a repeat reports false.
    ASSERT_EQ(storage->insert(repeated), StorageResult<bool>(true));
    ASSERT_EQ(storage->insert(repeated), StorageResult<bool>(true));
    EXPECT_EQ(storage->len(), 10u);  // counted when the load ends
    // A flush ends the load.
    ASSERT_TRUE(storage->flush().has_value());
    // 10 quads from before, 190 new ones from the second fill and one for the repeated quad make
    // 201.
    EXPECT_EQ(storage->len(), 201u);
    // The whole load moves the generation by one, however many quads it added.
    EXPECT_EQ(storage->generation(), generation + 1);
    EXPECT_EQ(storage->predicate_count(TermId::make(TermKind::Vocab, 0)), 1u);
    // A scope is refused while a load runs, so this shows that the flush closed the load without a
    // call to end_bulk.
    EXPECT_TRUE(storage->begin_scope().has_value());
    storage->abort_scope();
    loaded = content(*storage);
    EXPECT_EQ(loaded.quads.size(), 201u);
  }
  // The first store was closed at the end of the block above, which frees the directory for this
  // open.
  auto storage = open_ok(dir.path());
  EXPECT_EQ(content(*storage), loaded);
}

}  // namespace
}  // namespace quarn::store
