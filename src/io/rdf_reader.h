#pragma once
// RdfReader: a byte stream in any supported RDF syntax turned into RDF quads, one per call.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "io/blank_node_labels.h"
#include "io/parse_error.h"
#include "io/quad_parser.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "rdf/term.h"

namespace quarn::io {

enum class ParserKind { JsonLd, N3, NQuads, NTriples, RdfXml, TriG, Turtle };

ParserKind parser_kind(RdfFormat format);

// `base` as a base IRI, or the error RdfReader reports for it.
std::expected<std::optional<rdf::BaseIri>, RdfParseError> parse_base(
    const std::optional<std::string>& base);

class RdfReader {
 public:
  // Reads nothing yet and does not fail: a `base` that is not an absolute IRI is reported by
  // the first next_quad. A UTF-8 byte-order mark at the start of the input is skipped. With `fresh_blank_nodes`, every blank node of the input (triple terms
  // and graph names included) is replaced by a fresh one with a random-looking label, the same
  // input label always by the same fresh node within this input (see BlankNodeLabels::replace).
  RdfReader(RdfFormat format, std::optional<std::string> base, bool fresh_blank_nodes,
            RdfInput input);

  // The next quad, nothing at the end, or the error that stops the input.
  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad();
  // The same into `quad`, as QuadParser::next_quad_into: true when a quad was read.
  std::expected<bool, RdfParseError> next_quad_into(rdf::Quad& quad);

  ParserKind kind() const { return kind_; }

 private:
  ParserKind kind_;
  std::unique_ptr<QuadParser> parser_;
  std::optional<RdfParseError> pending_error_;
  bool fresh_blank_nodes_;
  BlankNodeLabels labels_;
};

}  // namespace quarn::io
