#pragma once
// JSON-LD 1.1 to RDF: the document is read by the streaming JSON reader, expanded (contexts
// inline only), flattened into a node map and turned into quads.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/jsonld/to_rdf.h"
#include "io/parse_error.h"
#include "rdf/term.h"

namespace quarn::io::jsonld {

struct JsonLdOptions {
  std::optional<std::string> base;
  RdfDirection direction = RdfDirection::DirLangString;
};

// Every quad of the document, in node-map order. Blank nodes get labels that carry a random
// prefix, so that two documents never share one.
std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input,
                                                                   const JsonLdOptions& options);

}  // namespace quarn::io::jsonld
