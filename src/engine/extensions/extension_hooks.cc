/*
 * Forwards a query to the geometry library's topology rewrite and returns the result.
 */
#include "engine/extensions/extension_hooks.h"

#include "geo/topology/topology_rewrite.h"

namespace quarn::engine {

sparql::Query rewrite_topology(sparql::Query query) { return geo::rewrite_topology(query); }

}  // namespace quarn::engine
