#include "io/jsonld/jsonld_parser.h"

#include <cstdio>

#include "io/jsonld/expansion.h"
#include "io/jsonld/json_reader.h"
#include "io/jsonld/node_map.h"
#include "io/quad_parser.h"
#include "util/random.h"

namespace quarn::io {
namespace jsonld {

std::expected<std::unique_ptr<JsonLdDocument>, RdfParseError> JsonLdDocument::read(ByteSource& input,
                                                                                  const JsonLdOptions& options) {
  NodeMap map;
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "j%016llx", static_cast<unsigned long long>(util::os_random_u64()));
  BlankNodeIssuer issuer(prefix);
  {
    // The document and its expanded form are released once the node map holds their content.
    auto document = read_json(input, MAX_BUFFER, JSONLD_MAX_NESTING);
    if (!document) return std::unexpected(document.error());
    auto expanded = expand_document(*document, options.base);
    if (!expanded) return std::unexpected(RdfParseError::json_ld_syntax(expanded.error().message(), std::nullopt));
    *document = JsonValue();
    auto generated = generate_node_map(*expanded, issuer);
    if (!generated) return std::unexpected(RdfParseError::json_ld_syntax(generated.error().message(), std::nullopt));
    map = std::move(*generated);
  }
  return std::unique_ptr<JsonLdDocument>(new JsonLdDocument(std::move(map), std::move(issuer), options.direction));
}

std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input, const JsonLdOptions& options) {
  auto document = JsonLdDocument::read(input, options);
  if (!document) return std::unexpected(document.error());
  std::vector<rdf::Quad> quads;
  while (auto quad = (*document)->next_quad()) quads.push_back(std::move(*quad));
  return quads;
}

namespace {

class JsonLdParser final : public QuadParser {
 public:
  JsonLdParser(RdfInput input, ParserOptions options) : input_(std::move(input)) {
    if (options.base) options_.base = options.base->str();
  }

  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override {
    if (!document_) {
      auto document = JsonLdDocument::read(*input_, options_);
      input_.reset();
      if (!document) return std::unexpected(document.error());
      document_ = std::move(*document);
    }
    return document_->next_quad();
  }

 private:
  RdfInput input_;
  jsonld::JsonLdOptions options_;
  std::unique_ptr<JsonLdDocument> document_;
};

}  // namespace
}  // namespace jsonld

std::unique_ptr<QuadParser> make_jsonld_parser(RdfInput input, ParserOptions options) {
  return std::make_unique<jsonld::JsonLdParser>(std::move(input), std::move(options));
}

}  // namespace quarn::io
