#pragma once
// The seam where the GeoSPARQL topology rewrite plugs into query evaluation.
#include "sparql/algebra/query.h"

namespace quarn::engine {

// The query with topological-relation triple patterns replaced by filters over geometries.
sparql::Query rewrite_topology(sparql::Query query);

}  // namespace quarn::engine
