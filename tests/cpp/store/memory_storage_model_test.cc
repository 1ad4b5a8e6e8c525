// Random sequences of inserts, removals, graph operations and scopes applied both to a
// MemoryStorage and to a plain model (a set of quads, a set of graphs, counters); after every
// step every pattern scan and object range under every selector must agree with the model.
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "printers.h"
#include "store/memory/memory_storage.h"
#include "util/random.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using Opt = std::optional<TermId>;

// Ids drawn from small universes so that collisions, repeats and empty graphs happen often;
// the extremes 0 and the largest id are included.
const std::vector<TermId> SUBJECTS = {TermId(0), TermId::make(TermKind::Iri, 1),
                                      TermId::make(TermKind::BlankNode, 0)};
const std::vector<TermId> PREDICATES = {TermId::make(TermKind::Iri, 2),
                                        TermId(0x3000000000000000)};
// The two middle ids are neighbours and the outer ones are the smallest and largest raw values, so
// an object range can start or stop exactly on an id, hold a single id, or span them all.
const std::vector<TermId> OBJECTS = {TermId(0), TermId(0x4800000000000001),
                                     TermId(0x4800000000000002),
                                     TermId(~std::uint64_t{0})};
const std::vector<TermId> GRAPHS = {TermId::make(TermKind::Iri, 3),
                                    TermId::make(TermKind::BlankNode, 1)};

using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
// The leading flag keeps a default-graph quad apart from one whose graph has raw id 0, as both put
// 0 in the second field.
Key key(const EncodedQuad& q) {
  return {q.graph_name.has_value(), q.graph_name ? q.graph_name->raw() : 0, q.subject.raw(),
          q.predicate.raw(), q.object.raw()};
}

// Reference behaviour of a store. No predicate keeps a zero in counts, and every graph used by a
// quad is in graphs. The generation moves with insert and remove but not with drop, so compare
// also checks that dropping a graph leaves the storage's generation alone.
struct Model {
  std::map<Key, EncodedQuad> quads;
  std::set<TermId> graphs;
  std::map<TermId, std::uint64_t> counts;
  std::uint64_t generation = 0;

  // A quad already present fails the emplace and returns before the graphs, the count or the
  // generation are touched.
  bool insert(const EncodedQuad& q) {
    if (!quads.emplace(key(q), q).second) return false;
    if (q.graph_name) graphs.insert(*q.graph_name);
    ++counts[q.predicate];
    ++generation;
    return true;
  }
  // The graph stays registered even when its last quad goes; only drop unregisters it.
  bool remove(const EncodedQuad& q) {
    if (quads.erase(key(q)) == 0) return false;
    // The erased quad was counted by insert, so the entry is at least 1 here. At 0 it is erased,
    // since predicate_counts must not list it.
    if (--counts[q.predicate] == 0) counts.erase(q.predicate);
    ++generation;
    return true;
  }
  // The answer tells whether the graph was registered, not whether it held quads: an empty
  // registered graph gives true. Default-graph quads hold nullopt, which never equals g, so they
  // stay.
  bool drop(TermId g) {
    for (auto it = quads.begin(); it != quads.end();) {
      if (it->second.graph_name == g) {
        if (--counts[it->second.predicate] == 0) counts.erase(it->second.predicate);
        it = quads.erase(it);
      } else {
        ++it;
      }
    }
    return graphs.erase(g) > 0;
  }
};

std::vector<GraphSelector> selectors() {
  std::vector<GraphSelector> out = {GraphSelector::default_graph(), GraphSelector::all_named(),
                                    GraphSelector::any()};
  for (TermId g : GRAPHS) out.push_back(GraphSelector::named(g));
  return out;
}

bool selected(const EncodedQuad& q, GraphSelector graphs) {
  switch (graphs.kind) {
    case GraphSelector::Kind::DefaultGraph: return !q.graph_name;
    case GraphSelector::Kind::Named: return q.graph_name == graphs.graph;
    case GraphSelector::Kind::AllNamed: return q.graph_name.has_value();
    case GraphSelector::Kind::Any: return true;
  }
  return false;
}

// Scan results as a sorted multiset, to compare with the model regardless of index order.
std::vector<Key> keys_of(QuadIter iter) {
  std::vector<Key> out;
  while (auto item = iter->next()) {
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An error item
    // fails the test and is left out of the list.
    EXPECT_TRUE(item->has_value());
    if (*item) out.push_back(key(**item));
  }
  // Duplicates survive the sort, so a scan that yields a quad twice differs from the model.
  std::sort(out.begin(), out.end());
  return out;
}

template <class Keep>
std::vector<Key> model_keys(const Model& model, GraphSelector graphs, Keep keep) {
  std::vector<Key> out;
  for (const auto& [k, q] : model.quads)
    if (selected(q, graphs) && keep(q)) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Opt> optional_ids(const std::vector<TermId>& ids) {
  std::vector<Opt> out = {std::nullopt};
  out.insert(out.end(), ids.begin(), ids.end());
  return out;
}

// For 5 selectors, 4 subjects and 3 predicates (each with the unbound choice) it runs 5 object
// patterns and 16 object ranges: 60 * 21 = 1260 scans a call.
void compare(const Storage& storage, const Model& model) {
  ASSERT_EQ(storage.len(), model.quads.size());
  ASSERT_EQ(storage.generation(), model.generation);
  // The set iterates in ascending id order, so named_graphs must list the graphs in that order,
  // inside a scope too.
  ASSERT_EQ(*storage.named_graphs(), std::vector<TermId>(model.graphs.begin(), model.graphs.end()));
  std::vector<std::pair<TermId, std::uint64_t>> counts(model.counts.begin(), model.counts.end());
  // The counts start in id order and the sort is stable, so equal counts stay in ascending id:
  // a:2, b:5, c:2 becomes b, a, c.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ASSERT_EQ(storage.predicate_counts(), counts);
  for (TermId p : PREDICATES) {
    auto it = model.counts.find(p);
    ASSERT_EQ(storage.predicate_count(p), it == model.counts.end() ? 0 : it->second);
  }
  for (TermId g : GRAPHS) ASSERT_EQ(*storage.contains_graph(g), model.graphs.contains(g));

  for (GraphSelector graphs : selectors()) {
    for (Opt s : optional_ids(SUBJECTS)) {
      for (Opt p : optional_ids(PREDICATES)) {
        for (Opt o : optional_ids(OBJECTS)) {
          auto keep = [&](const EncodedQuad& q) {
            return (!s || q.subject == *s) && (!p || q.predicate == *p) &&
                   (!o || q.object == *o);
          };
          ASSERT_EQ(keys_of(storage.quads_for_pattern(s, p, o, graphs)),
                    model_keys(model, graphs, keep));
        }
        // Both bounds are inclusive. Pairs with lo above hi are tried too: keep then accepts
        // nothing and the storage must return an empty scan.
        for (TermId lo : OBJECTS) {
          for (TermId hi : OBJECTS) {
            auto keep = [&](const EncodedQuad& q) {
              return lo <= q.object && q.object <= hi && (!s || q.subject == *s) &&
                     (!p || q.predicate == *p);
            };
            ASSERT_EQ(keys_of(storage.quads_in_object_range(s, p, lo, hi, graphs)),
                      model_keys(model, graphs, keep));
          }
        }
      }
    }
  }
  for (const auto& [k, q] : model.quads) ASSERT_TRUE(*storage.contains(q));
}

TEST(MemoryStorageModel, RandomOperationsAgreeWithAPlainModel) {
  // A fresh seed each run explores new sequences. The trace prints it on failure, and putting that
  // value here replays the same sequence.
  const std::uint64_t seed = util::os_random_u64();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](const std::vector<TermId>& ids) { return ids[rng() % ids.size()]; };
  auto random_quad = [&] {
    EncodedQuad q{pick(SUBJECTS), pick(PREDICATES), pick(OBJECTS), std::nullopt};
    if (rng() % 3 != 0) q.graph_name = pick(GRAPHS);
    return q;
  };

  auto storage = MemoryStorage::create();
  Model model;
  std::optional<Model> at_begin;  // the model when the open scope began
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Weights in percent: insert 40, remove 25, create 7, drop 6, begin 10, commit 6, abort 6.
    unsigned op = rng() % 100;
    if (op < 40) {
      EncodedQuad q = random_quad();
      ASSERT_EQ(*storage->insert(q), model.insert(q)) << q.debug();
    } else if (op < 65) {
      EncodedQuad q = random_quad();
      ASSERT_EQ(*storage->remove(q), model.remove(q)) << q.debug();
    } else if (op < 72) {
      TermId g = pick(GRAPHS);
      ASSERT_EQ(*storage->create_graph(g), model.graphs.insert(g).second);
    } else if (op < 78) {
      TermId g = pick(GRAPHS);
      ASSERT_EQ(*storage->drop_graph(g), model.drop(g));
    } else if (op < 88) {
      auto begun = storage->begin_scope();
      // A begin inside an open scope must fail, and at_begin then keeps the copy from the first
      // begin.
      ASSERT_EQ(begun.has_value(), !at_begin.has_value());
      if (!at_begin) at_begin = model;
    } else if (op < 94) {
      auto committed = storage->commit_scope();
      ASSERT_EQ(committed.has_value(), at_begin.has_value());
      at_begin.reset();
    } else {
      // Without an open scope the abort must change nothing, so the model stays too. Otherwise the
      // whole model goes back, generation included.
      storage->abort_scope();
      if (at_begin) model = *std::exchange(at_begin, std::nullopt);
    }
    ASSERT_EQ(storage->scope_open(), at_begin.has_value());
    // Runs with a scope still open as well, so scans must see the scope's own uncommitted writes.
    compare(*storage, model);
  }
}

}  // namespace
}  // namespace quarn::store
