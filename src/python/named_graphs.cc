/*
 * Lists a store's named graphs as N-Triples text, in the order storage gives them; the first
 * storage error ends the call.
 */
#include "python/named_graphs.h"

#include "python/error_mapping.h"
#include "rdf/ntriples.h"

namespace quarn::python {

std::expected<std::vector<std::string>, PendingError> named_graph_names(
    const store::Storage& storage) {
  auto graphs = storage.named_graphs();
  if (!graphs) return std::unexpected(storage_error_to_py(graphs.error()));
  std::vector<std::string> names;
  names.reserve(graphs->size());
  for (core::TermId graph : *graphs) {
    auto term = storage.decode(graph);
    if (!term) return std::unexpected(storage_error_to_py(term.error()));
    // An id that decodes to no term is skipped, so names can be shorter than graphs.
    if (*term) names.push_back(rdf::to_ntriples(**term));
  }
  return names;
}

}  // namespace quarn::python
