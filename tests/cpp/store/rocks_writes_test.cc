// The persistent write path, scopes, bulk bracket and checkpoints: what reaches the database
// and when, the scope limit, damaged index keys, named graphs across memtable and table
// files, a randomized comparison of scans inside scopes with the in-memory store, and batched
// inserts against quad-by-quad ones.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "printers.h"
#include "quad_test_support.h"
#include "rocks_test_support.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {
namespace {

using core::TermId;
using Opt = std::optional<TermId>;

std::unique_ptr<RocksStorage> open_ok(const std::filesystem::path& path) {
  auto storage = RocksStorage::open(path);
  EXPECT_TRUE(storage.has_value()) << (storage ? "" : storage.error().debug());
  return storage ? std::move(*storage) : nullptr;
}

std::vector<EncodedQuad> sorted_scan(const Storage& storage, Opt s, Opt p, Opt o,
                                     GraphSelector graphs) {
  auto quads = collect_quads(storage.quads_for_pattern(s, p, o, graphs));
  EXPECT_TRUE(quads.has_value());
  std::vector<EncodedQuad> out = quads.value_or(std::vector<EncodedQuad>{});
  std::sort(out.begin(), out.end(), [](const EncodedQuad& a, const EncodedQuad& b) {
    auto key = [](const EncodedQuad& q) {
      return std::tuple(q.subject, q.predicate, q.object, q.graph_name.value_or(TermId()),
                        q.graph_name.has_value());
    };
    return key(a) < key(b);
  });
  return out;
}

TEST(RocksWrites, AScopeReachesTheDatabaseOnlyAtItsCommit) {
  TempDir dir;
  const EncodedQuad a{iri(1), iri(2), iri(3), iri(4)}, b{iri(1), iri(2), iri(5), std::nullopt};
  {
    auto storage = open_ok(dir.path());
    ASSERT_TRUE(storage->begin_scope().has_value());
    ASSERT_TRUE(*storage->insert(a));
    ASSERT_TRUE(storage->intern(rdf::Term::iri("http://example.org/x")).has_value());
    // Closed with the scope open: nothing of it is written.
  }
  {
    auto storage = open_ok(dir.path());
    EXPECT_EQ(storage->len(), 0u);
    EXPECT_EQ(storage->term_count(), 0u);
    EXPECT_EQ(*storage->named_graphs(), std::vector<TermId>{});
    ASSERT_TRUE(storage->begin_scope().has_value());
    ASSERT_TRUE(*storage->insert(a));
    ASSERT_TRUE(*storage->remove(a));
    ASSERT_TRUE(*storage->insert(b));
    ASSERT_TRUE(storage->commit_scope().has_value());
    EXPECT_EQ(storage->generation(), 3u);
  }
  RawDb raw(dir.path());
  // The later delete in the batch wins over the earlier put of the same key.
  EXPECT_TRUE(raw.entries("spog").empty());
  EXPECT_EQ(raw.entries("dspo").size(), 1u);
  EXPECT_EQ(raw.get("default", "quad_count"), std::optional<std::string>(be64(1)));
  EXPECT_EQ(raw.get("default", "generation"), std::optional<std::string>(be64(3)));
  // The graph was registered by the insert, which the removal does not undo.
  EXPECT_EQ(raw.entries("graphs").size(), 1u);
}

TEST(RocksWrites, AScopeOverItsLimitFailsWithoutMovingTheCounters) {
  TempDir dir;
  auto storage = open_ok(dir.path());
  ASSERT_TRUE(storage->begin_scope().has_value());
  // 419,430 named-graph inserts of 10 operations each stay under 4,194,304 operations.
  for (std::uint64_t i = 0; i < 419'430; ++i) {
    ASSERT_EQ(storage->insert({iri(i), iri(1), iri(2), iri(3)}), StorageResult<bool>(true));
  }
  const EncodedQuad last{iri(1), iri(1), iri(1), iri(3)};
  auto over = storage->insert(last);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().to_string(),
            "corrupt store: a commit scope exceeded 4194304 buffered operations, about 419430 "
            "quads. A commit that large is a load, and a load belongs on the bulk path, which is "
            "built for the volume and does not promise atomicity.");
  EXPECT_EQ(storage->len(), 419'430u);
  EXPECT_EQ(storage->generation(), 419'430u);
  EXPECT_EQ(storage->predicate_count(iri(1)), 419'430u);
  EXPECT_EQ(storage->contains(last), StorageResult<bool>(false));
  EXPECT_TRUE(storage->scope_open());
  storage->abort_scope();
  EXPECT_EQ(storage->len(), 0u);
  EXPECT_EQ(storage->generation(), 0u);
}

// A commit that removes at least as many stored quads as it leaves (and many) takes the
// deletion markers out of the families it removed from at once; one that removes fewer leaves
// them to RocksDB, which would otherwise rewrite the families at every such commit.
TEST(RocksWrites, ACommitRemovingMostQuadsLeavesNoDeletionMarkers) {
  struct Case {
    std::uint64_t stored, removed;
    bool markers_left;
  };
  for (const Case& c : {Case{20'000, 20'000, false}, Case{50'000, 20'000, true}}) {
    SCOPED_TRACE(std::to_string(c.removed) + " of " + std::to_string(c.stored));
    TempDir dir;
    {
      auto storage = open_ok(dir.path());
      ASSERT_TRUE(storage->begin_scope().has_value());
      for (std::uint64_t i = 0; i < c.stored; ++i) {
        ASSERT_TRUE(*storage->insert({iri(i), iri(1), iri(2), std::nullopt}));
      }
      ASSERT_TRUE(storage->commit_scope().has_value());
      ASSERT_TRUE(storage->begin_scope().has_value());
      for (std::uint64_t i = 0; i < c.removed; ++i) {
        ASSERT_TRUE(*storage->remove({iri(i), iri(1), iri(2), std::nullopt}));
      }
      ASSERT_TRUE(storage->commit_scope().has_value());
      EXPECT_EQ(storage->len(), c.stored - c.removed);
    }
    RawDb raw(dir.path());
    for (std::string family : {"dspo", "dpos", "dosp"}) {
      EXPECT_EQ(raw.deletions(family) > 0, c.markers_left) << family;
      EXPECT_EQ(raw.entries(family).size(), c.stored - c.removed) << family;
    }
  }
}

TEST(RocksWrites, AKeyOfTheWrongWidthIsOneErrorAndTheScanGoesOn) {
  TempDir dir;
  {
    RawDb raw(dir.path());
    raw.put("dspo", be64(1) + be64(2) + be64(3), "");
    raw.put("dspo", be64(1) + be64(2) + be64(3) + "x", "");
    raw.put("dspo", be64(1) + be64(2) + be64(4), "");
  }
  auto storage = open_ok(dir.path());
  auto iter = storage->quads_for_pattern(TermId(1), std::nullopt, std::nullopt,
                                         GraphSelector::default_graph());
  std::vector<std::string> items;
  while (auto item = iter->next()) items.push_back(*item ? item->value().debug() : item->error().debug());
  EXPECT_EQ(items, (std::vector<std::string>{
                       EncodedQuad{TermId(1), TermId(2), TermId(3)}.debug(),
                       "Corruption(\"expected a 24-byte key, got 25\")",
                       EncodedQuad{TermId(1), TermId(2), TermId(4)}.debug()}));
}

TEST(RocksWrites, NamedGraphsAreListedFromMemtablesAndTableFilesAlike) {
  TempDir dir;
  auto storage = open_ok(dir.path());
  std::vector<TermId> expected;
  for (std::uint64_t g = 0; g < 60; ++g) {
    // Graph ids whose leading bytes differ, so that each sits under its own prefix.
    TermId graph(g << 56 | g);
    expected.push_back(graph);
    ASSERT_TRUE(*storage->create_graph(graph));
    if (g == 29) {
      ASSERT_TRUE(storage->flush().has_value());
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*storage->named_graphs(), expected);

  ASSERT_TRUE(storage->begin_scope().has_value());
  TermId created = iri(999), dropped = expected[10], fleeting = iri(998);
  ASSERT_TRUE(*storage->create_graph(created));
  ASSERT_TRUE(*storage->drop_graph(dropped));
  ASSERT_TRUE(*storage->create_graph(fleeting));
  ASSERT_TRUE(*storage->drop_graph(fleeting));
  std::vector<TermId> in_scope = expected;
  in_scope.erase(in_scope.begin() + 10);
  in_scope.push_back(created);
  EXPECT_EQ(*storage->named_graphs(), in_scope);
  EXPECT_EQ(storage->contains_graph(dropped), StorageResult<bool>(false));
  EXPECT_EQ(storage->contains_graph(fleeting), StorageResult<bool>(false));
  ASSERT_TRUE(storage->commit_scope().has_value());
  std::sort(in_scope.begin(), in_scope.end());
  EXPECT_EQ(*storage->named_graphs(), in_scope);
}

// Random inserts, removes, graph drops and scopes applied to both stores: every scan answers
// the same set of quads and every counter the same value, inside scopes and after them.
TEST(RocksWrites, ScansInsideAndAfterScopesAgreeWithTheMemoryStore) {
  TempDir dir;
  auto rocks = open_ok(dir.path());
  auto memory = MemoryStorage::create();
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  auto pick = [&](int n) { return static_cast<std::uint64_t>(random() % n); };
  auto random_quad = [&] {
    Opt graph = pick(3) == 0 ? Opt() : Opt(iri(100 + pick(3)));
    return EncodedQuad{iri(pick(5)), iri(10 + pick(3)), TermId(pick(2) ? iri(20 + pick(4)).raw()
                                                                        : 0x4000000000000000ull + pick(6)),
                       graph};
  };
  auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(rocks->len(), memory->len());
    // (Generations differ by design: a drop counts each removed quad only here.)
    ASSERT_EQ(rocks->predicate_counts(), memory->predicate_counts());
    auto graphs_r = *rocks->named_graphs(), graphs_m = *memory->named_graphs();
    std::sort(graphs_r.begin(), graphs_r.end());
    ASSERT_EQ(graphs_r, graphs_m);
    const GraphSelector selectors[] = {GraphSelector::default_graph(), GraphSelector::all_named(),
                                       GraphSelector::any(), GraphSelector::named(iri(101))};
    for (GraphSelector g : selectors) {
      for (int mask = 0; mask < 8; ++mask) {
        EncodedQuad q = random_quad();
        Opt s = mask & 1 ? Opt(q.subject) : Opt(), p = mask & 2 ? Opt(q.predicate) : Opt(),
            o = mask & 4 ? Opt(q.object) : Opt();
        ASSERT_EQ(sorted_scan(*rocks, s, p, o, g), sorted_scan(*memory, s, p, o, g))
            << "mask " << mask << " selector " << static_cast<int>(g.kind);
      }
      TermId lo(0x4000000000000000ull + pick(3)), hi(0x4000000000000000ull + 2 + pick(4));
      auto range = [&](const Storage& st) {
        auto quads = *collect_quads(st.quads_in_object_range(std::nullopt, iri(11), lo, hi, g));
        std::sort(quads.begin(), quads.end(), [](const auto& a, const auto& b) {
          return std::tuple(a.subject, a.object, a.graph_name.value_or(TermId())) <
                 std::tuple(b.subject, b.object, b.graph_name.value_or(TermId()));
        });
        return quads;
      };
      ASSERT_EQ(range(*rocks), range(*memory));
    }
  };
  for (int round = 0; round < 40; ++round) {
    int mode = static_cast<int>(pick(3));  // 0: no scope, 1: commit, 2: abort
    if (mode) {
      ASSERT_TRUE(rocks->begin_scope().has_value());
      ASSERT_TRUE(memory->begin_scope().has_value());
    }
    for (int step = 0; step < 15; ++step) {
      EncodedQuad q = random_quad();
      std::uint64_t op = pick(12);
      if (op < 6) {
        ASSERT_EQ(rocks->insert(q), memory->insert(q));
      } else if (op < 10) {
        ASSERT_EQ(rocks->remove(q), memory->remove(q));
      } else {
        TermId g = iri(100 + pick(4));
        if (op == 10) {
          ASSERT_EQ(rocks->create_graph(g), memory->create_graph(g));
        } else {
          ASSERT_EQ(rocks->drop_graph(g), memory->drop_graph(g));
        }
      }
    }
    compare("after the steps");
    if (mode == 1) {
      ASSERT_TRUE(rocks->commit_scope().has_value());
      ASSERT_TRUE(memory->commit_scope().has_value());
    } else if (mode == 2) {
      rocks->abort_scope();
      memory->abort_scope();
    }
    compare("after the scope");
  }
}

// Batches written at once leave the database byte for byte as inserting their quads one by
// one does: the same ids in the same order, counters, statistics, graph registrations and
// index keys. The batches repeat terms and quads within themselves and from earlier batches,
// and hold triple terms whose components are new, long literals (hashed dictionary keys),
// blank nodes, inline literals and well-known IRIs.
TEST(RocksWrites, BatchesWriteWhatQuadByQuadInsertsWrite) {
  using rdf::Term;
  const std::string ex = "http://example.org/";
  const Term p = Term::iri(ex + "p"), q = Term::iri(ex + "q"), type = Term::iri(
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  const Term g = Term::iri(ex + "g"), h = Term::iri(ex + "h");
  const Term long1 = Term::literal(std::string(600, 'a')), long2 = Term::literal(std::string(700, 'b'));
  const Term triple = Term::triple(Term::iri(ex + "ts"), Term::iri(ex + "tp"), Term::literal("to"));
  auto s = [&](int i) { return Term::iri(ex + "s" + std::to_string(i)); };
  const std::vector<std::vector<rdf::Quad>> batches = {
      {{s(1), p, Term::literal("one"), std::nullopt},
       {s(1), p, Term::literal("one"), std::nullopt},  // the same quad twice in a batch
       {s(1), type, Term::iri(ex + "C"), std::nullopt},
       {s(1), q, Term::typed_literal("7", "http://www.w3.org/2001/XMLSchema#integer"), g},
       {s(2), p, long1, g},
       {s(3), p, long1, h},
       {Term::blank_node("b1"), q, triple, std::nullopt},
       {triple, p, long2, g}},
      {},
      {{s(1), p, Term::literal("one"), std::nullopt},  // stored by the first batch
       {s(2), p, long1, g},
       {s(4), q, long2, std::nullopt},
       {s(4), q, triple, h},
       {Term::blank_node("b1"), p, Term::lang_literal("hi", "en"), g}},
  };
  TempDir batched_dir, single_dir;
  {
    auto batched = open_ok(batched_dir.path());
    auto single = open_ok(single_dir.path());
    for (const auto& batch : batches) {
      std::uint64_t added = 0;
      for (const rdf::Quad& quad : batch) added += *insert_quad(*single, quad);
      EXPECT_EQ(batched->insert_batch(batch), StorageResult<std::optional<std::uint64_t>>(added));
      EXPECT_EQ(batched->len(), single->len());
      EXPECT_EQ(batched->generation(), single->generation());
      EXPECT_EQ(batched->predicate_counts(), single->predicate_counts());
      EXPECT_EQ(batched->term_count(), single->term_count());
    }
  }
  RawDb batched(batched_dir.path()), single(single_dir.path());
  for (std::string_view family : rocks::COLUMN_FAMILIES) {
    EXPECT_EQ(batched.entries(std::string(family)), single.entries(std::string(family))) << family;
  }
  EXPECT_EQ(batched.entries("default"), single.entries("default"));
}

// Inside a scope or a bulk load a batch is left to the caller, quad by quad.
TEST(RocksWrites, ScopesAndBulkLoadsLeaveBatchesToTheCaller) {
  TempDir dir;
  auto storage = open_ok(dir.path());
  const std::vector<rdf::Quad> batch = {{rdf::Term::iri("http://example.org/s"),
                                         rdf::Term::iri("http://example.org/p"),
                                         rdf::Term::literal("o"), std::nullopt}};
  ASSERT_TRUE(storage->begin_scope().has_value());
  EXPECT_EQ(storage->insert_batch(batch), StorageResult<std::optional<std::uint64_t>>(std::nullopt));
  storage->abort_scope();
  ASSERT_TRUE(storage->begin_bulk().has_value());
  EXPECT_EQ(storage->insert_batch(batch), StorageResult<std::optional<std::uint64_t>>(std::nullopt));
  ASSERT_TRUE(storage->end_bulk().has_value());
  EXPECT_EQ(storage->len(), 0u);
  EXPECT_EQ(storage->term_count(), 0u);
}

}  // namespace
}  // namespace quarn::store
