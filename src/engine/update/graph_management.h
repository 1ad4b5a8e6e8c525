#pragma once
// The graph operations of an update: CLEAR, DROP and CREATE, inside the request's commit scope
// and under its access context.
#include <expected>
#include <string>

#include "engine/error/request_error.h"
#include "engine/policy/access_context.h"
#include "engine/write/update_summary.h"
#include "sparql/algebra/update.h"
#include "store/storage.h"

namespace quarn::engine {

// CLEAR: the quads of the target that the principal may read, collected through the policy
// view first, then each removed through delete_quad_checked. A named graph the store does
// not hold fails with "the graph <g> does not exist".
std::expected<void, RequestError> clear_graph_target(store::Storage& storage,
                                                     AccessContext& context,
                                                     const sparql::GraphTarget& target,
                                                     UpdateSummary& summary);

// DROP: CLEAR, then the graph names removed (GRAPH g: g; NAMED and ALL: every named graph
// that an IRI names) of the graphs the clear left empty. A graph that still holds quads the
// principal may not read keeps them and its name, and is not counted as dropped: so the answer
// tells the principal that it holds such quads (not which nor how many), as a CREATE of the
// graph after it would, which finds the graph still there.
std::expected<void, RequestError> drop_graph_target(store::Storage& storage,
                                                    AccessContext& context,
                                                    const sparql::GraphTarget& target,
                                                    UpdateSummary& summary);

// CREATE: registers a named graph; "the graph <g> already exists" when it is registered.
std::expected<void, RequestError> create_graph(store::Storage& storage, const std::string& iri,
                                               UpdateSummary& summary);

}  // namespace quarn::engine
