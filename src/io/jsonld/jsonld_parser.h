#pragma once
// JSON-LD 1.1 to RDF: the document is read by the streaming JSON reader, expanded (contexts
// inline only), flattened into a node map and turned into quads.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/jsonld/json_reader.h"
#include "io/jsonld/node_map.h"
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
  // Without an rdfDirection option JSON-LD 1.1 keeps the language tag and drops @direction.
  RdfDirection direction = RdfDirection::Dropped;
};

// Items of a large document's top-level array or "@graph" are held until this many bytes of it
// have been read; a document that ends sooner is read whole, exactly.
inline constexpr std::size_t JSONLD_HOLD_BYTES = 1 << 20;

// A document turned into quads, handed out one at a time. A document whose top level is an
// array, or an object with "@graph" array that only "@context" precedes, is expanded and
// flattened item by item once more than JSONLD_HOLD_BYTES of it have been read, so it is read
// in memory bounded by its largest item; in such a large document no entry may follow
// "@graph". Any other document is read whole. Blank nodes get labels that carry a random
// prefix, so that two documents never share one.
class JsonLdDocument {
 public:
  JsonLdDocument(ByteSource& input, JsonLdOptions options);
  JsonLdDocument(const JsonLdDocument&) = delete;
  JsonLdDocument& operator=(const JsonLdDocument&) = delete;

  // The next quad, nothing at the end, or the error that stops the document.
  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad();

 private:
  enum class Shape { Undecided, TopArray, TopGraph };
  // Reads the next item (or the whole document) into the node map; false at the end.
  std::expected<bool, RdfParseError> load_next();
  std::expected<void, RdfParseError> start_streaming();
  std::expected<void, RdfParseError> flatten_items(JsonArray items);
  std::expected<void, RdfParseError> flatten(std::expected<JsonValue, JsonLdError> expanded);

  JsonReader reader_;
  JsonLdOptions options_;
  BlankNodeIssuer issuer_;
  Shape shape_ = Shape::Undecided;
  ContextPtr graph_context_;  // the context of a streamed top-level "@graph"
  bool graph_had_context_ = false;
  JsonArray held_;  // items read while the document is still small
  NodeMap map_;
  std::optional<NodeMapQuads> quads_;  // over map_
  bool done_ = false;
};

// Every quad of a document at once.
std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input,
                                                                   const JsonLdOptions& options);

}  // namespace quarn::io::jsonld
