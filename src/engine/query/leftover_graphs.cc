/*
 * Counts the quads in two fixed graphs by resolving each IRI to an id and scanning that graph to
 * its end.
 */
#include "engine/query/leftover_graphs.h"

namespace quarn::engine {

std::expected<std::vector<std::pair<std::string, std::uint64_t>>, RequestError>
leftover_validation_graphs(const store::Storage& storage) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const char* iri : {"urn:quarn:shapes", "urn:quarn:python:shapes"}) {
    auto id = storage.lookup(rdf::Term::iri(iri));
    // A failed lookup ends the whole call and drops any count already gathered, unlike an error
    // during the scan.
    if (!id) return std::unexpected(RequestError::storage(std::move(id.error())));
    if (!*id) continue;
    store::QuadIter scan = storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                     store::GraphSelector::named(**id));
    std::uint64_t count = 0;
    while (scan->next()) ++count;
    if (count > 0) out.emplace_back(iri, count);
  }
  return out;
}

}  // namespace quarn::engine
