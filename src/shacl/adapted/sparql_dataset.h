#pragma once
// The engine model seen as a SPARQL dataset: one ModelGraph is the default graph and, when
// attached, the shapes graph is the one named graph. Ids below the model's term count are
// LocalTermIds; terms the model lacks (query constants, computed values, the shapes graph's
// name) get query-local ids from the term count up, which live as long as the dataset and
// never match a triple. The dataset only reads the model.
//
// Blank nodes leave the dataset with the model's labels ("0_b3") and come back to the same
// term. Blank nodes the evaluator makes (BNODE()) carry labels without an underscore, so they
// never resolve to a model blank node: they stay query-local.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rdf/term.h"
#include "shacl/adapted/model.h"
#include "sparql/dataset.h"
#include "util/hash_tables.h"

namespace quarn::shacl::adapted {

// The name under which SHACL-SPARQL queries see the shapes graph.
inline constexpr std::string_view SHAPES_GRAPH_IRI = "urn:x-shacl:shapes-graph";

class EngineDataset final : public sparql::Dataset {
 public:
  // An attached shapes graph is named SHAPES_GRAPH_IRI: the model's id of that IRI, or a
  // query-local one when the model lacks it.
  EngineDataset(const ModelGraph& default_graph, const TermTable& terms,
                const ModelGraph* shapes_graph = nullptr);

  // The model's id of a term, else its query-local id. Never fails.
  sparql::Id internalize_term(const rdf::Term& term);
  // The query-local id of a term (the model is not consulted), added when new.
  sparql::Id local_term_id(const rdf::Term& term);
  rdf::Term externalize_term(sparql::Id id) const;

  std::optional<sparql::Id> shapes_graph_name() const { return shapes_graph_name_; }

  // sparql::Dataset. A scan of the default graph reads the default graph, one of a named
  // graph or of every named graph reads the shapes graph (when attached and so named), its
  // quads carrying the name; matches come in ascending order of the unbound positions.
  std::expected<sparql::Id, sparql::DatasetError> internalize(const rdf::Term& term) override {
    return internalize_term(term);
  }
  std::expected<rdf::Term, sparql::DatasetError> externalize(sparql::Id id) override;
  std::unique_ptr<sparql::QuadIterator> quads_for_pattern(std::optional<sparql::Id> s,
                                                          std::optional<sparql::Id> p,
                                                          std::optional<sparql::Id> o,
                                                          sparql::GraphSelector graph) override;
  std::expected<std::vector<sparql::Id>, sparql::DatasetError> named_graphs() override;
  std::expected<bool, sparql::DatasetError> contains_graph(sparql::Id graph) override;
  std::optional<std::uint64_t> estimate_count(std::optional<sparql::Id> s,
                                              std::optional<sparql::Id> p,
                                              std::optional<sparql::Id> o) override;

 private:
  bool is_local(std::optional<sparql::Id> id) const { return id && *id >= term_count_; }

  std::optional<sparql::Id> shapes_graph_name_;
  const ModelGraph& default_graph_;
  const TermTable& terms_;
  const ModelGraph* shapes_graph_;
  std::uint64_t term_count_;
  std::vector<rdf::Term> local_terms_;
  util::HashMap<rdf::Term, sparql::Id, rdf::TermHash> local_index_;
};

}  // namespace quarn::shacl::adapted
