#pragma once
// A small in-memory dataset: a term table and a list of quads scanned linearly. It serves
// tests, the conformance runner and benchmarks; it is not an index structure.
#include <vector>

#include <tuple>

#include "sparql/dataset.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

class MemoryDataset final : public Dataset {
 public:
  // Adds a quad (no graph name: the default graph). Duplicates are kept once.
  void add(const rdf::Quad& quad);
  void add(const rdf::Triple& triple) { add(rdf::Quad{triple.subject, triple.predicate, triple.object, {}}); }

  std::expected<Id, DatasetError> internalize(const rdf::Term& term) override;
  std::expected<rdf::Term, DatasetError> externalize(Id id) override;
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> subject,
                                                  std::optional<Id> predicate,
                                                  std::optional<Id> object,
                                                  GraphSelector graph) override;
  std::expected<std::vector<Id>, DatasetError> named_graphs() override;
  std::expected<bool, DatasetError> contains_graph(Id graph) override;

  std::size_t quad_count() const { return quads_.size(); }

 private:
  Id intern(const rdf::Term& term);

  std::vector<rdf::Term> terms_;
  util::HashMap<rdf::Term, Id, rdf::TermHash> ids_;
  std::vector<EncodedQuad> quads_;
  util::HashSet<std::tuple<Id, Id, Id, Id>> quad_keys_;  // graph UNBOUND = default
};

}  // namespace quarn::sparql
