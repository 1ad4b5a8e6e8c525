// Fuzz target: the input read as a WKT and as a GeoJSON geometry literal (in the library's and
// the engine's readers), written back both ways, and passed to the relations, measures and
// constructive functions against a fixed polygon, to the relations against a fixed
// self-crossing line, and related with itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geo/crs/engine_literals.h"
#include "geo/functions/engine_functions.h"
#include "geo/functions/library_functions.h"
#include "geo/functions/relation_functions.h"
#include "geo/literals/geometry_literal.h"
#include "geo/vocabulary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarn;
  // The bytes are copied once and reused under both datatypes, so WKT text also reaches the
  // GeoJSON reader and the reverse.
  std::string text(reinterpret_cast<const char*>(data), size);
  const rdf::Term square = rdf::Term::typed_literal("POLYGON((0 0,2 0,2 2,0 2,0 0))",
                                                    std::string(geo::WKT_LITERAL));
  // The first and third segments, (0 0,2 2) and (2 0,0 2), cross at (1 1), which makes the line
  // not simple.
  const rdf::Term zigzag = rdf::Term::typed_literal("LINESTRING(0 0,2 2,2 0,0 2,1 3)",
                                                    std::string(geo::WKT_LITERAL));
  // Length and distance are asked for in this unit and area in the square one below.
  const rdf::Term metre = rdf::Term::iri(std::string(geo::UOM) + "metre");
  const rdf::Term square_metre = rdf::Term::iri(std::string(geo::UOM) + "square_metre");
  for (std::string_view datatype : {geo::WKT_LITERAL, geo::GEOJSON_LITERAL}) {
    rdf::Term literal = rdf::Term::typed_literal(text, std::string(datatype));
    // Only writing back needs a geometry that was read. The calls after this block run either way,
    // so each function must also cope with a literal it cannot read.
    if (auto g = geo::read_geometry_literal(literal)) {
      (void)geo::write_geometry_literal(*g, false);
      (void)geo::write_geometry_literal(*g, true);
    }
    (void)geo::parse_geometry_arg(literal);
    // The input is the first argument and the fixed shape the second, so the relations against the
    // square and the line are tried in that direction only.
    std::vector<rdf::Term> pair = {literal, square};
    std::vector<rdf::Term> one = {literal};
    std::vector<rdf::Term> with_line = {literal, zigzag};
    // The bound is written by hand: a Relation value of 24 or more would not be reached until it
    // is raised. Each datatype makes 48 calls here, 24 per fixed shape.
    for (int r = 0; r < 24; ++r) {
      (void)geo::relation_function(static_cast<geo::Relation>(r), pair);
      (void)geo::relation_function(static_cast<geo::Relation>(r), with_line);
    }
    (void)geo::geof_relate(std::vector<rdf::Term>{literal, literal, rdf::Term::literal("T*F**FFF*")});
    (void)geo::geof_relate(std::vector<rdf::Term>{literal, square, rdf::Term::literal("T*F**F***")});
    (void)geo::geof_length(std::vector<rdf::Term>{literal, metre});
    (void)geo::geof_area(std::vector<rdf::Term>{literal, square_metre});
    (void)geo::geof_centroid(one);
    (void)geo::geof_envelope(one);
    (void)geo::geof_convex_hull(one);
    (void)geo::geof_is_simple(one);
    (void)geo::geof_dimension(one);
    (void)geo::geo_ext_boundary(one);
    (void)geo::geo_ext_get_srid(one);
    (void)geo::geo_ext_union(pair);
    (void)geo::geo_ext_distance(std::vector<rdf::Term>{literal, square, metre});
    (void)geo::quarn_transform(std::vector<rdf::Term>{literal, rdf::Term::literal("EPSG:27700")});
  }
  // Results are dropped, so a fault shows only as a crash or a sanitizer report. Returning zero
  // lets libFuzzer keep inputs that neither reader accepts.
  return 0;
}
