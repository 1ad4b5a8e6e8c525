// Bulk loads end to end: the same data loaded plain and bulk gives the same store, the write
// path's counters and hand-offs, the bracket around a load, and what an interrupted load
// leaves.
#include <functional>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "store/rocks/term_row.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Term;
using rocks::bulk::BulkTestAccess;
using rocks::bulk::BulkTuning;

std::unique_ptr<RocksStorage> open_tuned(const std::filesystem::path& path,
                                         const BulkTuning& tuning) {
  auto storage = open_store(path);
  if (storage) BulkTestAccess::set_tuning(*storage, tuning);
  return storage;
}

std::vector<EncodedQuad> encoded(const Storage& storage) {
  auto quads = collect_quads(
      storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, GraphSelector::any()));
  return quads.value_or(std::vector<EncodedQuad>{});
}

struct DifferentialCase {
  std::string name;
  BulkTuning tuning;
  std::size_t preload;  // quads of another data set loaded plainly first
  std::size_t quads;
  std::size_t shared = 0;  // of the loaded quads, the first so many are loaded plainly first too
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const DifferentialCase& c, std::ostream* out) { *out << c.name; }

class BulkDifferential : public testing::TestWithParam<DifferentialCase> {};

TEST_P(BulkDifferential, PlainAndBulkLoadsGiveTheSameStore) {
  const DifferentialCase& c = GetParam();
  std::vector<rdf::Quad> other = generated_quads(c.preload, 2);
  std::vector<rdf::Quad> data = generated_quads(c.quads, 1);
  other.insert(other.end(), data.begin(), data.begin() + c.shared);
  TempDir plain_dir, bulk_dir;
  auto plain = open_tuned(plain_dir.path(), c.tuning);
  auto bulk = open_tuned(bulk_dir.path(), c.tuning);
  ASSERT_TRUE(load_quads(*plain, other, false).has_value());
  ASSERT_TRUE(load_quads(*bulk, other, false).has_value());
  ASSERT_TRUE(load_quads(*plain, data, false).has_value());
  ASSERT_TRUE(load_quads(*bulk, data, true).has_value()) << c.name;

  Dump expected = dump(*plain);
  std::set<rdf::Quad> all = as_set(other);
  all.merge(as_set(data));
  EXPECT_EQ(expected.quads, all);
  EXPECT_EQ(dump(*bulk), expected);
  // Terms get the same ids on both paths.
  EXPECT_EQ(encoded(*bulk), encoded(*plain));
  EXPECT_EQ(bulk->term_count(), plain->term_count());
  expect_consistent(*bulk);
  EXPECT_FALSE(std::filesystem::exists(bulk_dir / "quarn-ingest"));

  bulk.reset();
  auto reopened = open_store(bulk_dir.path());
  EXPECT_EQ(dump(*reopened), expected);
  EXPECT_EQ(reopened->term_count(), plain->term_count());
}

BulkTuning tuned(std::uint64_t ingest_limit, std::uint64_t index_file_rows,
                 std::uint64_t dict_spill_bytes) {
  BulkTuning tuning = small_tuning();
  tuning.ingest_limit = ingest_limit;
  tuning.index_file_rows = index_file_rows;
  tuning.dict_spill_bytes = dict_spill_bytes;
  return tuning;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BulkDifferential,
    testing::Values(
        DifferentialCase{"DefaultSizesIntoAnEmptyStore", BulkTuning{}, 0, 600},
        DifferentialCase{"DefaultSizesIntoAFilledStore", BulkTuning{}, 400, 600},
        DifferentialCase{"SmallSizesIntoAnEmptyStore", small_tuning(), 0, 1500},
        DifferentialCase{"SmallSizesIntoAFilledStore", small_tuning(), 700, 1500},
        // Quads the store holds already, in either graph kind, are counted once.
        DifferentialCase{"SmallSizesIntoAStoreHoldingPartOfTheLoad", small_tuning(), 300, 1500, 700},
        DifferentialCase{"DefaultSizesIntoAStoreHoldingPartOfTheLoad", BulkTuning{}, 0, 600, 450},
        // One quad per hand-off, one key per index file, a dictionary run per pair.
        DifferentialCase{"TinySizes", tuned(1, 1, 1), 50, 120}),
    [](const auto& info) { return info.param.name; });

// Which quads of a load the store holds already: the merge looks its keys up a batch at a
// time, and falls back to point reads where the keys lie among many deleted ones. A store
// that wrote quads 0..written-1 plainly, removed those not kept, and then took a bulk load
// must equal a fresh store that took the kept quads and the load plainly.
struct LookupCase {
  std::string name;
  std::size_t written;
  std::function<bool(std::size_t)> kept;
  std::size_t load_end;  // the load: quads 0..load_end-1 that `loaded` picks, each twice
  std::function<bool(std::size_t)> loaded;
  // Quad i is in the default graph, and from here on in a named one too.
  std::size_t named_from = 0;
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class BulkLookup : public testing::TestWithParam<LookupCase> {};

// The quads 0..end-1 that `pick` picks: quad i in the default graph and, from `named_from`
// on, in a named one. Subjects take ids in the order of i, so the keys of the quads follow it
// in both "dspo" and "gspo".
std::vector<rdf::Quad> numbered_quads(std::size_t end,
                                      const std::function<bool(std::size_t)>& pick,
                                      std::size_t named_from) {
  std::vector<rdf::Quad> quads;
  for (std::size_t i = 0; i < end; ++i) {
    if (!pick(i)) continue;
    Term subject = Term::iri(BULK_EX + "s" + std::to_string(i));
    Term predicate = Term::iri(BULK_EX + "p" + std::to_string(i % 3));
    Term object =
        Term::typed_literal(std::to_string(i), "http://www.w3.org/2001/XMLSchema#integer");
    quads.push_back({subject, predicate, object, std::nullopt});
    if (i >= named_from) quads.push_back({subject, predicate, object, Term::iri(BULK_EX + "g")});
  }
  return quads;
}

TEST_P(BulkLookup, TheLoadCountsExactlyTheQuadsTheStoreLacked) {
  const LookupCase& c = GetParam();
  std::vector<rdf::Quad> kept = numbered_quads(c.written, c.kept, c.named_from);
  std::vector<rdf::Quad> load = numbered_quads(c.load_end, c.loaded, c.named_from);
  std::vector<rdf::Quad> twice = load;
  twice.insert(twice.end(), load.begin(), load.end());

  TempDir plain_dir, bulk_dir;
  auto plain = open_store(plain_dir.path());
  ASSERT_TRUE(plain->insert_batch(kept).has_value());
  ASSERT_TRUE(plain->insert_batch(twice).has_value());
  Dump expected = dump(*plain);
  std::set<rdf::Quad> all = as_set(kept);
  all.merge(as_set(load));
  ASSERT_EQ(expected.quads, all);

  auto bulk = open_store(bulk_dir.path());
  ASSERT_TRUE(
      bulk->insert_batch(numbered_quads(c.written, [](std::size_t) { return true; }, c.named_from))
          .has_value());
  std::vector<EncodedQuad> removed;
  for (const EncodedQuad& quad : encoded(*bulk)) {
    // The object is an inline literal: its number, without a read of the dictionary.
    auto object = bulk->decode(quad.object);
    ASSERT_TRUE(object.has_value() && object->has_value());
    if (!c.kept(std::stoul((*object)->value()))) removed.push_back(quad);
  }
  // Removed by updates too small for the store to compact the markers away after them.
  for (std::size_t first = 0; first < removed.size(); first += 10'000) {
    ASSERT_TRUE(bulk->begin_scope().has_value());
    for (std::size_t i = first; i < std::min(first + 10'000, removed.size()); ++i) {
      ASSERT_EQ(bulk->remove(removed[i]), StorageResult<bool>(true));
    }
    ASSERT_TRUE(bulk->commit_scope().has_value());
  }
  ASSERT_EQ(bulk->len(), kept.size());
  auto loaded = load_quads(*bulk, twice, true);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().debug();

  EXPECT_EQ(dump(*bulk), expected);
  expect_consistent(*bulk);
  bulk.reset();
  auto reopened = open_store(bulk_dir.path());
  EXPECT_EQ(dump(*reopened), expected);
  expect_consistent(*reopened);
}

bool in(std::size_t i, std::size_t first, std::size_t end) { return i >= first && i < end; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BulkLookup,
    testing::Values(
        // Two batches in each family, stored and new keys in each; a run of a hundred stored
        // keys between two of the load's is passed by a seek.
        LookupCase{"StoredKeysAcrossBatches", 3000,
                   [](std::size_t i) { return i % 3 == 0 || in(i, 1200, 1300); }, 3500,
                   [](std::size_t i) { return (i % 2 == 0 && !in(i, 1200, 1300)) || i >= 3000; }},
        // In "dspo", past quad 9 lie 33,990 deletion markers (quad 11, loaded again, among
        // them) before the next stored key: more than a step may pass, so the first batch's
        // keys from 11 on, stored (34000 and on) and new (36000 and on), are point reads.
        LookupCase{"KeysPastManyDeletionMarkers", 36000,
                   [](std::size_t i) { return i < 10 || i >= 34000; }, 37100,
                   [](std::size_t i) {
                     return (i < 10 && i % 2 == 0) || i == 11 || (i >= 34000 && i % 2 == 0);
                   },
                   34000},
        // A store whose every quad was removed is looked up in no longer.
        LookupCase{"EveryStoredQuadRemoved", 2000, [](std::size_t) { return false; }, 3000,
                   [](std::size_t i) { return i % 2 == 0; }}),
    [](const auto& info) { return info.param.name; });

// Write path.

TEST(BulkWritePath, TheIngestLimitTriggersEachHandOff) {
  TempDir dir;
  auto storage = open_tuned(dir.path(), tuned(4, 50, 1 << 20));
  ASSERT_TRUE(storage->begin_bulk().has_value());
  const auto* state = BulkTestAccess::state(*storage);
  std::vector<rdf::Quad> quads = generated_quads(9, 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert_quad(*storage, quads[i]).has_value());
  EXPECT_EQ(storage->spills(), 0u);
  EXPECT_FALSE(state->spill.has_value());
  ASSERT_TRUE(insert_quad(*storage, quads[3]).has_value());
  EXPECT_EQ(storage->spills(), 1u);
  EXPECT_TRUE(state->buffered_quads.empty());
  EXPECT_TRUE(state->spill.has_value());
  for (int i = 4; i < 9; ++i) ASSERT_TRUE(insert_quad(*storage, quads[i]).has_value());
  EXPECT_EQ(storage->spills(), 2u);
  EXPECT_EQ(state->buffered_quads.size(), 1u);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->spills(), 2u);
  EXPECT_EQ(dump(*storage).quads, as_set(quads));
}

TEST(BulkWritePath, EveryQuadIsAcceptedAsNewAndCountedOnceAtTheEnd) {
  TempDir dir;
  auto storage = open_store(dir.path());
  rdf::Quad quad{Term::iri(BULK_EX + "s"), Term::iri(BULK_EX + "p"), Term::iri(BULK_EX + "o"),
                 std::nullopt};
  ASSERT_EQ(insert_quad(*storage, quad), StorageResult<bool>(true));
  std::uint64_t generation = storage->generation();
  ASSERT_TRUE(storage->begin_bulk().has_value());
  EXPECT_EQ(insert_quad(*storage, quad), StorageResult<bool>(true));
  EXPECT_EQ(insert_quad(*storage, quad), StorageResult<bool>(true));
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->len(), 1u);
  EXPECT_EQ(storage->generation(), generation + 1);
}

TEST(BulkWritePath, ResolutionsAreSkippedOnAnEmptyDictionaryAndTimedOnAFilledOne) {
  TempDir dir;
  auto storage = open_store(dir.path());
  Term first = Term::iri(BULK_EX + "first");
  Term second = Term::iri(BULK_EX + "second");

  ASSERT_TRUE(storage->begin_bulk().has_value());
  const auto* state = BulkTestAccess::state(*storage);
  ASSERT_TRUE(state->seen.has_value());
  ASSERT_TRUE(storage->intern(first).has_value());
  EXPECT_EQ(state->resolves, (BulkResolves{.skipped = 1}));
  EXPECT_EQ(state->clock, 1u);
  ASSERT_TRUE(storage->intern(first).has_value());  // answered by the hot-term map
  EXPECT_EQ(state->resolves, (BulkResolves{.skipped = 1}));
  EXPECT_EQ(state->clock, 2u);
  // An inline literal never reaches the dictionary and does not advance the clock.
  ASSERT_TRUE(storage->intern(Term::typed_literal("7", "http://www.w3.org/2001/XMLSchema#integer"))
                  .has_value());
  EXPECT_EQ(state->clock, 2u);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->last_resolves(), (BulkResolves{.skipped = 1}));

  // The dictionary is no longer empty: no filter, one timed read per new resolution.
  ASSERT_TRUE(storage->begin_bulk().has_value());
  state = BulkTestAccess::state(*storage);
  EXPECT_FALSE(state->seen.has_value());
  ASSERT_TRUE(storage->intern(first).has_value());
  ASSERT_TRUE(storage->intern(second).has_value());
  ASSERT_TRUE(storage->intern(second).has_value());
  BulkResolves r = state->resolves;
  EXPECT_EQ(r.hits, 1u);
  EXPECT_EQ(r.misses, 1u);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_EQ(r.buckets[0] + r.buckets[1] + r.buckets[2] + r.buckets[3], 2u);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->last_resolves(), r);
}

TEST(BulkWritePath, TheSeenFilterFollowsItsSizeSetting) {
  struct Case {
    std::uint64_t seen_bytes;
    std::optional<std::uint64_t> bits;
  };
  for (Case c : {Case{0, std::nullopt}, Case{1, 64}, Case{7, 64}, Case{8, 64}, Case{24, 192},
                 Case{268'435'456, std::uint64_t{1} << 31}}) {
    SCOPED_TRACE(c.seen_bytes);
    TempDir dir;
    BulkTuning tuning;
    tuning.seen_bytes = c.seen_bytes;
    auto storage = open_tuned(dir.path(), tuning);
    ASSERT_TRUE(storage->begin_bulk().has_value());
    const auto& seen = BulkTestAccess::state(*storage)->seen;
    ASSERT_EQ(seen.has_value(), c.bits.has_value());
    if (seen) {
      EXPECT_EQ(seen->bits(), *c.bits);
    }
    ASSERT_TRUE(storage->end_bulk().has_value());
  }
}

TEST(BulkWritePath, AHashedKeyKeepsTheCandidatesItAlreadyListed) {
  TempDir dir;
  Term stored = Term::literal(std::string(600, 'm'));
  Term loaded = Term::literal(std::string(600, 'l'));
  TermId stored_id;
  {
    auto storage = open_store(dir.path());
    stored_id = *storage->intern(stored);
  }
  // A collision: the key of the term to load already lists the stored term.
  std::string key = rocks::str2id_key(rocks::encode_term_row(loaded)).key;
  {
    RawDb raw(dir.path());
    raw.put("str2id", key, be64(stored_id.raw()));
  }
  // Every dictionary pair spills a run, so the term's entries reach the store through a
  // flushed epoch while the load goes on.
  auto storage = open_tuned(dir.path(), tuned(1 << 20, 1 << 20, 1));
  ASSERT_TRUE(storage->begin_bulk().has_value());
  auto id = storage->intern(loaded);
  ASSERT_TRUE(id.has_value());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(storage->intern(Term::iri(BULK_EX + std::to_string(i))));
  ASSERT_EQ(storage->intern(loaded), id);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->lookup(loaded), StorageResult<std::optional<TermId>>(*id));
  EXPECT_EQ(storage->lookup(stored), StorageResult<std::optional<TermId>>(stored_id));
  const auto& db = BulkTestAccess::database(*storage);
  std::string candidates;
  ASSERT_TRUE(db.db().Get(rocksdb::ReadOptions(), *db.column_family("str2id"), key, &candidates).ok());
  EXPECT_EQ(candidates, be64(stored_id.raw()) + be64(id->raw()));
}

TEST(BulkWritePath, WritesThatALoadCannotOrderAreRefusedWhileItRuns) {
  TempDir dir;
  auto storage = open_store(dir.path());
  rdf::Quad quad{Term::iri(BULK_EX + "s"), Term::iri(BULK_EX + "p"), Term::iri(BULK_EX + "o"),
                 Term::iri(BULK_EX + "g")};
  ASSERT_TRUE(insert_quad(*storage, quad).has_value());
  auto stored = *lookup_quad(*storage, quad);
  ASSERT_TRUE(storage->begin_bulk().has_value());
  const std::string refused =
      "corrupt store: a bulk load is running; quads cannot be removed and graphs cannot be "
      "created or dropped until it ends";
  EXPECT_EQ(storage->remove(*stored).error().to_string(), refused);
  EXPECT_EQ(storage->create_graph(stored->subject).error().to_string(), refused);
  EXPECT_EQ(storage->drop_graph(*stored->graph_name).error().to_string(), refused);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->remove(*stored), StorageResult<bool>(true));
}

// The bracket.

TEST(BulkBracket, EveryEndRecountsAdvancesTheGenerationAndLeavesNoScratchFiles) {
  TempDir dir;
  auto storage = open_store(dir.path());
  ASSERT_TRUE(load_quads(*storage, generated_quads(50, 4), false).has_value());
  Dump before = dump(*storage);
  std::uint64_t generation = storage->generation();
  // An empty load, and an end without a begin, still recount and count a generation.
  ASSERT_TRUE(storage->begin_bulk().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "quarn-ingest"));
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->generation(), generation + 1);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->generation(), generation + 2);
  EXPECT_EQ(dump(*storage), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
  // Reloading the same quads changes no count.
  ASSERT_TRUE(load_quads(*storage, generated_quads(50, 4), true).has_value());
  EXPECT_EQ(dump(*storage), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
  expect_consistent(*storage);
}

TEST(BulkBracket, ClosingTheStoreFinishesARunningLoad) {
  TempDir dir;
  std::vector<rdf::Quad> quads = generated_quads(300, 5);
  {
    auto storage = open_tuned(dir.path(), small_tuning());
    ASSERT_TRUE(storage->begin_bulk().has_value());
    for (const auto& q : quads) ASSERT_TRUE(insert_quad(*storage, q).has_value());
    ASSERT_TRUE(storage->flush().has_value());
    EXPECT_EQ(BulkTestAccess::state(*storage), nullptr);
  }
  auto storage = open_store(dir.path());
  EXPECT_EQ(dump(*storage).quads, as_set(quads));
  expect_consistent(*storage);
}

TEST(BulkBracket, AStoreDroppedDuringALoadReopensWithoutAnyOfItsQuads) {
  TempDir dir;
  std::vector<rdf::Quad> before = generated_quads(200, 6);
  Dump kept;
  {
    auto storage = open_tuned(dir.path(), small_tuning());
    ASSERT_TRUE(load_quads(*storage, before, false).has_value());
    kept = dump(*storage);
    ASSERT_TRUE(storage->begin_bulk().has_value());
    for (const auto& q : generated_quads(500, 7)) {
      ASSERT_TRUE(insert_quad(*storage, q).has_value());
    }
    EXPECT_GT(storage->spills(), 0u);
    EXPECT_GT(BulkTestAccess::state(*storage)->dict_epoch, 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
  auto storage = open_store(dir.path());
  EXPECT_EQ(dump(*storage), kept);
  expect_consistent(*storage);
  // The store goes on: a new load of the same data completes.
  ASSERT_TRUE(load_quads(*storage, generated_quads(500, 7), true).has_value());
  expect_consistent(*storage);
}

TEST(BulkBracket, OpeningAfterAnInterruptionRecountsAndNeverReissuesAnId) {
  TempDir dir;
  std::uint64_t generation;
  {
    auto storage = open_store(dir.path());
    ASSERT_TRUE(load_quads(*storage, generated_quads(100, 13), false).has_value());
    generation = storage->generation();
  }
  Term planted = Term::iri(BULK_EX + "planted");
  TermId far = TermId::make(TermKind::Iri, 5000);
  {
    // What an interruption can leave: the marker, counts that lag, a counter below an id
    // that an ingested dictionary file holds.
    RawDb raw(dir.path());
    raw.put("default", std::string(rocks::BULK_LOAD_KEY), "");
    raw.put("default", "quad_count", be64(7));
    raw.put("default", "next_iri", be64(3));
    raw.put("id2str", be64(far.raw()), rocks::encode_term_row(planted));
  }
  auto storage = open_store(dir.path());
  EXPECT_EQ(storage->len(), dump(*storage).quads.size());
  EXPECT_EQ(storage->generation(), generation + 1);
  EXPECT_EQ(storage->kind_count(TermKind::Iri), 5001u);
  expect_consistent(*storage);
  auto fresh = storage->intern(Term::iri(BULK_EX + "fresh"));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(*fresh, TermId::make(TermKind::Iri, 5001));
  storage.reset();
  RawDb raw(dir.path());
  EXPECT_EQ(raw.get("default", std::string(rocks::BULK_LOAD_KEY)), std::nullopt);
}

TEST(BulkBracket, TheHotTermMapStaysBoundedWhenReloadingKnownTerms) {
  TempDir dir;
  BulkTuning tuning = small_tuning();
  tuning.hot_term_cap = 100;
  auto storage = open_tuned(dir.path(), tuning);
  std::vector<rdf::Quad> quads = generated_quads(3000, 8);
  ASSERT_TRUE(load_quads(*storage, quads, false).has_value());
  ASSERT_GT(storage->term_count(), 1000u);
  ASSERT_TRUE(storage->begin_bulk().has_value());
  std::size_t largest = 0;
  for (const auto& q : quads) {
    ASSERT_TRUE(insert_quad(*storage, q).has_value());
    largest = std::max(largest, BulkTestAccess::state(*storage)->distinct_terms.size());
  }
  EXPECT_LE(largest, 2 * tuning.hot_term_cap + 1);
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(dump(*storage).quads, as_set(quads));
}

TEST(BulkBracket, DictionaryFlushesAreCountedAndPrintNothing) {
  TempDir dir;
  // Every dictionary pair spills a run, so every intern of a new term starts a flush.
  auto storage = open_tuned(dir.path(), tuned(1 << 20, 1 << 20, 1));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(storage->begin_bulk().has_value());
  ASSERT_TRUE(storage->intern(Term::iri(BULK_EX + "a")).has_value());  // starts flush 0
  ASSERT_TRUE(storage->intern(Term::iri(BULK_EX + "b")).has_value());  // joins it, starts 1
  ASSERT_TRUE(storage->end_bulk().has_value());                       // joins flush 1
  EXPECT_EQ(storage->last_resolves().flushes, 2u);

  // On a filled store every new term costs a read, and the figures are kept the same way.
  ASSERT_TRUE(storage->begin_bulk().has_value());
  ASSERT_TRUE(storage->intern(Term::iri(BULK_EX + "c")).has_value());
  ASSERT_TRUE(storage->intern(Term::iri(BULK_EX + "d")).has_value());
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  BulkResolves r = storage->last_resolves();
  EXPECT_EQ(r.flushes, 2u);
  EXPECT_EQ(r.misses, 2u);
  EXPECT_EQ(r.buckets[0] + r.buckets[1] + r.buckets[2] + r.buckets[3], 2u);
}

}  // namespace
}  // namespace quarn::store
