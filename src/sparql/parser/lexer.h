#pragma once
// Tokens of the query and update languages. Escapes are decoded here: \u and \U code points
// in IRIs and strings, the string escapes, and the local-name escapes of prefixed names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sparql/parser/parse_failure.h"

namespace quarn::sparql::parser {

enum class TokenKind : std::uint8_t {
  End,
  IriRef,          // text: the IRI reference, not yet resolved
  PrefixedName,    // prefix: the prefix, text: the local part
  BlankNodeLabel,  // text: the label
  Var,             // text: the name
  String,          // text: the value
  Integer,         // text: the lexical form, sign included
  Decimal,
  Double,
  LangTag,         // text: the tag (with "--dir" when written)
  Word,            // a keyword or function name as written
  Punct,           // text: one of { } ( ) [ ] . , ; * / | ^ ? + - ! = != < > <= >= && || ^^
                   //        << >> <<( )>> {| |} ~ and NIL "()" and ANON "[]"
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  std::string prefix;
  std::size_t offset = 0;  // byte offset of the token's first character
};

class Lexer {
 public:
  explicit Lexer(std::string_view input) : input_(input) {}

  // Reads the token at the current position and moves past it.
  Token next();
  std::string_view input() const { return input_; }

 private:
  void skip_space();
  Token read_iri_or_less(std::size_t start);
  Token read_string(std::size_t start);
  Token read_number(std::size_t start);
  Token read_name(std::size_t start);
  Token read_variable(std::size_t start);
  Token read_lang_tag(std::size_t start);
  std::string read_local_name();
  char32_t read_hex_escape(std::size_t start, int digits);
  [[noreturn]] void fail(std::size_t at, std::string message) const;
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < input_.size() ? input_[pos_ + ahead] : '\0';
  }

  std::string_view input_;
  std::size_t pos_ = 0;
};

}  // namespace quarn::sparql::parser
