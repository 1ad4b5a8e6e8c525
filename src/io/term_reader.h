#pragma once
// The term readers the Turtle-family parsers (Turtle, TriG, N3) share: prefix and base
// directives, IRIs (resolved against the base, or expanded from a prefix), blank-node labels
// and literals, each read at the lexer's current token.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/parse_error.h"
#include "io/turtle_lexer.h"
#include "rdf/iri.h"
#include "rdf/term.h"

namespace quarn::io {

class TermReader {
 public:
  using TermResult = std::expected<rdf::Term, RdfParseError>;
  using Status = std::expected<void, RdfParseError>;

  TermReader(TurtleLexer& lexer, std::optional<rdf::BaseIri> base)
      : lexer_(lexer), base_(std::move(base)) {}

  // At the directive's keyword: reads `prefix: <iri>` / `<iri>` and records it. What ends the
  // directive ('.' for the @ forms) is the caller's.
  Status prefix_directive();
  Status base_directive();

  // An IRIREF (resolved) or a prefixed name (expanded).
  TermResult iri();
  TermResult blank_node();
  // A number, boolean or string literal (with its language tag or datatype). `expected` names
  // what the position wanted, for the error when the token starts no literal.
  TermResult literal(const char* expected);

 private:
  TermResult number(std::string_view datatype);
  std::expected<std::string, RdfParseError> resolve(const std::string& reference);
  std::unexpected<RdfParseError> fail(std::string message) {
    return std::unexpected(lexer_.error(std::move(message)));
  }

  TurtleLexer& lexer_;
  std::optional<rdf::BaseIri> base_;
  std::unordered_map<std::string, std::string> prefixes_;
};

}  // namespace quarn::io
