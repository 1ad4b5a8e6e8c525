#pragma once
// Geometry literals of the function library: geo:wktLiteral (an optional "<" CRS IRI ">"
// prefix naming CRS84, then WKT) and geo:geoJSONLiteral (GeoJSON, always CRS84), the
// result literals of the functions, and the unit IRIs of the measures.
#include <optional>
#include <string>
#include <string_view>

#include "geo/geometry.h"
#include "rdf/term.h"

namespace quarn::geo {

// The text with the White_Space characters removed from both ends.
std::string_view trim_white_space(std::string_view text);

// True for the names of CRS84: its IRI and its two URNs.
bool is_crs84_name(std::string_view crs);

// A geometry argument: a literal typed exactly geo:wktLiteral or geo:geoJSONLiteral that
// reads. A WKT prefix must name CRS84 (its IRI or either URN); coordinates get no range
// test. Every other term or text gives nothing.
std::optional<Geometry> read_geometry_literal(const rdf::Term& term);

// "<CRS84 IRI> " followed by the WKT text, typed geo:wktLiteral; with as_geojson, what
// write_geojson_literal gives. Nothing only for a value nested too deeply.
std::optional<rdf::Term> write_geometry_literal(const Geometry& geometry, bool as_geojson);
std::optional<rdf::Term> write_geojson_literal(const Geometry& geometry);

rdf::Term boolean_literal(bool value);

// The unit argument of a measure: an IRI's text, or the lexical form of an xsd:anyURI
// literal (untrimmed).
std::optional<std::string> unit_iri_text(const rdf::Term& term);
// Metres per unit: uom:metre, uom:meter 1; uom:kilometre, uom:kilometer 1000.
std::optional<double> unit_factor(std::string_view iri);
// Square metres per unit: uom:square_metre, uom:square_meter 1; uom:square_kilometre,
// uom:square_kilometer 1,000,000.
std::optional<double> area_unit_factor(std::string_view iri);

}  // namespace quarn::geo
