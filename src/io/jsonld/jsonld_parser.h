#pragma once
// JSON-LD 1.1 to RDF: the document is read by the streaming JSON reader, expanded (contexts
// inline only), flattened into a node map and turned into quads.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/jsonld/to_rdf.h"
#include "io/parse_error.h"
#include "rdf/term.h"

namespace quarn::io::jsonld {

// The JSON-LD algorithms recurse once per level of the document, so a JSON-LD document nests
// at most this deep (tighter than the JSON reader's own bound): the deepest document then needs
// less than 1 MiB of stack.
inline constexpr std::size_t JSONLD_MAX_NESTING = 256;

struct JsonLdOptions {
  std::optional<std::string> base;
  RdfDirection direction = RdfDirection::DirLangString;
};

// A document read whole and brought into its node map; its quads are then handed out one at
// a time. Blank nodes get labels that carry a random prefix, so that two documents never
// share one.
class JsonLdDocument {
 public:
  static std::expected<std::unique_ptr<JsonLdDocument>, RdfParseError> read(ByteSource& input,
                                                                            const JsonLdOptions& options);
  JsonLdDocument(const JsonLdDocument&) = delete;
  JsonLdDocument& operator=(const JsonLdDocument&) = delete;

  // The next quad, in node-map order, or nothing at the end.
  std::optional<rdf::Quad> next_quad() { return quads_.next(); }

 private:
  JsonLdDocument(NodeMap map, BlankNodeIssuer issuer, RdfDirection direction)
      : map_(std::move(map)), issuer_(std::move(issuer)), quads_(map_, direction, issuer_) {}

  NodeMap map_;
  BlankNodeIssuer issuer_;
  NodeMapQuads quads_;
};

// Every quad of a document at once.
std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input,
                                                                   const JsonLdOptions& options);

}  // namespace quarn::io::jsonld
