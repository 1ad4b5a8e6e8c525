#pragma once
// Short constructors of geometry literals for the geometry tests.
#include <string>

#include "geo/vocabulary.h"
#include "rdf/term.h"

namespace quarn::geo::testing {

inline rdf::Term wkt(const std::string& text) {
  return rdf::Term::typed_literal(text, std::string(WKT_LITERAL));
}
inline rdf::Term geojson(const std::string& text) {
  return rdf::Term::typed_literal(text, std::string(GEOJSON_LITERAL));
}

}  // namespace quarn::geo::testing
