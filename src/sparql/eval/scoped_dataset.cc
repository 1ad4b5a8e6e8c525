/*
 * Answers a triple pattern over a fixed list of graphs by scanning them in turn in the underlying
 * dataset. quads_for_pattern turns the graph selector into a list of graph ids and hands it to a
 * ChainedScan, which opens one inner iterator at a time, the next only once the last has run out.
 * The scan owns its copy of the ids but only refers to the inner dataset, which must therefore
 * outlive it.
 */
#include "sparql/eval/scoped_dataset.h"

#include <algorithm>
#include <tuple>

#include "util/hash_tables.h"

namespace quarn::sparql {

namespace {

// Scans of several graphs one after the other. As the default graph (merge) it reports
// each triple once and without a graph name.
class ChainedScan final : public QuadIterator {
 public:
  ChainedScan(Dataset& inner, std::vector<Id> graphs, std::optional<Id> s, std::optional<Id> p,
              std::optional<Id> o, bool as_default)
      : inner_(inner), graphs_(std::move(graphs)), s_(s), p_(p), o_(o), as_default_(as_default) {}

  std::optional<QuadItem> next() override {
    while (true) {
      if (!current_) {
        if (pos_ >= graphs_.size()) return std::nullopt;
        current_ = inner_.quads_for_pattern(s_, p_, o_, GraphSelector::named(graphs_[pos_++]));
      }
      std::optional<QuadItem> item = current_->next();
      if (!item) {
        current_.reset();
        continue;
      }
      // An error is passed on as it is, and so is a quad of a named graph, with its graph name
      // kept.
      if (!*item || !as_default_) return item;
      EncodedQuad q = **item;
      q.graph_name.reset();
      // With one graph the set stays unused; with more it grows by each distinct triple. If two
      // graphs hold (5, 6, 7), the second insert fails and the loop reads on.
      if (graphs_.size() > 1 && !seen_.insert({q.subject, q.predicate, q.object}).second) continue;
      return q;
    }
  }

 private:
  Dataset& inner_;
  std::vector<Id> graphs_;
  std::optional<Id> s_, p_, o_;
  bool as_default_;
  std::size_t pos_ = 0;
  std::unique_ptr<QuadIterator> current_;
  util::HashSet<std::tuple<Id, Id, Id>> seen_;
};

}  // namespace

std::unique_ptr<QuadIterator> ScopedDataset::quads_for_pattern(std::optional<Id> subject,
                                                               std::optional<Id> predicate,
                                                               std::optional<Id> object,
                                                               GraphSelector graph) {
  std::vector<Id> graphs;
  bool as_default = false;
  switch (graph.kind) {
    case GraphSelector::Kind::DefaultGraph:
      graphs = default_graphs_;
      as_default = true;
      break;
    case GraphSelector::Kind::Named:
      // A graph that is not listed leaves the list empty, so the scan ends at its first call
      // without asking the inner dataset.
      if (std::find(named_.begin(), named_.end(), graph.graph) != named_.end()) graphs = {graph.graph};
      break;
    case GraphSelector::Kind::AnyNamed:
      graphs = named_;
      break;
  }
  return std::make_unique<ChainedScan>(inner_, std::move(graphs), subject, predicate, object, as_default);
}

std::expected<std::vector<Id>, DatasetError> ScopedDataset::named_graphs() { return named_; }

std::expected<bool, DatasetError> ScopedDataset::contains_graph(Id graph) {
  return std::find(named_.begin(), named_.end(), graph) != named_.end();
}

}  // namespace quarn::sparql
