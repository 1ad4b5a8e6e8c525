/*
 * Turns a whole store into comparable text and runs update requests against it under a policy. The
 * text is independent of scan order, so two stores with the same quads and graphs give equal lists
 * even if they were filled differently. Requests get the shared prefixes and a newly prepared
 * access context, and a failure comes back as a value for the test to inspect.
 */
#include "update_fixture.h"

#include <algorithm>

#include "engine/update/execute_update.h"
#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "store/quad_codec.h"

namespace quarn::engine::testing {

std::vector<std::string> dump(const store::Storage& storage) {
  std::vector<std::string> lines;
  store::QuadIter scan = storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                   store::GraphSelector::any());
  while (auto item = scan->next()) {
    // An error becomes a one-line list, which differs from a complete dump and so shows up in the
    // comparison.
    if (!*item) return {"scan error: " + item->error().to_string()};
    auto quad = store::decode_quad(storage, **item);
    if (!quad) return {"decode error: " + quad.error().to_string()};
    std::string line = rdf::to_ntriples(quad->subject) + " " + rdf::to_ntriples(quad->predicate) +
                       " " + rdf::to_ntriples(quad->object);
    if (quad->graph_name) line += " " + rdf::to_ntriples(*quad->graph_name);
    lines.push_back(line + " .");
  }
  std::sort(lines.begin(), lines.end());
  auto graphs = storage.named_graphs();
  if (!graphs) return {"graphs error"};
  std::vector<std::string> names;
  for (core::TermId g : *graphs) {
    auto term = storage.decode(g);
    // decode can fail or find no term; both give "?" here.
    names.push_back("graph " + (term && *term ? rdf::to_ntriples(**term) : "?"));
  }
  std::sort(names.begin(), names.end());
  lines.insert(lines.end(), names.begin(), names.end());
  // Stays last and unsorted, since tests insert expected lines just before it.
  lines.push_back("len " + std::to_string(storage.len()));
  return lines;
}

std::expected<UpdateSummary, RequestError> run_update(store::Storage& storage,
                                                      std::string_view update,
                                                      const Policy& policy,
                                                      const Principal& principal) {
  auto context = AccessContext::prepare(storage, principal, policy);
  // Without a context nothing is executed, and the failure is reported as a storage error.
  if (!context) return std::unexpected(RequestError::storage(context.error()));
  return execute_update(storage, *context, std::string(PREFIXES) + std::string(update),
                        std::nullopt);
}

UpdateSummary counts(std::uint64_t inserted, std::uint64_t deleted, std::uint64_t created,
                     std::uint64_t dropped) {
  return UpdateSummary{inserted, deleted, created, dropped};
}

}  // namespace quarn::engine::testing
