#include "geo/functions/engine_functions.h"
#include "geo/crs/engine_literals.h"
#include "geo/literals/geojson_reader.h"
#include "geo/literals/geometry_literal.h"
#include "geo/literals/wkt_reader.h"
#include "geo/vocabulary.h"

#include <nlohmann/json.hpp>

namespace quarn::geo {

namespace {

bool is_typed(const rdf::Term& t, std::string_view datatype) {
  return t.is_literal() && !t.has_language() && t.datatype() == datatype;
}

// The requested datatype: true for GeoJSON, false for WKT, nothing for any other text.
std::optional<bool> requested_geojson(const rdf::Term& term) {
  auto text = iri_text_arg(term);
  if (!text) return std::nullopt;
  if (*text == GEOJSON_LITERAL) return true;
  if (*text == WKT_LITERAL) return false;
  return std::nullopt;
}

std::optional<Crs> crs_argument(const rdf::Term& term) {
  auto text = iri_text_arg(term);
  if (!text) return std::nullopt;
  return parse_crs(*text);
}

// The system a geometry literal is written in: CRS84 for GeoJSON, the WKT prefix's otherwise.
std::optional<Crs> own_crs(const rdf::Term& term) {
  if (is_typed(term, GEOJSON_LITERAL)) return Crs::crs84();
  if (!is_typed(term, WKT_LITERAL)) return std::nullopt;
  auto split = split_crs_prefix(term.value());
  if (!split) return std::nullopt;
  return split->first;
}

}  // namespace

std::optional<rdf::Term> quarn_transform(Args args) {
  if (args.size() != 2) return std::nullopt;
  auto crs = crs_argument(args[1]);
  if (!crs) return std::nullopt;
  return format_geometry_in_crs(args[0], *crs, output_as_geojson(args));
}

std::optional<rdf::Term> spatial_transform_datatype(Args args) {
  if (args.size() != 2) return std::nullopt;
  auto geojson = requested_geojson(args[1]);
  if (!geojson) return std::nullopt;
  auto crs = own_crs(args[0]);
  if (!crs) return std::nullopt;
  return format_geometry_in_crs(args[0], *crs, *geojson);
}

std::optional<rdf::Term> spatial_transform(Args args) {
  if (args.size() != 3) return std::nullopt;
  auto geojson = requested_geojson(args[1]);
  if (!geojson) return std::nullopt;
  auto crs = crs_argument(args[2]);
  if (!crs) return std::nullopt;
  return format_geometry_in_crs(args[0], *crs, *geojson);
}

namespace {

// Whether a JSON object has the form of a GeoJSON Geometry, Feature or FeatureCollection
// (RFC 7946): one of their type names with the member that type requires (an array of
// coordinates, geometries or features; a Feature's geometry an object or null). The members
// themselves are not read.
bool is_geojson_object(const nlohmann::json& json) {
  if (!json.is_object()) return false;
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) return false;
  const auto& name = type->get_ref<const std::string&>();
  auto array_member = [&](const char* key) {
    auto m = json.find(key);
    return m != json.end() && m->is_array();
  };
  if (name == "Point" || name == "MultiPoint" || name == "LineString" ||
      name == "MultiLineString" || name == "Polygon" || name == "MultiPolygon")
    return array_member("coordinates");
  if (name == "GeometryCollection") return array_member("geometries");
  if (name == "FeatureCollection") return array_member("features");
  if (name == "Feature") {
    auto g = json.find("geometry");
    return g != json.end() && (g->is_object() || g->is_null());
  }
  return false;
}

}  // namespace

std::optional<rdf::Term> geo_ext_get_srid(Args args) {
  if (args.size() != 1) return std::nullopt;
  const rdf::Term& t = args[0];
  if (is_typed(t, GEOJSON_LITERAL)) {
    // Any GeoJSON Geometry, Feature or FeatureCollection names CRS84; it need not convert.
    auto json = parse_json(trim_white_space(t.value()));
    if (!json || !is_geojson_object(*json)) return std::nullopt;
    return any_uri_literal(std::string(CRS84_IRI));
  }
  if (!is_typed(t, WKT_LITERAL)) return std::nullopt;
  auto split = split_crs_prefix(t.value());
  if (!split || !read_wkt(split->second)) return std::nullopt;
  return any_uri_literal(crs_iri(split->first));
}

}  // namespace quarn::geo
