#pragma once
// The tokenizer shared by the N-Triples, N-Quads, Turtle and TriG parsers (and usable by N3):
// it reads tokens off a TextInput, undoing escapes as it goes.
#include <cstdint>
#include <expected>
#include <string>

#include "io/parse_error.h"
#include "io/text_input.h"

namespace quarn::io {

enum class TokenKind : std::uint8_t {
  End,
  IriRef,          // text: the IRI reference, escapes undone, not resolved
  PrefixedName,    // text: prefix (without ':'), local: local part, escapes undone
  BlankNodeLabel,  // text: label without "_:"
  String,          // text: the value, escapes undone
  LangDir,         // text: language tag, local: direction ("" when none)
  AtKeyword,       // '@' and letters only: text holds them (prefix, base, version, or a tag)
  Integer,
  Decimal,
  Double,
  Name,            // a bare word: a, true, false, PREFIX, BASE, VERSION, GRAPH (text as written)
  Dot,
  Semicolon,
  Comma,
  OpenBracket,
  CloseBracket,
  OpenParen,
  CloseParen,
  OpenBrace,
  CloseBrace,
  DoubleCaret,
  OpenReified,     // <<
  CloseReified,    // >>
  OpenTripleTerm,  // <<(
  CloseTripleTerm, // )>>
  OpenAnnotation,  // {|
  CloseAnnotation, // |}
  Tilde,
  // N3 only (a lexer built for N3):
  Variable,     // '?' and a name: text holds the name
  Equals,       // =
  Implies,      // =>
  ImpliedBy,    // <=
  InverseArrow, // <-
  Bang,         // !
  Caret,        // ^ (alone)
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  std::string local;
  bool long_string = false;  // a """ or ''' string (may span lines)
  char quote = 0;            // the quote character of a string
  TextInput::Mark start;
};

class TurtleLexer {
 public:
  // `n3`: also read the N3 tokens (variables, =, =>, <=, <-, !, ^).
  explicit TurtleLexer(RdfInput input, bool n3 = false) : in_(std::move(input)), n3_(n3) {}
  // Lexes a part of a larger input that starts at `start` (a line's start).
  TurtleLexer(RdfInput input, const TextInput::Mark& start) : in_(std::move(input), start) {}

  // Reads the next token into token(); an error carries the offending text's range.
  std::expected<void, RdfParseError> next();
  const Token& token() const { return token_; }
  Token& token() { return token_; }

  // Past a token of this kind; otherwise the error "expected <what>".
  std::expected<void, RdfParseError> expect(TokenKind kind, const char* what);

  // An error at the current token (or the input's own failure when it ended early).
  RdfParseError error(std::string message) const;
  RdfParseError error_at(std::string message, TextInput::Mark start) const;

 private:
  std::expected<void, RdfParseError> skip_space();
  std::expected<void, RdfParseError> lex_iri();
  std::expected<void, RdfParseError> lex_string(int quote);
  std::expected<void, RdfParseError> lex_blank_node_label();
  std::expected<void, RdfParseError> lex_at();
  std::expected<void, RdfParseError> lex_number();
  std::expected<void, RdfParseError> lex_name();
  std::expected<void, RdfParseError> lex_local(std::string& out);
  // Appends (PN_CHARS | '.')* without trailing dots.
  void name_tail(std::string& out);
  std::expected<void, RdfParseError> lex_uchar(std::string& out, bool in_iri);
  // Appends one UTF-8 encoded character at the input (checked); false if malformed.
  bool take_utf8(std::string& out, char32_t* cp = nullptr);
  char32_t code_point_at(std::size_t ahead, std::size_t& length);
  void punct(TokenKind kind, std::size_t length);

  TextInput in_;
  bool n3_ = false;
  Token token_;
};

}  // namespace quarn::io
