/*
 * Encodes each distinct quad to ids, stores it once in a vector, and files its 32-bit position
 * under five keys. The ids come from an inner MemoryDataset, which also answers the term and graph
 * calls, so the ids in a pattern must come from this dataset's own internalize. A scan picks one
 * position list through index_for, and its iterator rechecks what that list does not guarantee,
 * the graph included. Iterators point into the vector and the maps, so load the quads before
 * scanning and keep the dataset alive meanwhile.
 */
#pragma once
// An in-memory dataset with hash indexes on subject, predicate, object, subject+predicate
// and predicate+object, so that a scan with a bound position reads only its matches (the
// linear test dataset would measure its own scans instead of the evaluator).
#include <absl/container/flat_hash_map.h>

#include "sparql/memory_dataset.h"

namespace quarn::sparql {

class IndexedDataset final : public Dataset {
 public:
  void add(const rdf::Quad& quad) {
    std::size_t before = terms_.quad_count();
    terms_.add(quad);
    // Leaving before the index updates keeps a repeated quad from appearing twice in scans and
    // counts.
    if (terms_.quad_count() == before) return;  // a duplicate
    EncodedQuad q{id(quad.subject), id(quad.predicate), id(quad.object), std::nullopt};
    if (quad.graph_name) q.graph_name = id(*quad.graph_name);
    // Taken before the push_back, so it is the new quad's own position: 0 for the first.
    auto n = static_cast<std::uint32_t>(quads_.size());
    quads_.push_back(q);
    by_s_[q.subject].push_back(n);
    by_p_[q.predicate].push_back(n);
    by_o_[q.object].push_back(n);
    by_sp_[{q.subject, q.predicate}].push_back(n);
    by_po_[{q.predicate, q.object}].push_back(n);
  }

  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override { return terms_.internalize(t); }
  std::expected<rdf::Term, DatasetError> externalize(Id i) override { return terms_.externalize(i); }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return terms_.named_graphs(); }
  std::expected<bool, DatasetError> contains_graph(Id g) override { return terms_.contains_graph(g); }

  // The length of the index list a scan would read.
  std::optional<std::uint64_t> estimate_count(std::optional<Id> s, std::optional<Id> p,
                                              std::optional<Id> o) override {
    // Otherwise an upper bound: the graph is not considered, and with s and o bound the by_s_ list
    // is measured. A subject with 8 quads, one of them with that object, gives 8.
    if (!s && !p && !o) return quads_.size();
    const std::vector<std::uint32_t>* list = index_for(s, p, o);
    return list ? list->size() : 0;
  }

  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    const std::vector<std::uint32_t>* list = index_for(s, p, o);
    auto it = std::make_unique<Iterator>();
    it->quads = &quads_;
    // index_for returns null both for an unbound pattern and for a key without quads. Only the
    // first may reach the iterator as null; the second gets the empty list, or it would walk every
    // quad to find nothing.
    it->list = (s || p || o) ? (list ? list : &kEmpty) : nullptr;
    it->s = s;
    it->p = p;
    it->o = o;
    it->graph = g;
    return it;
  }

 private:
  struct Iterator final : QuadIterator {
    const std::vector<EncodedQuad>* quads = nullptr;
    const std::vector<std::uint32_t>* list = nullptr;  // null: every quad
    std::size_t pos = 0;
    std::optional<Id> s, p, o;
    GraphSelector graph;
    std::optional<QuadItem> next() override {
      std::size_t end = list ? list->size() : quads->size();
      while (pos < end) {
        const EncodedQuad& q = (*quads)[list ? (*list)[pos] : pos];
        ++pos;
        // Needed where the list covers only part of the pattern: s and o are served from by_s_,
        // and s, p and o together from by_sp_.
        if ((s && q.subject != *s) || (p && q.predicate != *p) || (o && q.object != *o)) continue;
        bool in_graph = graph.kind == GraphSelector::Kind::DefaultGraph ? !q.graph_name
                        : graph.kind == GraphSelector::Kind::AnyNamed
                            ? q.graph_name.has_value()
                            : q.graph_name == graph.graph;
        if (in_graph) return q;
      }
      return std::nullopt;
    }
  };

  // Tries the pair indexes first, as their lists are never longer than those of either single
  // position.
  const std::vector<std::uint32_t>* index_for(std::optional<Id> s, std::optional<Id> p,
                                              std::optional<Id> o) const {
    if (s && p) return find(by_sp_, std::pair{*s, *p});
    if (p && o) return find(by_po_, std::pair{*p, *o});
    if (s) return find(by_s_, *s);
    if (o) return find(by_o_, *o);
    if (p) return find(by_p_, *p);
    return nullptr;
  }

  Id id(const rdf::Term& t) { return *terms_.internalize(t); }

  template <class Map, class Key>
  static const std::vector<std::uint32_t>* find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  static inline const std::vector<std::uint32_t> kEmpty;
  MemoryDataset terms_;  // the term table (and the graph list)
  std::vector<EncodedQuad> quads_;
  absl::flat_hash_map<Id, std::vector<std::uint32_t>> by_s_, by_p_, by_o_;
  absl::flat_hash_map<std::pair<Id, Id>, std::vector<std::uint32_t>> by_sp_, by_po_;
};

}  // namespace quarn::sparql
