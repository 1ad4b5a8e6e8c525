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
#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::io {

// The texts of a literal while the lexer reads on past them: the token's text is swapped in,
// so that neither the token nor the literal allocates its buffer anew.
struct LiteralTexts {
  std::string lexical;
  std::string datatype;
};

// At a string token: the literal it starts, with the language tag or the '^^' datatype that
// follows it, written into `out` (whose strings keep their buffers). `read_datatype(text)`
// reads the datatype IRI at the token after '^^' into `text`.
template <class ReadDatatype>
std::expected<void, RdfParseError> read_string_literal(TurtleLexer& lexer, rdf::Term& out,
                                                       LiteralTexts& texts,
                                                       ReadDatatype read_datatype) {
  Token& t = lexer.token();
  TextInput::Mark start = t.start;
  texts.lexical.swap(t.text);
  QUARN_CHECK(lexer.next());
  if (t.kind == TokenKind::LangDir || t.kind == TokenKind::AtKeyword) {
    auto term = language_literal(texts.lexical, t.text, t.local);
    QUARN_CHECK(lexer.next());
    if (!term) return std::unexpected(lexer.error_at(term.error(), start));
    out = std::move(*term);
  } else if (t.kind == TokenKind::DoubleCaret) {
    QUARN_CHECK(lexer.next());
    QUARN_CHECK(read_datatype(texts.datatype));
    if (auto refused = refused_datatype(texts.datatype))
      return std::unexpected(lexer.error_at(*refused, start));
    out.assign_typed_literal(texts.lexical, texts.datatype);
  } else {
    out.assign_typed_literal(texts.lexical, rdf::ns::XSD_STRING);
  }
  return {};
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
  // The same, as its text into `text` (its buffer reused).
  Status iri_text(std::string& text);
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
  LiteralTexts texts_;
  rdf::Term literal_;  // each literal is read into it, then copied out
  std::optional<rdf::BaseIri> base_;
  std::unordered_map<std::string, std::string> prefixes_;
};

}  // namespace quarn::io
