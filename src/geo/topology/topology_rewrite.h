#pragma once
// The GeoSPARQL topology rewrite: every triple pattern whose predicate is one of the 24
// topological relation properties (geo:sfWithin, ...) becomes patterns that bind the WKT
// serialisation of each operand (its own geo:asWKT, or that of a geometry it has through
// geo:hasDefaultGeometry or geo:hasGeometry) and a FILTER calling the geof: function of the
// same name. Patterns inside SERVICE, EXISTS and NOT EXISTS, property paths and VALUES are
// left as they are. A blank-node operand becomes one hidden variable for its whole basic
// graph pattern, so the relation stays tied to the same node. Generated variables are
// hidden: they can clash with no variable of the query and no projection shows them.
#include <optional>
#include <string_view>

#include "geo/topology/relations.h"
#include "sparql/algebra/query.h"

namespace quarn::geo {

// The relation a geo: property IRI names (exact, case-sensitive).
std::optional<Relation> topology_relation(std::string_view iri);

bool has_topology_pattern(const sparql::GraphPattern& pattern);

// The query to evaluate: the input itself when it holds no relation pattern.
sparql::Query rewrite_topology(const sparql::Query& query);

}  // namespace quarn::geo
