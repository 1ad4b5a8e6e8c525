#pragma once
// The GeoSPARQL namespaces and the IRIs the geometry functions read or write.
#include <string_view>

namespace quarn::geo {

inline constexpr std::string_view GEO = "http://www.opengis.net/ont/geosparql#";
inline constexpr std::string_view GEOF = "http://www.opengis.net/def/function/geosparql/";
inline constexpr std::string_view UOM = "http://www.opengis.net/def/uom/OGC/1.0/";

inline constexpr std::string_view WKT_LITERAL = "http://www.opengis.net/ont/geosparql#wktLiteral";
inline constexpr std::string_view GEOJSON_LITERAL =
    "http://www.opengis.net/ont/geosparql#geoJSONLiteral";
inline constexpr std::string_view AS_WKT = "http://www.opengis.net/ont/geosparql#asWKT";
inline constexpr std::string_view HAS_DEFAULT_GEOMETRY =
    "http://www.opengis.net/ont/geosparql#hasDefaultGeometry";
inline constexpr std::string_view HAS_GEOMETRY = "http://www.opengis.net/ont/geosparql#hasGeometry";

inline constexpr std::string_view CRS84_IRI = "http://www.opengis.net/def/crs/OGC/1.3/CRS84";
// The other names of CRS84 that a WKT prefix may use.
inline constexpr std::string_view CRS84_URN = "urn:ogc:def:crs:OGC::CRS84";
inline constexpr std::string_view CRS84_URN_VERSIONED = "urn:ogc:def:crs:OGC:1.3:CRS84";

}  // namespace quarn::geo
