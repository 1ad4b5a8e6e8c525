/*
 * Lists a store's named graphs as N-Triples text by decoding each graph's id, and gives up with a
 * storage error at the first failure.
 */
#include "engine/database/named_graphs.h"

#include "rdf/ntriples.h"

namespace quarn::engine {

std::expected<std::vector<std::string>, RequestError> named_graph_names(
    const store::Storage& storage) {
  auto graphs = storage.named_graphs();
  if (!graphs) return std::unexpected(RequestError::storage(graphs.error()));
  std::vector<std::string> names;
  names.reserve(graphs->size());
  for (core::TermId graph : *graphs) {
    auto term = storage.decode(graph);
    if (!term) return std::unexpected(RequestError::storage(term.error()));
    // An id that decodes to no term is skipped, so fewer names than graphs may return.
    if (*term) names.push_back(rdf::to_ntriples(**term));
  }
  return names;
}

}  // namespace quarn::engine
