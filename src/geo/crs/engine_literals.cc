/*
 * Turns RDF literals into CRS84 geometries and back again. Readers strip the optional "<...>"
 * prefix, resolve it to a system, read the remaining WKT and move the coordinates into CRS84;
 * GeoJSON is read without a prefix step. Writers go the other way, starting from CRS84. A step
 * that fails gives an absent result, except in the argument rewriting, which keeps the literal it
 * was given.
 */
#include "geo/crs/engine_literals.h"

#include "geo/literals/geojson_reader.h"
#include "geo/literals/geometry_literal.h"
#include "geo/literals/wkt_reader.h"
#include "geo/literals/wkt_writer.h"
#include "geo/vocabulary.h"
#include "rdf/vocab.h"

namespace quarn::geo {

namespace {

constexpr std::string_view XSD_ANY_URI = "http://www.w3.org/2001/XMLSchema#anyURI";

// A language-tagged literal is refused before its datatype is compared.
bool is_typed(const rdf::Term& t, std::string_view datatype) {
  return t.is_literal() && !t.has_language() && t.datatype() == datatype;
}

}  // namespace

std::optional<std::pair<Crs, std::string_view>> split_crs_prefix(std::string_view lexical) {
  std::string_view text = trim_white_space(lexical);
  if (!text.starts_with('<')) return std::pair{Crs::crs84(), text};
  // For "<abc> POINT(1 2)" close is 4, so substr(1, 3) gives "abc" and the WKT starts after
  // position 4. The returned text is a view, so the bytes behind the argument must outlive it.
  std::size_t close = text.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  auto crs = parse_crs(text.substr(1, close - 1));
  if (!crs) return std::nullopt;
  return std::pair{*crs, trim_white_space(text.substr(close + 1))};
}

std::optional<Geometry> parse_wkt_any_crs(std::string_view lexical) {
  auto split = split_crs_prefix(lexical);
  if (!split) return std::nullopt;
  auto g = read_wkt(split->second);
  if (!g) return std::nullopt;
  // This runs even when the prefix is CRS84 or absent, because the transform is then what tests
  // the range.
  return transform_coordinates(*g, split->first, Crs::crs84());
}

std::optional<Geometry> parse_geometry_arg(const rdf::Term& term) {
  if (is_typed(term, GEOJSON_LITERAL)) return read_geojson(trim_white_space(term.value()));
  if (is_typed(term, WKT_LITERAL)) return parse_wkt_any_crs(term.value());
  return std::nullopt;
}

std::optional<rdf::Term> format_geometry(const Geometry& geometry, bool as_geojson) {
  return write_geometry_literal(geometry, as_geojson);
}

std::optional<rdf::Term> format_geometry_in_crs(const rdf::Term& term, const Crs& crs,
                                                bool as_geojson) {
  auto g = parse_geometry_arg(term);
  if (!g) return std::nullopt;
  auto moved = transform_coordinates(*g, Crs::crs84(), crs);
  if (!moved) return std::nullopt;
  if (as_geojson) {
    // GeoJSON output carries no prefix to name another system, so other targets are refused.
    if (!(crs == Crs::crs84())) return std::nullopt;
    return format_geometry(*moved, true);
  }
  auto wkt = write_wkt(*moved);
  if (!wkt) return std::nullopt;
  return rdf::Term::typed_literal("<" + crs_iri(crs) + "> " + *wkt, std::string(WKT_LITERAL));
}

std::optional<std::string> iri_text_arg(const rdf::Term& term) {
  if (term.is_iri()) return term.value();
  if (is_typed(term, rdf::ns::XSD_STRING) || is_typed(term, XSD_ANY_URI)) return term.value();
  return std::nullopt;
}

bool output_as_geojson(std::span<const rdf::Term> args) {
  bool geojson = false;
  for (const auto& a : args) {
    // One WKT argument settles the answer, whatever comes before or after it. An empty list gives
    // false.
    if (is_typed(a, WKT_LITERAL)) return false;
    geojson = geojson || is_typed(a, GEOJSON_LITERAL);
  }
  return geojson;
}

std::optional<std::vector<rdf::Term>> reproject_args_to_crs84(std::span<const rdf::Term> args) {
  std::optional<std::vector<rdf::Term>> copy;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const rdf::Term& a = args[i];
    if (!is_typed(a, WKT_LITERAL)) continue;
    std::string_view text = trim_white_space(a.value());
    if (!text.starts_with('<')) continue;
    std::size_t close = text.find('>');
    if (close == std::string_view::npos) continue;
    std::string_view name = text.substr(1, close - 1);
    auto crs = parse_crs(name);
    // The name is compared as well as the system, so a CRS84 alias gets past this test and is
    // rewritten.
    if (!crs || name == CRS84_IRI) continue;
    // The vector is copied once, at the first literal that needs rewriting, so the common case
    // allocates nothing. Index i is the same in both sequences.
    if (!copy) copy.emplace(args.begin(), args.end());
    if (auto g = parse_wkt_any_crs(text))
      if (auto literal = format_geometry(*g, false)) (*copy)[i] = std::move(*literal);
  }
  return copy;
}

rdf::Term any_uri_literal(std::string text) {
  return rdf::Term::typed_literal(std::move(text), std::string(XSD_ANY_URI));
}

}  // namespace quarn::geo
