/*
 * Passes the query through with every triple pattern left in place.
 */
#include "engine/query/extension_hooks.h"

namespace quarn::engine {

sparql::Query rewrite_topology(sparql::Query query) { return query; }

}  // namespace quarn::engine
