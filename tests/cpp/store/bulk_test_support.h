#pragma once
// Test support for bulk loads: generated data of every term shape, a store with small bulk
// sizes, and a consistency check that reads the nine indexes directly.
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_test_support.h"
#include "store/quad_codec.h"
#include "store/rocks/bulk/test_hooks.h"
#include "store/rocks/bulk/scratch.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {

inline const std::string BULK_EX = "http://example.org/bulk/";

// Deterministic quads: default and named graphs, blank nodes, triple terms, inline, short,
// long and language-tagged literals, and literals whose rows exceed 512 bytes. `seed` picks
// the data set; sets with different seeds share some terms.
inline std::vector<rdf::Quad> generated_quads(std::size_t n, std::uint64_t seed) {
  using rdf::Term;
  std::mt19937_64 random(seed);
  auto pick = [&](std::uint64_t k) { return k == 0 ? 0 : random() % k; };
  std::uint64_t spread = n / 4 + 1;
  std::vector<rdf::Quad> quads;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t s = pick(spread);
    Term subject = s % 7 == 0 ? Term::blank_node("b" + std::to_string(s))
                              : Term::iri(BULK_EX + "s" + std::to_string(s));
    Term predicate = pick(10) == 0
                         ? Term::iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type")
                         : Term::iri(BULK_EX + "p" + std::to_string(pick(20)));
    std::uint64_t o = pick(spread);
    Term object = Term::iri(BULK_EX + "o" + std::to_string(o));
    switch (pick(8)) {
      case 0: object = Term::typed_literal(std::to_string(o), "http://www.w3.org/2001/XMLSchema#integer"); break;
      case 1: object = Term::literal("short " + std::to_string(o % 50)); break;
      case 2: object = Term::literal("a literal long enough to need the dictionary, number " + std::to_string(o)); break;
      case 3: object = Term::literal(std::string(600, 'x') + std::to_string(o % 40)); break;
      case 4: object = Term::lang_literal("mot numéro " + std::to_string(o), "fr"); break;
      case 5:
        object = Term::triple(Term::iri(BULK_EX + "s" + std::to_string(o)),
                              Term::iri(BULK_EX + "p1"),
                              Term::literal("quoted " + std::to_string(o % 100)));
        break;
      case 6: object = Term::blank_node("b" + std::to_string(o * 7)); break;
      default: break;
    }
    std::optional<Term> graph;
    std::uint64_t g = pick(10);
    if (g < 3) graph = Term::iri(BULK_EX + "g" + std::to_string(g + seed % 2));
    if (g == 3) graph = Term::blank_node("graph" + std::to_string(seed % 3));
    quads.push_back({std::move(subject), std::move(predicate), std::move(object), std::move(graph)});
  }
  return quads;
}

// Small sizes: every phase of a load (hand-offs, dictionary epochs, several index files
// per order) happens with a few hundred quads.
inline rocks::bulk::BulkTuning small_tuning() {
  rocks::bulk::BulkTuning tuning;
  tuning.ingest_limit = 64;
  tuning.index_file_rows = 50;
  tuning.dict_spill_bytes = 4096;
  tuning.seen_bytes = 1024;
  tuning.hot_term_cap = 256;
  return tuning;
}

inline std::unique_ptr<RocksStorage> open_store(const std::filesystem::path& path) {
  auto storage = RocksStorage::open(path);
  EXPECT_TRUE(storage.has_value()) << (storage ? "" : storage.error().debug());
  return storage ? std::move(*storage) : nullptr;
}

// Loads the quads through insert_quad, as a load does, inside a bulk bracket when `bulk`.
inline StorageResult<void> load_quads(RocksStorage& storage, const std::vector<rdf::Quad>& quads,
                                      bool bulk) {
  // What the database does before each write request.
  QUARN_CHECK(storage.recover());
  if (bulk) QUARN_CHECK(storage.begin_bulk());
  StorageResult<void> loaded;
  for (const rdf::Quad& quad : quads) {
    auto inserted = insert_quad(storage, quad);
    if (!inserted) {
      loaded = std::unexpected(inserted.error());
      break;
    }
  }
  if (bulk) {
    auto ended = storage.end_bulk();
    if (!ended) return ended;
  }
  return loaded;
}

// Every stored quad, decoded, with the named graphs, counters and predicate counts.
struct Dump {
  std::set<rdf::Quad> quads;
  std::set<rdf::Term> graphs;
  std::uint64_t len = 0;
  std::map<rdf::Term, std::uint64_t> predicate_counts;
  friend bool operator==(const Dump&, const Dump&) = default;
};

inline Dump dump(const Storage& storage) {
  Dump d;
  auto quads = collect_quads(storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                       GraphSelector::any()));
  EXPECT_TRUE(quads.has_value());
  if (!quads) return d;
  for (const EncodedQuad& q : *quads) {
    auto decoded = decode_quad(storage, q);
    EXPECT_TRUE(decoded.has_value()) << q.debug();
    if (decoded) d.quads.insert(*decoded);
  }
  for (core::TermId graph : storage.named_graphs().value_or(std::vector<core::TermId>{})) {
    d.graphs.insert(storage.decode(graph).value_or(std::nullopt).value_or(rdf::Term::literal("?")));
  }
  d.len = storage.len();
  for (const auto& [predicate, count] : storage.predicate_counts()) {
    d.predicate_counts[*storage.decode(predicate).value_or(std::nullopt)] = count;
  }
  return d;
}

inline std::set<rdf::Quad> as_set(const std::vector<rdf::Quad>& quads) {
  return {quads.begin(), quads.end()};
}

// The consistency of a store: every index agrees with every other, every id decodes, the
// graph of every named quad is registered, no id lies at or past its kind's counter, and
// the counters equal a recount. Reads the column families directly.
inline void expect_consistent(RocksStorage& storage) {
  const auto& db = rocks::bulk::BulkTestAccess::database(storage);
  using Ids = std::tuple<core::TermId, core::TermId, core::TermId, std::optional<core::TermId>>;
  auto keys_of = [&](std::string_view family) {
    std::set<Ids> quads;
    rocksdb::ReadOptions options;
    options.total_order_seek = true;
    std::unique_ptr<rocksdb::Iterator> it(
        db.db().NewIterator(options, *db.column_family(family)));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      EncodedQuad q =
          rocks::quad_from_key(rocks::index_positions(family), it->key().ToStringView());
      quads.insert({q.subject, q.predicate, q.object, q.graph_name});
    }
    EXPECT_TRUE(it->status().ok());
    return quads;
  };
  std::set<Ids> triples = keys_of("dspo");
  for (std::string_view family : {"dpos", "dosp"}) {
    EXPECT_EQ(keys_of(family), triples) << family << " disagrees with dspo";
  }
  std::set<Ids> named = keys_of("spog");
  for (std::string_view family : {"posg", "ospg", "gspo", "gpos", "gosp"}) {
    EXPECT_EQ(keys_of(family), named) << family << " disagrees with spog";
  }
  std::set<core::TermId> registered;
  for (core::TermId g : storage.named_graphs().value_or(std::vector<core::TermId>{})) {
    registered.insert(g);
  }
  std::map<core::TermId, std::uint64_t> counts;
  auto check_id = [&](core::TermId id) {
    auto decoded = storage.decode(id);
    EXPECT_TRUE(decoded.has_value() && decoded->has_value()) << "id " << id.debug() << " does not decode";
    if (core::is_dictionary_kind(id.kind())) {
      EXPECT_LT(id.payload(), storage.kind_count(id.kind())) << id.debug();
    }
  };
  for (const auto* set : {&triples, &named}) {
    for (const auto& [subject, predicate, object, graph] : *set) {
      check_id(subject);
      check_id(predicate);
      check_id(object);
      if (graph) {
        check_id(*graph);
        EXPECT_TRUE(registered.contains(*graph)) << graph->debug() << " is not registered";
      }
      ++counts[predicate];
    }
  }
  EXPECT_EQ(storage.len(), triples.size() + named.size());
  std::map<core::TermId, std::uint64_t> stored;
  for (const auto& [predicate, count] : storage.predicate_counts()) stored[predicate] = count;
  EXPECT_EQ(stored, counts);
}

}  // namespace quarn::store
