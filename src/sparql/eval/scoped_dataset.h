#pragma once
// A dataset narrowed by a query's FROM and FROM NAMED clauses. FROM graphs together form
// the default graph (their merge: a triple held by several is seen once); FROM NAMED lists
// the named graphs. With FROM NAMED alone the default graph is empty; FROM alone leaves no
// named graph. The graphs are looked up in the underlying dataset, never fetched.
#include <optional>
#include <vector>

#include "sparql/dataset.h"

namespace quarn::sparql {

class ScopedDataset final : public Dataset {
 public:
  ScopedDataset(Dataset& inner, std::vector<Id> default_graphs, std::vector<Id> named_graphs)
      : inner_(inner), default_graphs_(std::move(default_graphs)), named_(std::move(named_graphs)) {}

  std::expected<Id, DatasetError> internalize(const rdf::Term& term) override {
    return inner_.internalize(term);
  }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override { return inner_.externalize(id); }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> subject,
                                                  std::optional<Id> predicate,
                                                  std::optional<Id> object,
                                                  GraphSelector graph) override;
  std::expected<std::vector<Id>, DatasetError> named_graphs() override;
  std::expected<bool, DatasetError> contains_graph(Id graph) override;
  std::optional<std::uint64_t> estimate_count(std::optional<Id> subject, std::optional<Id> predicate,
                                              std::optional<Id> object) override {
    return inner_.estimate_count(subject, predicate, object);
  }

 private:
  Dataset& inner_;
  std::vector<Id> default_graphs_;
  std::vector<Id> named_;
};

}  // namespace quarn::sparql
