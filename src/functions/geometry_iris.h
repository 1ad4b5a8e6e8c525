#pragma once
// The IRIs of the two geometry function tables, fixed here so that the order of registration
// and the list of geometry functions do not depend on the geometry code being present.
//
// GEOF_TABLE_IRIS: the GeoSPARQL function library, 43 rows under geof:, in byte order.
// GEO_EXT_TABLE_IRIS: the engine's own geometry functions, 12 rows in their registration
// order; the last six replace library rows of the same IRI when registered. The product's own
// transform function lives in the namespace urn:quarn:function#.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::functions {

inline constexpr std::array<std::string_view, 43> GEOF_TABLE_IRIS = {
    "http://www.opengis.net/def/function/geosparql/area",
    "http://www.opengis.net/def/function/geosparql/asGeoJSON",
    "http://www.opengis.net/def/function/geosparql/centroid",
    "http://www.opengis.net/def/function/geosparql/convexHull",
    "http://www.opengis.net/def/function/geosparql/coordinateDimension",
    "http://www.opengis.net/def/function/geosparql/difference",
    "http://www.opengis.net/def/function/geosparql/dimension",
    "http://www.opengis.net/def/function/geosparql/distance",
    "http://www.opengis.net/def/function/geosparql/ehContains",
    "http://www.opengis.net/def/function/geosparql/ehCoveredBy",
    "http://www.opengis.net/def/function/geosparql/ehCovers",
    "http://www.opengis.net/def/function/geosparql/ehDisjoint",
    "http://www.opengis.net/def/function/geosparql/ehEquals",
    "http://www.opengis.net/def/function/geosparql/ehInside",
    "http://www.opengis.net/def/function/geosparql/ehMeet",
    "http://www.opengis.net/def/function/geosparql/ehOverlap",
    "http://www.opengis.net/def/function/geosparql/envelope",
    "http://www.opengis.net/def/function/geosparql/getSRID",
    "http://www.opengis.net/def/function/geosparql/intersection",
    "http://www.opengis.net/def/function/geosparql/isEmpty",
    "http://www.opengis.net/def/function/geosparql/isSimple",
    "http://www.opengis.net/def/function/geosparql/length",
    "http://www.opengis.net/def/function/geosparql/perimeter",
    "http://www.opengis.net/def/function/geosparql/rcc8dc",
    "http://www.opengis.net/def/function/geosparql/rcc8ec",
    "http://www.opengis.net/def/function/geosparql/rcc8eq",
    "http://www.opengis.net/def/function/geosparql/rcc8ntpp",
    "http://www.opengis.net/def/function/geosparql/rcc8ntppi",
    "http://www.opengis.net/def/function/geosparql/rcc8po",
    "http://www.opengis.net/def/function/geosparql/rcc8tpp",
    "http://www.opengis.net/def/function/geosparql/rcc8tppi",
    "http://www.opengis.net/def/function/geosparql/relate",
    "http://www.opengis.net/def/function/geosparql/sfContains",
    "http://www.opengis.net/def/function/geosparql/sfCrosses",
    "http://www.opengis.net/def/function/geosparql/sfDisjoint",
    "http://www.opengis.net/def/function/geosparql/sfEquals",
    "http://www.opengis.net/def/function/geosparql/sfIntersects",
    "http://www.opengis.net/def/function/geosparql/sfOverlaps",
    "http://www.opengis.net/def/function/geosparql/sfTouches",
    "http://www.opengis.net/def/function/geosparql/sfWithin",
    "http://www.opengis.net/def/function/geosparql/spatialDimension",
    "http://www.opengis.net/def/function/geosparql/symDifference",
    "http://www.opengis.net/def/function/geosparql/union",
};

inline constexpr std::array<std::string_view, 12> GEO_EXT_TABLE_IRIS = {
    "http://www.opengis.net/def/function/geosparql/buffer",
    "http://www.opengis.net/def/function/geosparql/boundary",
    "urn:quarn:function#transform",
    "http://jena.apache.org/function/spatial#transformSRS",
    "http://jena.apache.org/function/spatial#transformDatatype",
    "http://jena.apache.org/function/spatial#transform",
    "http://www.opengis.net/def/function/geosparql/getSRID",
    "http://www.opengis.net/def/function/geosparql/union",
    "http://www.opengis.net/def/function/geosparql/intersection",
    "http://www.opengis.net/def/function/geosparql/difference",
    "http://www.opengis.net/def/function/geosparql/symDifference",
    "http://www.opengis.net/def/function/geosparql/distance",
};

// The 12 engine geometry function IRIs, in table order.
std::vector<std::string> geo_ext_iris();

// Every geometry function IRI once, in ascending byte order (49 texts): the library's and the
// engine's IRIs merged.
std::vector<std::string> geosparql_functions();

}  // namespace quarn::functions
