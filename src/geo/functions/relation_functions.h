#pragma once
// The 25 relation functions of the GeoSPARQL function library: the 24 topological relations
// under geof: (two geometry literals in, xsd:boolean out) and geof:relate (two geometry
// literals and a DE-9IM pattern). A call that cannot be answered (wrong argument count, a
// literal that does not read, a pattern that is not a literal, GEOS failing) gives nothing.
// Each reads its literals through a cache: the given one, or else the current one
// (GeometryCache::current()), or else one of its own for the call.
#include <optional>
#include <span>

#include "geo/geos/geometry_cache.h"
#include "geo/topology/relations.h"
#include "rdf/term.h"

namespace quarn::geo {

std::optional<rdf::Term> relation_function(GeometryCache& cache, Relation relation,
                                           std::span<const rdf::Term> args);
std::optional<rdf::Term> geof_relate(GeometryCache& cache, std::span<const rdf::Term> args);

std::optional<rdf::Term> relation_function(Relation relation, std::span<const rdf::Term> args);
std::optional<rdf::Term> geof_relate(std::span<const rdf::Term> args);

// One function per relation, for the library's table.
template <Relation R>
std::optional<rdf::Term> relation_row(std::span<const rdf::Term> args) {
  return relation_function(R, args);
}

}  // namespace quarn::geo
