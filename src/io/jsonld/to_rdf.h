#pragma once
// JSON-LD node map to RDF quads.
#include <vector>

#include "io/jsonld/node_map.h"
#include "rdf/term.h"

namespace quarn::io::jsonld {

// What becomes of a value object's @direction.
enum class RdfDirection {
  DirLangString,    // an RDF 1.2 directional language-tagged literal
  Dropped,          // the literal keeps its language tag only
  I18nDatatype,     // a literal typed https://www.w3.org/ns/i18n#{language}_{direction}
  CompoundLiteral,  // a blank node with rdf:value, rdf:language and rdf:direction
};

void node_map_to_rdf(const NodeMap& map, RdfDirection direction, BlankNodeIssuer& issuer,
                     std::vector<rdf::Quad>& out);

// The canonical xsd:double text ("1.1E0", "1.0E21").
std::string canonical_double(double d);

}  // namespace quarn::io::jsonld
