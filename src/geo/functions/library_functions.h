#pragma once
// The measures, constructive functions, predicates and set operations of the GeoSPARQL
// function library (the rows beside the relations), each an ExtensionFunction over CRS84
// literals read with read_geometry_literal. Lengths run along great circles of a sphere of
// radius 6371008.8 m, areas on the WGS84 ellipsoid; everything else in the plane of the
// coordinates.
#include <optional>
#include <span>

#include "geo/geometry.h"
#include "rdf/term.h"

namespace quarn::geo {

using Args = std::span<const rdf::Term>;

std::optional<rdf::Term> geof_length(Args args);
std::optional<rdf::Term> geof_perimeter(Args args);
// The area a polygon encloses, whatever the orientation of its rings.
std::optional<rdf::Term> geof_area(Args args);
std::optional<rdf::Term> geof_centroid(Args args);
std::optional<rdf::Term> geof_envelope(Args args);
std::optional<rdf::Term> geof_convex_hull(Args args);
std::optional<rdf::Term> geof_is_empty(Args args);
// OGC simplicity: a line that crosses itself is not simple.
std::optional<rdf::Term> geof_is_simple(Args args);
std::optional<rdf::Term> geof_dimension(Args args);
// The coordinate dimension: 2 for the XY geometries the reader keeps (geof:spatialDimension
// and geof:coordinateDimension).
std::optional<rdf::Term> geof_coordinate_dimension(Args args);
std::optional<rdf::Term> geof_as_geojson(Args args);
std::optional<rdf::Term> geof_union(Args args);
std::optional<rdf::Term> geof_intersection(Args args);
std::optional<rdf::Term> geof_difference(Args args);
std::optional<rdf::Term> geof_sym_difference(Args args);

// The haversine distance in metres between two CRS84 coordinates (the term under the square
// root clamped to [0, 1], so antipodal points give half the circumference, never NaN).
double haversine(Coord a, Coord b);

// An xsd:double literal in the shortest positional form ("INF", "-INF", "NaN" specials).
rdf::Term double_literal(double value);
rdf::Term integer_literal(long long value);

}  // namespace quarn::geo
