#pragma once
// The engine's own geometry functions: they read geometry arguments in any supported
// coordinate reference system (converted to CRS84) and write CRS84 results, or results in a
// requested system. Six carry library IRIs and replace the library's versions.
#include <optional>

#include "geo/functions/library_functions.h"

namespace quarn::geo {

// geof:buffer (geometry, radius, unit): a MultiPolygon; metric units buffer in a local
// projection around the centroid, angular units in the CRS84 plane.
std::optional<rdf::Term> geo_ext_buffer(Args args);
std::optional<rdf::Term> geo_ext_boundary(Args args);
// quarn:transform and spatialF:transformSRS (geometry, CRS).
std::optional<rdf::Term> quarn_transform(Args args);
std::optional<rdf::Term> spatial_transform_datatype(Args args);
std::optional<rdf::Term> spatial_transform(Args args);
std::optional<rdf::Term> geo_ext_get_srid(Args args);
// The set operations: the library's overlay on arguments rewritten to CRS84, with result
// coordinates snapped to input values within 1e-9.
std::optional<rdf::Term> geo_ext_union(Args args);
std::optional<rdf::Term> geo_ext_intersection(Args args);
std::optional<rdf::Term> geo_ext_difference(Args args);
std::optional<rdf::Term> geo_ext_sym_difference(Args args);
// geof:distance (geometry, geometry, unit IRI): the least haversine distance from the
// vertices of each to its planar closest point on the other; 0 when they intersect.
std::optional<rdf::Term> geo_ext_distance(Args args);

// The topological boundary used by geof:boundary.
std::optional<Geometry> boundary_geometry(const Geometry& geometry);

}  // namespace quarn::geo
