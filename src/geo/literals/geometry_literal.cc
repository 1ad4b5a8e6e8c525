/*
 * Converts between RDF terms and geometries, and reads the unit terms of measures. For reading,
 * the lexical form is trimmed, the datatype picks the GeoJSON or WKT reader, and a WKT text first
 * loses its CRS prefix. Writing goes the other way: a writer produces the text, which is then
 * wrapped in a typed literal, with the CRS84 prefix put in front of WKT. Failures of the readers
 * and writers are passed on as empty optionals.
 */
#include "geo/literals/geometry_literal.h"

#include "geo/literals/geojson_reader.h"
#include "geo/literals/geojson_writer.h"
#include "geo/literals/wkt_reader.h"
#include "geo/literals/wkt_writer.h"
#include "geo/vocabulary.h"
#include "rdf/vocab.h"
#include "util/utf8.h"

namespace quarn::geo {

namespace {

// The code points of Unicode's White_Space property, a wider set than the four blanks that the WKT
// reader skips between tokens.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

constexpr std::string_view XSD_ANY_URI = "http://www.w3.org/2001/XMLSchema#anyURI";

std::optional<Geometry> read_wkt_literal(std::string_view text) {
  if (text.starts_with('<')) {
    // In "<abc> POINT(1 2)" close is 4, so characters 1 to 3 are compared as the name, without
    // trimming.
    std::size_t close = text.find('>');
    if (close == std::string_view::npos || !is_crs84_name(text.substr(1, close - 1)))
      return std::nullopt;
    // The first trim could not reach the blanks behind the prefix. A no-break space there would
    // stop read_wkt, which does not skip it.
    text = trim_white_space(text.substr(close + 1));
  }
  return read_wkt(text);
}

}  // namespace

// Works on whole UTF-8 characters and returns a view into text, so the caller's string must
// outlive the result. Bytes that do not decode count as content and end the trimming on that side.
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    auto c = util::decode_utf8(text, pos);
    if (!c || !is_white_space(*c)) break;
    start = pos;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    // Decoding has to finish exactly at end, or the last bytes are not one whole character and
    // stay. U+00A0 is the bytes C2 A0: begin steps back from A0 to C2, and both are removed
    // together.
    std::size_t pos = begin;
    auto c = util::decode_utf8(text, pos);
    if (!c || pos != end || !is_white_space(*c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

bool is_crs84_name(std::string_view crs) {
  return crs == CRS84_IRI || crs == CRS84_URN || crs == CRS84_URN_VERSIONED;
}

std::optional<Geometry> read_geometry_literal(const rdf::Term& term) {
  if (!term.is_literal()) return std::nullopt;
  std::string_view text = trim_white_space(term.value());
  if (term.datatype() == GEOJSON_LITERAL) return read_geojson(text);
  if (term.datatype() == WKT_LITERAL) return read_wkt_literal(text);
  return std::nullopt;
}

std::optional<rdf::Term> write_geometry_literal(const Geometry& geometry, bool as_geojson) {
  if (as_geojson) return write_geojson_literal(geometry);
  auto wkt = write_wkt(geometry);
  if (!wkt) return std::nullopt;
  std::string text;
  // The 3 stands for "<", ">" and the blank.
  text.reserve(CRS84_IRI.size() + 3 + wkt->size());
  text += '<';
  text += CRS84_IRI;
  text += "> ";
  text += *wkt;
  return rdf::Term::typed_literal(std::move(text), std::string(WKT_LITERAL));
}

std::optional<rdf::Term> write_geojson_literal(const Geometry& geometry) {
  auto json = write_geojson(geometry);
  if (!json) return std::nullopt;
  return rdf::Term::typed_literal(std::move(*json), std::string(GEOJSON_LITERAL));
}

rdf::Term boolean_literal(bool value) {
  return rdf::Term::typed_literal(value ? "true" : "false", std::string(rdf::ns::XSD_BOOLEAN));
}

std::optional<std::string> unit_iri_text(const rdf::Term& term) {
  if (term.is_iri()) return term.value();
  if (term.is_literal() && !term.has_language() && term.datatype() == XSD_ANY_URI)
    return term.value();
  return std::nullopt;
}

namespace {

// Leaves what follows the namespace, so uom:kilometre gives "kilometre". An IRI outside the
// namespace gives nothing, and both factor functions pass that on.
std::optional<std::string_view> uom_local_name(std::string_view iri) {
  if (!iri.starts_with(UOM)) return std::nullopt;
  return iri.substr(UOM.size());
}

}  // namespace

std::optional<double> unit_factor(std::string_view iri) {
  auto name = uom_local_name(iri);
  if (!name) return std::nullopt;
  if (*name == "metre" || *name == "meter") return 1.0;
  if (*name == "kilometre" || *name == "kilometer") return 1000.0;
  return std::nullopt;
}

// Lengths and areas have separate name lists, so uom:metre gives nothing here. A square kilometre
// is 1000 × 1000 = 1,000,000 square metres.
std::optional<double> area_unit_factor(std::string_view iri) {
  auto name = uom_local_name(iri);
  if (!name) return std::nullopt;
  if (*name == "square_metre" || *name == "square_meter") return 1.0;
  if (*name == "square_kilometre" || *name == "square_kilometer") return 1000000.0;
  return std::nullopt;
}

}  // namespace quarn::geo
