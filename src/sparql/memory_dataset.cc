/*
 * Stores terms once each and refers to them by number, so quads are compared as small ids and not
 * as terms. Adding a quad interns its terms, then checks a key set before appending to the list.
 * Pattern lookups walk that list through an iterator that borrows it, so the dataset must outlive
 * its iterators. Nothing is removed, so an id stays valid once given out.
 */
#include "sparql/memory_dataset.h"

#include <algorithm>

namespace quarn::sparql {

namespace {

class MemoryQuadIterator final : public QuadIterator {
 public:
  MemoryQuadIterator(const std::vector<EncodedQuad>& quads, std::optional<Id> s,
                     std::optional<Id> p, std::optional<Id> o, GraphSelector g)
      : quads_(quads), s_(s), p_(p), o_(o), g_(g) {}

  std::optional<QuadItem> next() override {
    while (pos_ < quads_.size()) {
      // The position moves on before the tests, so each continue below goes to the next quad and a
      // later call resumes after the one returned.
      const EncodedQuad& q = quads_[pos_++];
      if (s_ && q.subject != *s_) continue;
      if (p_ && q.predicate != *p_) continue;
      if (o_ && q.object != *o_) continue;
      switch (g_.kind) {
        case GraphSelector::Kind::DefaultGraph:
          if (q.graph_name) continue;
          break;
        case GraphSelector::Kind::Named:
          if (q.graph_name != g_.graph) continue;
          break;
        case GraphSelector::Kind::AnyNamed:
          if (!q.graph_name) continue;
          break;
      }
      return q;
    }
    return std::nullopt;
  }

 private:
  // A reference, not a copy. Progress is kept as an index, so it stays meaningful if the vector
  // reallocates.
  const std::vector<EncodedQuad>& quads_;
  std::size_t pos_ = 0;
  std::optional<Id> s_, p_, o_;
  GraphSelector g_;
};

}  // namespace

Id MemoryDataset::intern(const rdf::Term& term) {
  // A new term gets the current table size as its id, which is the slot that push_back fills next:
  // with three terms stored, the fourth gets id 3. The two steps must stay together, or ids and
  // slots drift apart.
  auto [it, inserted] = ids_.try_emplace(term, terms_.size());
  if (inserted) terms_.push_back(term);
  return it->second;
}

void MemoryDataset::add(const rdf::Quad& quad) {
  EncodedQuad q{intern(quad.subject), intern(quad.predicate), intern(quad.object), {}};
  if (quad.graph_name) q.graph_name = intern(*quad.graph_name);
  // UNBOUND fills the graph place of the key for the default graph, so it must not be the id of a
  // real term. Only the key uses it; the stored quad keeps an empty graph name.
  if (quad_keys_.insert({q.subject, q.predicate, q.object, q.graph_name.value_or(UNBOUND)}).second)
    quads_.push_back(q);
}

std::expected<Id, DatasetError> MemoryDataset::internalize(const rdf::Term& term) {
  // A term not seen before is added to the table, even if no quad uses it, so this call can grow
  // the table and does not fail.
  return intern(term);
}

std::expected<rdf::Term, DatasetError> MemoryDataset::externalize(Id id) {
  if (id >= terms_.size()) return std::unexpected(DatasetError{"unknown term id " + std::to_string(id)});
  return terms_[id];
}

std::unique_ptr<QuadIterator> MemoryDataset::quads_for_pattern(std::optional<Id> subject,
                                                               std::optional<Id> predicate,
                                                               std::optional<Id> object,
                                                               GraphSelector graph) {
  return std::make_unique<MemoryQuadIterator>(quads_, subject, predicate, object, graph);
}

std::expected<std::vector<Id>, DatasetError> MemoryDataset::named_graphs() {
  std::vector<Id> out;
  // Graphs come out in order of first appearance. A graph exists here only through its quads, so
  // an empty one is not listed.
  for (const EncodedQuad& q : quads_)
    if (q.graph_name && std::find(out.begin(), out.end(), *q.graph_name) == out.end())
      out.push_back(*q.graph_name);
  return out;
}

std::expected<bool, DatasetError> MemoryDataset::contains_graph(Id graph) {
  return std::any_of(quads_.begin(), quads_.end(),
                     [&](const EncodedQuad& q) { return q.graph_name == graph; });
}

}  // namespace quarn::sparql
