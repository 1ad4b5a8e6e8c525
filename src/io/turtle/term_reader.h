#pragma once
// The term readers the Turtle-family parsers (Turtle, TriG, N3) share: prefix and base
// directives, IRIs (resolved against the base, or expanded from a prefix), blank-node labels
// and literals, each read at the lexer's current token.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/literal_terms.h"
#include "io/parse_error.h"
#include "io/turtle/turtle_lexer.h"
#include "rdf/iri.h"
#include "rdf/term.h"
#include "util/error.h"

namespace quarn::io {

// At a string token: the literal it starts, with the language tag or the '^^' datatype that
// follows it (`read_datatype` reads the text of the datatype IRI at the token after '^^').
template <class ReadDatatype>
std::expected<rdf::Term, RdfParseError> read_string_literal(TurtleLexer& lexer, ReadDatatype read_datatype) {
  Token& t = lexer.token();
  TextInput::Mark start = t.start;
  std::string value = std::move(t.text);
  QUARN_CHECK(lexer.next());
  std::expected<rdf::Term, std::string> term;
  if (t.kind == TokenKind::LangDir || t.kind == TokenKind::AtKeyword) {
    term = language_literal(std::move(value), t.text, t.local);
    QUARN_CHECK(lexer.next());
  } else if (t.kind == TokenKind::DoubleCaret) {
    QUARN_CHECK(lexer.next());
    QUARN_TRY(std::string datatype, read_datatype());
    term = typed_literal(std::move(value), std::move(datatype));
  } else {
    return rdf::Term::literal(std::move(value));
  }
  if (!term) return std::unexpected(lexer.error_at(term.error(), start));
  return std::move(*term);
}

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
  // The same, as its text.
  std::expected<std::string, RdfParseError> iri_text();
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
