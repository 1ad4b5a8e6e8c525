#pragma once
// Geometry arguments and results of the engine's geometry functions, in any supported
// coordinate reference system: readers that give CRS84 geometries, writers for CRS84 or a
// target system, and the rewriting of library arguments into CRS84.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/crs/crs.h"
#include "geo/geometry.h"
#include "rdf/term.h"

namespace quarn::geo {

// The system a WKT lexical form names by its "<...>" prefix (CRS84 without one) and the WKT
// text after it; nothing for a prefix without ">" or naming no supported system.
std::optional<std::pair<Crs, std::string_view>> split_crs_prefix(std::string_view lexical);

// A WKT lexical form read and moved into CRS84 (CRS84 input is range-tested).
std::optional<Geometry> parse_wkt_any_crs(std::string_view lexical);

// A geometry literal (WKT in any supported system, or GeoJSON) as a CRS84 geometry.
std::optional<Geometry> parse_geometry_arg(const rdf::Term& term);

// A CRS84 geometry as a literal: "<CRS84 IRI> WKT", or GeoJSON.
std::optional<rdf::Term> format_geometry(const Geometry& geometry, bool as_geojson);

// The geometry of a literal written in a target system; GeoJSON only in CRS84.
std::optional<rdf::Term> format_geometry_in_crs(const rdf::Term& term, const Crs& crs,
                                                bool as_geojson);

// An IRI's text, or the lexical form of a simple, xsd:string or xsd:anyURI literal.
std::optional<std::string> iri_text_arg(const rdf::Term& term);

// True when some argument is a geo:geoJSONLiteral and none a geo:wktLiteral.
bool output_as_geojson(std::span<const rdf::Term> args);

// The arguments with every WKT literal whose prefix names a supported system other than CRS84
// rewritten as a CRS84 literal (left as it was when that fails); nothing when no argument
// needs it. A CRS84 literal named by another spelling than the canonical IRI is rewritten too.
std::optional<std::vector<rdf::Term>> reproject_args_to_crs84(std::span<const rdf::Term> args);

rdf::Term any_uri_literal(std::string text);

}  // namespace quarn::geo
