#include "io/jsonld/jsonld_parser.h"

#include <cstdio>

#include "io/jsonld/expansion.h"
#include "io/jsonld/json_reader.h"
#include "io/jsonld/node_map.h"
#include "io/quad_parser.h"
#include "util/random.h"

namespace quarn::io {
namespace jsonld {

std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input,
                                                                   const JsonLdOptions& options) {
  auto document = read_json(input);
  if (!document) return std::unexpected(document.error());
  auto expanded = expand_document(*document, options.base);
  if (!expanded) return std::unexpected(RdfParseError::json_ld_syntax(expanded.error().message(), std::nullopt));
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "j%016llx", static_cast<unsigned long long>(util::os_random_u64()));
  BlankNodeIssuer issuer(prefix);
  auto map = generate_node_map(*expanded, issuer);
  if (!map) return std::unexpected(RdfParseError::json_ld_syntax(map.error().message(), std::nullopt));
  std::vector<rdf::Quad> quads;
  node_map_to_rdf(*map, options.direction, issuer, quads);
  return quads;
}

namespace {

class JsonLdParser final : public QuadParser {
 public:
  JsonLdParser(RdfInput input, ParserOptions options) : input_(std::move(input)) {
    if (options.base) options_.base = options.base->str();
  }

  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override {
    if (!parsed_) {
      parsed_ = true;
      auto quads = jsonld_to_rdf(*input_, options_);
      input_.reset();
      if (!quads) return std::unexpected(quads.error());
      quads_ = std::move(*quads);
    }
    if (next_ == quads_.size()) {
      quads_.clear();
      return std::nullopt;
    }
    return std::move(quads_[next_++]);
  }

 private:
  RdfInput input_;
  jsonld::JsonLdOptions options_;
  bool parsed_ = false;
  std::vector<rdf::Quad> quads_;
  std::size_t next_ = 0;
};

}  // namespace
}  // namespace jsonld

std::unique_ptr<QuadParser> make_jsonld_parser(RdfInput input, ParserOptions options) {
  return std::make_unique<jsonld::JsonLdParser>(std::move(input), std::move(options));
}

}  // namespace quarn::io
