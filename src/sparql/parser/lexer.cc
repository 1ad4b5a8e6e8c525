/*
 * Turns query text into tokens, one per call of next, moving pos_ forward through the input. next
 * skips blanks and comments, chooses a reader by the first character, and the reader leaves pos_
 * just after its token. Readers are given the token's start, which becomes the token's offset and
 * the place many errors point at. Several of them look ahead for a longer form and fall back to a
 * shorter one when it does not work out. Errors go through fail, which throws, so a half-read
 * token is not returned.
 */
#include "sparql/parser/lexer.h"

#include <optional>

#include "rdf/name_chars.h"
#include "sparql/parser/keywords.h"
#include "util/utf8.h"

namespace quarn::sparql::parser {
namespace {

using rdf::is_pn_chars;
using rdf::is_pn_chars_base;
using rdf::is_pn_chars_u;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
// Has no hyphen, unlike the characters of prefixed names, so "?a-?b" reads as a variable, a minus
// and a variable.
bool is_varname_char(char32_t c) {
  return is_pn_chars_u(c) || is_digit(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(static_cast<unsigned char>(c)); }

// The code point at pos without moving; nothing at the end or on malformed UTF-8.
std::optional<char32_t> code_point_at(std::string_view s, std::size_t pos, std::size_t& length) {
  std::size_t p = pos;
  auto c = util::decode_utf8(s, p);
  // decode_utf8 advances the copy p, so the difference is the number of bytes the code point
  // takes.
  length = p - pos;
  return c;
}

}  // namespace

void Lexer::fail(std::size_t at, std::string message) const {
  throw ParseFailure{at, std::move(message)};
}

// Runs only between tokens, so a "#" inside an IRI or a string does not start a comment. A comment
// stops before its line break, which the outer loop then skips as space.
void Lexer::skip_space() {
  while (pos_ < input_.size()) {
    char c = input_[pos_];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos_;
    } else if (c == '#') {
      while (pos_ < input_.size() && input_[pos_] != '\n' && input_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

Token Lexer::next() {
  skip_space();
  std::size_t start = pos_;
  // pos_ stays at the end, so further calls return End again.
  if (pos_ >= input_.size()) return Token{TokenKind::End, "", "", start};
  char c = input_[pos_];
  // Takes the text from `start` but advances pos_, so it may be used only while the two are still
  // equal.
  auto punct = [&](std::size_t length) {
    pos_ += length;
    return Token{TokenKind::Punct, std::string(input_.substr(start, length)), "", start};
  };
  switch (c) {
    case '<':
      return read_iri_or_less(start);
    case '"':
    case '\'':
      return read_string(start);
    case '?':
    case '$':
      if (pos_ + 1 < input_.size()) {
        std::size_t length = 0;
        // Decodes a whole code point because a name may begin outside ASCII. When no name follows,
        // "?" is punctuation, while "$" has no other meaning and fails.
        auto cp = code_point_at(input_, pos_ + 1, length);
        if (cp && is_varname_char(*cp)) return read_variable(start);
      }
      if (c == '$') fail(start, "a variable name must follow \"$\"");
      return punct(1);
    case '@':
      return read_lang_tag(start);
    case '_':
      if (peek(1) == ':') {
        pos_ += 2;
        std::size_t label_start = pos_;
        std::size_t length = 0;
        auto first = code_point_at(input_, pos_, length);
        if (!first || !(is_pn_chars_u(*first) || is_digit(*first)))
          fail(start, "a blank node label must follow \"_:\"");
        pos_ += length;
        // Marks the end of the last character that is not a dot. "_:a.b." gives the label "a.b"
        // and leaves the final dot as the next token.
        std::size_t last_good = pos_;
        while (pos_ < input_.size()) {
          auto cp = code_point_at(input_, pos_, length);
          if (!cp || !(is_pn_chars(*cp) || *cp == '.')) break;
          pos_ += length;
          if (*cp != '.') last_good = pos_;
        }
        pos_ = last_good;  // a label never ends with "."
        return Token{TokenKind::BlankNodeLabel,
                     std::string(input_.substr(label_start, pos_ - label_start)), "", start};
      }
      // A "_" without ":" goes on to read_name, which reads it as part of a bare word.
      break;
    case '{':
      return punct(peek(1) == '|' ? 2 : 1);
    case '|':
      if (peek(1) == '}' || peek(1) == '|') return punct(2);
      return punct(1);
    case '&':
      if (peek(1) == '&') return punct(2);
      // No return is needed after this call, since fail is declared noreturn; otherwise control
      // would run into the next case.
      fail(start, "unexpected \"&\"");
    case '!':
      return punct(peek(1) == '=' ? 2 : 1);
    case '>':
      return punct(peek(1) == '=' || peek(1) == '>' ? 2 : 1);
    case '^':
      return punct(peek(1) == '^' ? 2 : 1);
    case ')':
      // Looks for ")>>" first, so that the closer of "<<(" comes out as one token.
      return punct(peek(1) == '>' && peek(2) == '>' ? 3 : 1);
    case '(': {
      // NIL: "(" WS* ")"
      std::size_t p = pos_ + 1;
      while (p < input_.size() && (input_[p] == ' ' || input_[p] == '\t' || input_[p] == '\r' ||
                                   input_[p] == '\n'))
        ++p;
      // NIL is refused when ">>" follows directly: "()>>" reads as "(" and then ")>>", which keeps
      // the closer whole.
      if (p < input_.size() && input_[p] == ')' &&
          !(p + 2 < input_.size() && input_[p + 1] == '>' && input_[p + 2] == '>')) {
        pos_ = p + 1;
        // The text is "()" whatever space stood between the brackets, so a consumer can compare it
        // directly. A comment between them is not skipped here and yields two separate tokens.
        return Token{TokenKind::Punct, "()", "", start};
      }
      return punct(1);
    }
    case '[': {
      std::size_t p = pos_ + 1;
      while (p < input_.size() && (input_[p] == ' ' || input_[p] == '\t' || input_[p] == '\r' ||
                                   input_[p] == '\n'))
        ++p;
      // Like NIL, "[ ]" becomes one token with the fixed text "[]".
      if (p < input_.size() && input_[p] == ']') {
        pos_ = p + 1;
        return Token{TokenKind::Punct, "[]", "", start};
      }
      return punct(1);
    }
    case '}':
    case ']':
    case ',':
    case ';':
    case '*':
    case '/':
    case '=':
    case '~':
      return punct(1);
    case '.':
      // peek gives a null character past the end, which is not a digit, so a final "." is plain
      // punctuation.
      if (is_digit(static_cast<unsigned char>(peek(1)))) return read_number(start);
      return punct(1);
    case '+':
    case '-':
      // A sign directly before a number belongs to it: "?x+1" gives a variable and the integer
      // "+1", with no separate plus. Whatever consumes the tokens must accept a signed number
      // where an operator could stand.
      if (is_digit(static_cast<unsigned char>(peek(1))) ||
          (peek(1) == '.' && is_digit(static_cast<unsigned char>(peek(2)))))
        return read_number(start);
      return punct(1);
    default:
      break;
  }
  if (is_digit(static_cast<unsigned char>(c))) return read_number(start);
  return read_name(start);
}

// Expects pos_ on the first digit, after the backslash and the letter. `start` is the backslash
// and serves only for the error position.
char32_t Lexer::read_hex_escape(std::size_t start, int digits) {
  char32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    char h = peek();
    if (!is_hex(h)) fail(start, "a \\u or \\U escape needs hexadecimal digits");
    value = value * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    ++pos_;
  }
  // Surrogates are not characters and have no valid UTF-8 form, so a pair written as two escapes
  // is refused as well.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    fail(start, "an escape names a surrogate or a value beyond U+10FFFF");
  return value;
}

Token Lexer::read_iri_or_less(std::size_t start) {
  // "<" cannot occur inside an IRI, so "<<" is settled before the scan for one begins.
  if (peek(1) == '<') {
    pos_ += peek(2) == '(' ? 3 : 2;
    return Token{TokenKind::Punct, std::string(input_.substr(start, pos_ - start)), "", start};
  }
  // An IRI reference when the characters up to the next ">" are allowed in one; otherwise
  // the comparison operator.
  std::string iri;
  std::size_t p = pos_ + 1;
  pos_ = p;
  bool is_iri = false;
  // Moves pos_ on trial; if no ">" is reached, the position is set back below and the collected
  // text dropped.
  while (pos_ < input_.size()) {
    unsigned char ch = static_cast<unsigned char>(input_[pos_]);
    if (ch == '>') {
      is_iri = true;
      ++pos_;
      break;
    }
    if (ch <= 0x20 || ch == '<' || ch == '"' || ch == '{' || ch == '}' || ch == '|' ||
        ch == '^' || ch == '`')
      break;
    if (ch == '\\') {
      if (peek(1) == 'u' || peek(1) == 'U') {
        int digits = peek(1) == 'u' ? 4 : 8;
        std::size_t esc = pos_;
        pos_ += 2;
        char32_t cp = read_hex_escape(esc, digits);
        // Applies the limits on raw characters to decoded ones, and adds ">" and the backslash,
        // which a raw scan treats specially. Without this an escape could put a delimiter into the
        // IRI's text.
        if (cp <= 0x20 || cp == '<' || cp == '>' || cp == '"' || cp == '{' || cp == '}' ||
            cp == '|' || cp == '^' || cp == '`' || cp == '\\')
          fail(esc, "an escape in an IRI names a character that IRIs cannot hold");
        util::append_utf8(iri, cp);
        continue;
      }
      break;
    }
    iri.push_back(static_cast<char>(ch));
    ++pos_;
  }
  if (is_iri) {
    // Bytes above ASCII were copied without decoding, so their validity is checked once over the
    // whole IRI.
    if (!util::is_valid_utf8(iri)) fail(start, "an IRI is not valid UTF-8");
    return Token{TokenKind::IriRef, std::move(iri), "", start};
  }
  // In "?a < ?b" the space stops the scan, and pos_ returns to just after "<". With "=" next to it
  // the token is "<=".
  std::size_t length = input_.size() > start + 1 && input_[start + 1] == '=' ? 2 : 1;
  pos_ = start + length;
  return Token{TokenKind::Punct, std::string(input_.substr(start, length)), "", start};
}

Token Lexer::read_string(std::size_t start) {
  char quote = input_[pos_];
  // Two quotes not followed by a third are an empty short string: the first opens it and the
  // second closes it in the loop.
  bool long_form = peek(1) == quote && peek(2) == quote;
  pos_ += long_form ? 3 : 1;
  std::string value;
  while (true) {
    if (pos_ >= input_.size()) fail(start, "a string is not closed");
    char ch = input_[pos_];
    if (ch == quote) {
      if (!long_form) {
        ++pos_;
        break;
      }
      if (peek(1) == quote && peek(2) == quote) {
        // The closing delimiter is the last three quotes of a run.
        if (peek(3) == quote) {
          value.push_back(ch);
          ++pos_;
          continue;
        }
        pos_ += 3;
        break;
      }
      // One or two quotes in a row are ordinary content of a long string.
      value.push_back(ch);
      ++pos_;
      continue;
    }
    if (!long_form && (ch == '\n' || ch == '\r')) fail(start, "a line break in a short string");
    if (ch == '\\') {
      char e = peek(1);
      std::size_t esc = pos_;
      // Steps over the backslash and the letter first, because read_hex_escape starts at the
      // digits. A backslash at the end of the input makes `e` a null character, which reaches the
      // default case and throws before pos_ is used again.
      pos_ += 2;
      switch (e) {
        case 't': value.push_back('\t'); break;
        case 'b': value.push_back('\b'); break;
        case 'n': value.push_back('\n'); break;
        case 'r': value.push_back('\r'); break;
        case 'f': value.push_back('\f'); break;
        case '"': value.push_back('"'); break;
        case '\'': value.push_back('\''); break;
        case '\\': value.push_back('\\'); break;
        case 'u': util::append_utf8(value, read_hex_escape(esc, 4)); break;
        case 'U': util::append_utf8(value, read_hex_escape(esc, 8)); break;
        default: fail(esc, "unknown escape in a string");
      }
      continue;
    }
    value.push_back(ch);
    ++pos_;
  }
  // Checked on the finished value, since raw bytes were copied one at a time without decoding.
  if (!util::is_valid_utf8(value)) fail(start, "a string is not valid UTF-8");
  return Token{TokenKind::String, std::move(value), "", start};
}

// Relies on next having seen a digit, or a dot and a digit, after any sign; it does not check this
// itself. It scans with p and sets pos_ only once the token's end is known.
Token Lexer::read_number(std::size_t start) {
  std::size_t p = pos_;
  if (input_[p] == '+' || input_[p] == '-') ++p;
  auto digits = [&] {
    std::size_t n = 0;
    while (p < input_.size() && is_digit(static_cast<unsigned char>(input_[p]))) ++p, ++n;
    return n;
  };
  std::size_t int_digits = digits();
  TokenKind kind = TokenKind::Integer;
  if (p < input_.size() && input_[p] == '.') {
    std::size_t save = p;
    ++p;
    std::size_t frac = digits();
    bool exponent_follows = p < input_.size() && (input_[p] == 'e' || input_[p] == 'E');
    // "1.5" and ".5" both become Decimal here, and an exponent after them turns the kind into
    // Double below.
    if (frac > 0) {
      kind = TokenKind::Decimal;
    } else if (int_digits > 0 && exponent_follows) {
      kind = TokenKind::Decimal;  // "1.e5": becomes a double below
    } else {
      p = save;  // "1." is the integer 1 then a dot
    }
  }
  if (p < input_.size() && (input_[p] == 'e' || input_[p] == 'E')) {
    std::size_t save = p;
    ++p;
    if (p < input_.size() && (input_[p] == '+' || input_[p] == '-')) ++p;
    if (digits() > 0) {
      kind = TokenKind::Double;
    } else {
      // An "e" without digits is not an exponent: "1e+" gives the integer 1 and leaves "e+" to be
      // read next.
      p = save;
    }
  }
  pos_ = p;
  return Token{kind, std::string(input_.substr(start, p - start)), "", start};
}

Token Lexer::read_variable(std::size_t start) {
  // Drops the "?" or "$", so ?x and $x give the same text. next has checked the first character,
  // so the name is not empty.
  ++pos_;
  std::size_t name_start = pos_;
  std::size_t length = 0;
  while (pos_ < input_.size()) {
    auto cp = code_point_at(input_, pos_, length);
    if (!cp || !is_varname_char(*cp)) break;
    pos_ += length;
  }
  return Token{TokenKind::Var, std::string(input_.substr(name_start, pos_ - name_start)), "",
               start};
}

Token Lexer::read_lang_tag(std::size_t start) {
  ++pos_;
  std::size_t tag_start = pos_;
  while (is_alpha(peek())) ++pos_;
  // The first part takes letters only, while the parts after a single hyphen may hold digits too.
  if (pos_ == tag_start) fail(start, "a language tag must follow \"@\"");
  while (peek() == '-') {
    if (peek(1) == '-') {
      // A double hyphen introduces a final part of letters, as in "ar--rtl", and nothing more is
      // read after it.
      if (!is_alpha(peek(2))) break;
      pos_ += 2;
      while (is_alpha(peek())) ++pos_;
      break;
    }
    // A hyphen with no letter or digit behind it stays unread: "@en-" gives the tag "en", then a
    // "-" token.
    if (!is_alnum(peek(1))) break;
    ++pos_;
    while (is_alnum(peek())) ++pos_;
  }
  return Token{TokenKind::LangTag, std::string(input_.substr(tag_start, pos_ - tag_start)), "",
               start};
}

std::string Lexer::read_local_name() {
  // PN_LOCAL: escapes \x are decoded, %HH kept; a final "." is not part of the name.
  std::string local;
  // These two record the last acceptable end, in the input and in the decoded text. They need
  // separate values because an escape takes two input characters but adds one. If nothing is
  // accepted, the name is empty, as in "ex:".
  std::size_t keep_pos = pos_;
  std::size_t keep_size = 0;
  bool first = true;
  while (pos_ < input_.size()) {
    char ch = input_[pos_];
    if (ch == '\\') {
      char e = peek(1);
      static constexpr std::string_view escapable = "_~.-!$&'()*+,;=/?#@%";
      if (e == '\0' || escapable.find(e) == std::string_view::npos)
        fail(pos_, "unknown escape in a local name");
      // An escaped dot passes through here and is recorded as a good end, so "ex:a\." keeps its
      // dot where a plain final one would be left out.
      local.push_back(e);
      pos_ += 2;
    } else if (ch == '%') {
      if (!is_hex(peek(1)) || !is_hex(peek(2))) fail(pos_, "\"%\" must be followed by two hex digits");
      local.append(input_.substr(pos_, 3));
      pos_ += 3;
    } else if (ch == ':') {
      local.push_back(ch);
      ++pos_;
    } else if (ch == '.' && !first) {
      local.push_back(ch);
      ++pos_;
      continue;  // a dot never ends a name: do not record it as a good end
    } else {
      std::size_t length = 0;
      auto cp = code_point_at(input_, pos_, length);
      if (!cp) break;
      // The first character is held to a narrower set: a hyphen may follow it but not start the
      // name, and a leading dot fails here too, leaving the name empty.
      bool ok = first ? (is_pn_chars_u(*cp) || is_digit(*cp)) : is_pn_chars(*cp);
      if (!ok) break;
      local.append(input_.substr(pos_, length));
      pos_ += length;
    }
    first = false;
    keep_pos = pos_;
    keep_size = local.size();
  }
  // Both are set back together, so "ex:a.b." returns "a.b" and leaves the last dot for the next
  // token.
  pos_ = keep_pos;
  local.resize(keep_size);
  return local;
}

Token Lexer::read_name(std::size_t start) {
  // A prefixed name (PN_PREFIX? ":" PN_LOCAL?) or a bare word (keyword, function name).
  std::size_t length = 0;
  auto first = code_point_at(input_, pos_, length);
  if (!first) fail(start, "the text is not valid UTF-8");
  // A prefix cannot start with a digit or "_"; such text is handled as a bare word below.
  if (*first == ':' || is_pn_chars_base(*first)) {
    std::size_t p = pos_;
    std::size_t last_good = pos_;
    if (*first != ':') {
      p += length;
      last_good = p;
      while (p < input_.size()) {
        auto cp = code_point_at(input_, p, length);
        if (!cp || !(is_pn_chars(*cp) || *cp == '.')) break;
        p += length;
        if (*cp != '.') last_good = p;
      }
    }
    // The colon must come right after the last character that is not a dot, so "a.b:c" has the
    // prefix "a.b" while "a.:c" is not read as a prefixed name. For ":c" the prefix is empty.
    if (last_good < input_.size() && input_[last_good] == ':') {
      std::string prefix(input_.substr(pos_, last_good - pos_));
      pos_ = last_good + 1;
      std::string local = read_local_name();
      return Token{TokenKind::PrefixedName, std::move(local), std::move(prefix), start};
    }
  }
  // Starts again from pos_, which the search for a prefix left alone. Bare words are ASCII only,
  // so another letter with no colon after its name fails as an unexpected character.
  std::size_t p = pos_;
  while (p < input_.size() && (is_alnum(input_[p]) || input_[p] == '_')) ++p;
  if (p == pos_) fail(start, "unexpected character");
  // Moves only past the first keyword of words run together, so the next call begins at the second
  // one.
  pos_ += first_token_length(input_.substr(start, p - start));
  return Token{TokenKind::Word, std::string(input_.substr(start, pos_ - start)), "", start};
}

}  // namespace quarn::sparql::parser
