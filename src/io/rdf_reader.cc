/*
 * Puts one interface over the parsers of all the syntaxes: the constructor strips a byte-order
 * mark, parses the base and picks the parser, and each call then forwards to it. Blank nodes are
 * renamed on the way out, through a label table that lasts as long as the reader.
 */
#include "io/rdf_reader.h"

namespace quarn::io {

// The two enums order their members differently (N3 is 0 in one and 1 in the other), so a cast
// would pick the wrong parser.
ParserKind parser_kind(RdfFormat format) {
  switch (format) {
    case RdfFormat::N3: return ParserKind::N3;
    case RdfFormat::NQuads: return ParserKind::NQuads;
    case RdfFormat::NTriples: return ParserKind::NTriples;
    case RdfFormat::RdfXml: return ParserKind::RdfXml;
    case RdfFormat::TriG: return ParserKind::TriG;
    case RdfFormat::Turtle: return ParserKind::Turtle;
    case RdfFormat::JsonLd: return ParserKind::JsonLd;
  }
  // Reached only by a value outside the enumerators.
  return ParserKind::NTriples;
}

std::expected<std::optional<rdf::BaseIri>, RdfParseError> parse_base(
    const std::optional<std::string>& base) {
  // No base is a success with an empty optional, distinct from the error for a malformed one.
  if (!base) return std::nullopt;
  auto parsed = rdf::BaseIri::parse(*base);
  if (!parsed)
    return std::unexpected(
        RdfParseError::plain("invalid base IRI <" + *base + ">: " + parsed.error().message));
  return std::move(*parsed);
}

RdfReader::RdfReader(RdfFormat format, std::optional<std::string> base, bool fresh_blank_nodes,
                     RdfInput input)
    : kind_(parser_kind(format)), fresh_blank_nodes_(fresh_blank_nodes) {
  // Every format is text, and a byte-order mark is no part of any document's syntax.
  input = without_byte_order_mark(std::move(input));
  ParserOptions options;
  if (auto parsed = parse_base(base))
    options.base = std::move(*parsed);
  else
    pending_error_ = std::move(parsed.error());
  // The line parsers take no options, as they are given no base; an invalid base still fails the
  // first read for them too.
  switch (kind_) {
    case ParserKind::NTriples: parser_ = make_line_parser(std::move(input), false); break;
    case ParserKind::NQuads: parser_ = make_line_parser(std::move(input), true); break;
    case ParserKind::Turtle:
      parser_ = make_turtle_parser(std::move(input), std::move(options), false);
      break;
    case ParserKind::TriG:
      parser_ = make_turtle_parser(std::move(input), std::move(options), true);
      break;
    case ParserKind::N3: parser_ = make_n3_parser(std::move(input), std::move(options)); break;
    case ParserKind::RdfXml:
      parser_ = make_rdfxml_parser(std::move(input), std::move(options));
      break;
    case ParserKind::JsonLd:
      parser_ = make_jsonld_parser(std::move(input), std::move(options));
      break;
  }
}

std::expected<std::optional<rdf::Quad>, RdfParseError> RdfReader::next_quad() {
  // The error is copied, not moved out, so repeated calls report it again and the parser is never
  // asked.
  if (pending_error_) return std::unexpected(*pending_error_);
  auto quad = parser_->next_quad();
  if (!quad || !*quad || !fresh_blank_nodes_) return quad;
  // labels_ carries over between calls, so a label met in two quads becomes the same fresh node.
  replace_blank_nodes(**quad, labels_);
  return quad;
}

std::expected<bool, RdfParseError> RdfReader::next_quad_into(rdf::Quad& quad) {
  if (pending_error_) return std::unexpected(*pending_error_);
  auto read = parser_->next_quad_into(quad);
  // Only a quad that was really read is renamed: at the end or after an error its contents are
  // unspecified.
  if (read && *read && fresh_blank_nodes_) replace_blank_nodes(quad, labels_);
  return read;
}

}  // namespace quarn::io
