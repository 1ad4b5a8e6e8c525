/*
 * Cuts the input into tokens, one per next(), all written into the same token_. next() skips white
 * space and comments, marks the start, and picks a lex_ method or a punctuation kind from the
 * first byte and a few bytes peeked after it. Names, IRIs and strings copy runs of plain ASCII
 * straight from the input window by table, and take other characters in single steps that check
 * the UTF-8. An error's range ends at the current position, so several failing paths advance over
 * the offending bytes before they build it.
 */
#include "io/turtle/turtle_lexer.h"

#include <array>

#include "rdf/name_chars.h"
#include "util/utf8.h"
#include "util/hex.h"

namespace quarn::io {

using rdf::is_pn_chars;
using rdf::is_pn_chars_base;
using rdf::is_pn_chars_u;
namespace {

// Above 0x10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t BAD = 0xFFFFFFFF;

// ASCII bytes that stand for themselves inside an IRI reference.
constexpr std::array<bool, 256> IRI_PLAIN = [] {
  std::array<bool, 256> t{};
  // Starts past the space and the control bytes; bytes from 0x80 on stay false, so that they go
  // through take_utf8().
  for (int c = 0x21; c < 0x80; ++c) t[c] = true;
  for (char c : std::string_view("<>\"{}|^`\\")) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// ASCII bytes that stand for themselves inside any string (quotes handled by the caller).
constexpr std::array<bool, 256> STRING_PLAIN = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = true;
  // Line ends are left out so that lex_string() can refuse them in short strings and pass them by
  // advance_line_end() in long ones.
  for (char c : std::string_view("\"'\\\n\r")) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// ASCII bytes that are PN_CHARS.
constexpr std::array<bool, 256> PN_CHARS_ASCII = [] {
  // '.' and ':' stay false: a dot may end the name, and a colon is for lex_name() and lex_local()
  // to handle.
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
  t['_'] = t['-'] = true;
  return t;
}();

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

RdfParseError TurtleLexer::error_at(std::string message, TextInput::Mark start) const {
  // A failed read looks like an early end of the input, so the failure goes before a message such
  // as "unterminated string".
  if (in_.failure()) return *in_.failure();
  return RdfParseError::text_syntax(std::move(message),
                                    TextRange{in_.position_of(start), in_.position()});
}

std::expected<void, RdfParseError> TurtleLexer::expect(TokenKind kind, const char* what) {
  if (token_.kind != kind) return std::unexpected(error(std::string("expected ") + what));
  return next();
}

RdfParseError TurtleLexer::error(std::string message) const {
  return error_at(std::move(message), token_.start);
}

void TurtleLexer::punct(TokenKind kind, std::size_t length) {
  in_.advance(length);
  token_.kind = kind;
}

// The code point `ahead` bytes on (not consumed) and its length; BAD when malformed or at
// the end.
char32_t TurtleLexer::code_point_at(std::size_t ahead, std::size_t& length) {
  int b0 = in_.peek(ahead);
  // `length` is not set on this path, nor on the other BAD ones: callers start it at 0 and must
  // not rely on it.
  if (b0 == TextInput::END) return BAD;
  if (b0 < 0x80) {
    length = 1;
    return static_cast<char32_t>(b0);
  }
  // The lead byte gives the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A stray byte such as 0x80
  // falls to 4 and is left to decode_utf8() to judge.
  std::size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
  char bytes[4];
  for (std::size_t i = 0; i < n; ++i) {
    int b = in_.peek(ahead + i);
    if (b == TextInput::END) return BAD;
    bytes[i] = static_cast<char>(b);
  }
  std::size_t pos = 0;
  auto cp = util::decode_utf8(std::string_view(bytes, n), pos);
  if (!cp || pos != n) return BAD;
  length = n;
  return *cp;
}

bool TurtleLexer::take_utf8(std::string& out, char32_t* code_point) {
  std::size_t length = 0;
  char32_t cp = code_point_at(0, length);
  if (cp == BAD) return false;
  out.append(in_.data(), length);
  in_.advance(length);
  if (code_point) *code_point = cp;
  return true;
}

std::expected<void, RdfParseError> TurtleLexer::skip_space() {
  for (;;) {
    int c = in_.peek();
    if (c == ' ' || c == '\t') {
      in_.advance();
    } else if (c == '\n' || c == '\r') {
      in_.advance_line_end(c);
    } else if (c == '#') {
      while ((c = in_.peek()) != TextInput::END && c != '\n' && c != '\r') in_.advance();
    } else {
      return {};
    }
  }
}

std::expected<void, RdfParseError> TurtleLexer::next() {
  if (auto r = skip_space(); !r) return r;
  in_.mark_token();
  // Marked after skip_space(), so that an error's range starts at the token and not at the space
  // before it.
  token_.start = in_.mark();
  // clear() in place of new strings keeps the buffers; `quote` is not reset and holds for String
  // tokens only.
  token_.text.clear();
  token_.local.clear();
  token_.long_string = false;
  int c = in_.peek();
  std::expected<void, RdfParseError> result;
  switch (c) {
    case TextInput::END:
      // End is reported only when the input really ran out; a read failure must not pass for a
      // complete document.
      if (in_.failure()) return std::unexpected(*in_.failure());
      token_.kind = TokenKind::End;
      break;
    case '<':
      // In N3 '<=' and '<-' are tested before lex_iri(), so there an IRI reference cannot begin
      // with '=' or '-'.
      if (n3_ && (in_.peek(1) == '=' || in_.peek(1) == '-'))
        punct(in_.peek(1) == '=' ? TokenKind::ImpliedBy : TokenKind::InverseArrow, 2);
      else if (in_.peek(1) == '<')
        punct(in_.peek(2) == '(' ? TokenKind::OpenTripleTerm : TokenKind::OpenReified,
              in_.peek(2) == '(' ? 3 : 2);
      else
        result = lex_iri();
      break;
    case '>':
      if (in_.peek(1) != '>') return std::unexpected(error("unexpected '>'"));
      punct(TokenKind::CloseReified, 2);
      break;
    case '"':
    case '\'':
      result = lex_string(c);
      break;
    case '_':
      result = lex_blank_node_label();
      break;
    case '@':
      result = lex_at();
      break;
    case '.':
      if (is_digit(in_.peek(1)))
        result = lex_number();
      else
        punct(TokenKind::Dot, 1);
      break;
    case '+':
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      result = lex_number();
      break;
    case ';': punct(TokenKind::Semicolon, 1); break;
    case ',': punct(TokenKind::Comma, 1); break;
    case '[': punct(TokenKind::OpenBracket, 1); break;
    case ']': punct(TokenKind::CloseBracket, 1); break;
    case '(': punct(TokenKind::OpenParen, 1); break;
    case ')':
      if (in_.peek(1) == '>' && in_.peek(2) == '>')
        punct(TokenKind::CloseTripleTerm, 3);
      else
        punct(TokenKind::CloseParen, 1);
      break;
    case '{':
      if (in_.peek(1) == '|')
        punct(TokenKind::OpenAnnotation, 2);
      else
        punct(TokenKind::OpenBrace, 1);
      break;
    case '}': punct(TokenKind::CloseBrace, 1); break;
    case '~': punct(TokenKind::Tilde, 1); break;
    case '|':
      if (in_.peek(1) != '}') return std::unexpected(error("unexpected '|'"));
      punct(TokenKind::CloseAnnotation, 2);
      break;
    case '^':
      if (n3_ && in_.peek(1) != '^') {
        punct(TokenKind::Caret, 1);
        break;
      }
      if (in_.peek(1) != '^') return std::unexpected(error("expected '^^'"));
      punct(TokenKind::DoubleCaret, 2);
      break;
    case '?':
    case '=':
    case '!':
      // Outside N3 these bytes start no token; lex_name() refuses them as unexpected characters.
      if (!n3_) {
        result = lex_name();
        break;
      }
      if (c == '?') {
        in_.advance();
        token_.kind = TokenKind::Variable;
        // The name follows the rules of a local name, so '?x.' is the variable x and then a Dot.
        result = lex_local(token_.text);
        if (result && token_.text.empty()) return std::unexpected(error("expected a variable name after '?'"));
      } else if (c == '=') {
        punct(in_.peek(1) == '>' ? TokenKind::Implies : TokenKind::Equals, in_.peek(1) == '>' ? 2 : 1);
      } else {
        punct(TokenKind::Bang, 1);
      }
      break;
    default:
      result = lex_name();
      break;
  }
  return result;
}

std::expected<void, RdfParseError> TurtleLexer::lex_uchar(std::string& out, bool in_iri) {
  // At the 'u' or 'U' after a backslash.
  std::size_t digits = in_.peek() == 'u' ? 4 : 8;
  // The digits are peeked first. On a bad one advance(i) passes the letter and the good digits, so
  // the range ends just before it.
  char32_t cp = 0;
  for (std::size_t i = 1; i <= digits; ++i) {
    int h = in_.peek(i);
    if (!is_hex(h)) {
      in_.advance(i);
      return std::unexpected(error("invalid \\u or \\U escape"));
    }
    // Eight hex digits are 32 bits, so cp cannot overflow.
    cp = cp * 16 + static_cast<char32_t>(util::hex_value(h));
  }
  in_.advance(digits + 1);
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::unexpected(error("escape of an invalid code point"));
  if (in_iri && cp < 0x80 && !IRI_PLAIN[cp])
    return std::unexpected(error("escaped character not allowed in an IRI"));
  util::append_utf8(out, cp);
  return {};
}

std::expected<void, RdfParseError> TurtleLexer::lex_iri() {
  in_.advance();  // '<'
  token_.kind = TokenKind::IriRef;
  std::string& out = token_.text;
  for (;;) {
    const char* p = in_.data();
    std::size_t n = in_.available(), i = 0;
    while (i < n && IRI_PLAIN[static_cast<unsigned char>(p[i])]) ++i;
    out.append(p, i);
    in_.advance(i);
    int c = in_.peek();
    if (c == '>') {
      in_.advance();
      return {};
    }
    if (c >= 0 && c < 0x80 && IRI_PLAIN[c]) continue;  // the window ended: read on
    if (c == '\\') {
      int e = in_.peek(1);
      if (e != 'u' && e != 'U') {
        in_.advance(2);
        return std::unexpected(error("only \\u and \\U escapes are allowed in an IRI"));
      }
      in_.advance();
      if (auto r = lex_uchar(out, true); !r) return r;
    } else if (c >= 0x80) {
      if (!take_utf8(out)) return std::unexpected(error("invalid UTF-8 in an IRI"));
    } else if (c == TextInput::END) {
      return std::unexpected(error("unterminated IRI"));
    } else {
      // Such as a space or '<': passed first, so that the range takes it in.
      in_.advance();
      return std::unexpected(error("character not allowed in an IRI"));
    }
  }
}

std::expected<void, RdfParseError> TurtleLexer::lex_string(int quote) {
  token_.kind = TokenKind::String;
  token_.quote = static_cast<char>(quote);
  std::string& out = token_.text;
  // Three quotes open a long string. Two without a third are the empty string; six are an empty
  // long one.
  bool long_form = in_.peek(1) == quote && in_.peek(2) == quote;
  if (!long_form && in_.peek(1) == quote) {  // the empty string
    in_.advance(2);
    return {};
  }
  token_.long_string = long_form;
  in_.advance(long_form ? 3 : 1);
  for (;;) {
    const char* p = in_.data();
    std::size_t n = in_.available(), i = 0;
    while (i < n && STRING_PLAIN[static_cast<unsigned char>(p[i])]) ++i;
    out.append(p, i);
    in_.advance(i);
    int c = in_.peek();
    if (c == quote) {
      if (!long_form) {
        in_.advance();
        return {};
      }
      // The first three quotes in a row close a long string; one or two are content.
      if (in_.peek(1) == quote && in_.peek(2) == quote) {
        in_.advance(3);
        return {};
      }
      out.push_back(static_cast<char>(c));
      in_.advance();
    } else if (c == '"' || c == '\'') {
      out.push_back(static_cast<char>(c));
      in_.advance();
    } else if (c == '\n' || c == '\r') {
      if (!long_form) return std::unexpected(error("line break in a string"));
      out.push_back(static_cast<char>(c));
      in_.advance_line_end(c);
    } else if (c == '\\') {
      int e = in_.peek(1);
      char plain = 0;
      switch (e) {
        case 't': plain = '\t'; break;
        case 'b': plain = '\b'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 'f': plain = '\f'; break;
        case '"': plain = '"'; break;
        case '\'': plain = '\''; break;
        case '\\': plain = '\\'; break;
        case 'u':
        case 'U':
          // lex_uchar() appends and advances itself, so `continue` goes back to the loop past the
          // push of `plain`.
          in_.advance();
          if (auto r = lex_uchar(out, false); !r) return r;
          continue;
        default:
          in_.advance(e == TextInput::END ? 1 : 2);
          return std::unexpected(error("invalid escape in a string"));
      }
      out.push_back(plain);
      in_.advance(2);
    } else if (c == TextInput::END) {
      return std::unexpected(error("unterminated string"));
    } else {
      // Also takes a plain ASCII byte when the run stopped at the window's end and not at this
      // byte.
      if (!take_utf8(out)) return std::unexpected(error("invalid UTF-8 in a string"));
    }
  }
}

std::expected<void, RdfParseError> TurtleLexer::lex_blank_node_label() {
  if (in_.peek(1) != ':') {
    in_.advance();
    return std::unexpected(error("expected ':' after '_'"));
  }
  in_.advance(2);
  token_.kind = TokenKind::BlankNodeLabel;
  std::string& out = token_.text;
  std::size_t length = 0;
  char32_t first = code_point_at(0, length);
  // A label may start with a digit but not with '-' or '.': '_:1a' is read, '_:-a' is not.
  if (first == BAD || !(is_pn_chars_u(first) || (first >= '0' && first <= '9')))
    return std::unexpected(error("invalid blank node label"));
  out.append(in_.data(), length);
  in_.advance(length);
  name_tail(out);
  return {};
}

// Takes dots only once a name character is seen after them: from 'a..b.' it appends 'a..b' and
// leaves the last dot for the next token.
void TurtleLexer::name_tail(std::string& out) {
  for (;;) {
    const char* p = in_.data();
    std::size_t n = in_.available(), i = 0;
    while (i < n && PN_CHARS_ASCII[static_cast<unsigned char>(p[i])]) ++i;
    out.append(p, i);
    in_.advance(i);
    int next = in_.peek();
    if (next >= 0 && next < 0x80 && next != '.' && !PN_CHARS_ASCII[next]) return;
    // Dots, a character beyond ASCII, or the end of the window: one careful step.
    std::size_t dots = 0;
    while (in_.peek(dots) == '.') ++dots;
    std::size_t length = 0;
    char32_t c = code_point_at(dots, length);
    // Nothing past the last name character has been consumed yet. Malformed UTF-8 ends the name
    // here too, and the next token meets it.
    if (c == BAD || !is_pn_chars(c)) return;  // trailing dots end the name
    out.append(dots, '.');
    in_.advance(dots);
    out.append(in_.data(), length);
    in_.advance(length);
  }
}

// '@en-GB--ltr' gives the text 'en-GB' and the local part 'ltr'. '@en' alone stays an AtKeyword,
// as '@prefix' does, because the letters cannot tell a tag from a directive here.
std::expected<void, RdfParseError> TurtleLexer::lex_at() {
  in_.advance();
  std::string& out = token_.text;
  while (is_alpha(in_.peek())) {
    out.push_back(static_cast<char>(in_.peek()));
    in_.advance();
  }
  if (out.empty()) return std::unexpected(error("expected a language tag or a directive"));
  token_.kind = TokenKind::AtKeyword;
  for (;;) {
    if (in_.peek() != '-') return {};
    // '--' is tested before a single '-', and the direction ends the token; whether it is a known
    // one is not checked here.
    if (in_.peek(1) == '-') {
      if (!is_alpha(in_.peek(2))) {
        in_.advance(2);
        return std::unexpected(error("expected a base direction after '--'"));
      }
      in_.advance(2);
      while (is_alpha(in_.peek())) {
        token_.local.push_back(static_cast<char>(in_.peek()));
        in_.advance();
      }
      token_.kind = TokenKind::LangDir;
      return {};
    }
    int c = in_.peek(1);
    // A '-' with no letter or digit after it is not part of the tag and stays unread.
    if (!(is_alpha(c) || is_digit(c))) return {};
    token_.kind = TokenKind::LangDir;
    out.push_back('-');
    in_.advance();
    while (is_alpha(in_.peek()) || is_digit(in_.peek())) {
      out.push_back(static_cast<char>(in_.peek()));
      in_.advance();
    }
  }
}

// '12' is an Integer, '1.5' and '.5' are Decimal, '1e5' and '1.e5' are Double. The text is kept as
// written, with its sign.
std::expected<void, RdfParseError> TurtleLexer::lex_number() {
  std::string& out = token_.text;
  auto digits = [&] {
    std::size_t n = 0;
    while (is_digit(in_.peek())) {
      out.push_back(static_cast<char>(in_.peek()));
      in_.advance();
      ++n;
    }
    return n;
  };
  // Looks ahead without consuming, so that an 'e' with no digits stays unread: '1e' is the Integer
  // 1 and then a name.
  auto exponent_follows = [&](std::size_t at) {
    int e = in_.peek(at);
    if (e != 'e' && e != 'E') return false;
    int s = in_.peek(at + 1);
    return is_digit(s) || ((s == '+' || s == '-') && is_digit(in_.peek(at + 2)));
  };
  if (in_.peek() == '+' || in_.peek() == '-') {
    out.push_back(static_cast<char>(in_.peek()));
    in_.advance();
  }
  std::size_t whole = digits();
  token_.kind = TokenKind::Integer;
  // The dot needs a digit after it, so '1.' is the Integer 1 and the Dot that ends a statement.
  if (in_.peek() == '.' && is_digit(in_.peek(1))) {
    out.push_back('.');
    in_.advance();
    digits();
    token_.kind = TokenKind::Decimal;
  } else if (in_.peek() == '.' && whole > 0 && exponent_follows(1)) {
    // The dot is taken only because an exponent follows, so the test below holds and the kind
    // becomes Double.
    out.push_back('.');
    in_.advance();
  } else if (whole == 0) {
    return std::unexpected(error("expected a number"));
  }
  if (exponent_follows(0)) {
    out.push_back(static_cast<char>(in_.peek()));
    in_.advance();
    if (in_.peek() == '+' || in_.peek() == '-') {
      out.push_back(static_cast<char>(in_.peek()));
      in_.advance();
    }
    digits();
    token_.kind = TokenKind::Double;
  }
  return {};
}

std::expected<void, RdfParseError> TurtleLexer::lex_name() {
  std::string& out = token_.text;
  std::size_t length = 0;
  char32_t first = code_point_at(0, length);
  if (first != ':') {
    if (first == BAD || !is_pn_chars_base(first)) {
      in_.advance(first == BAD ? 1 : length);
      return std::unexpected(error(first == BAD ? "invalid UTF-8" : "unexpected character"));
    }
    out.append(in_.data(), length);
    in_.advance(length);
    name_tail(out);
  }
  if (in_.peek() != ':') {
    token_.kind = TokenKind::Name;
    return {};
  }
  in_.advance();
  token_.kind = TokenKind::PrefixedName;
  // The local part may be empty: 'ex:' is a whole token, as a prefix directive needs.
  return lex_local(token_.local);
}

std::expected<void, RdfParseError> TurtleLexer::lex_local(std::string& out) {
  bool first = true;
  for (;;) {
    // The first character has tighter rules ('-' and '.' cannot start a local name), so it skips
    // the fast run.
    if (!first) {
      // A run of ASCII name characters and ':' at once; dots, escapes and other characters
      // take the careful step below.
      const char* p = in_.data();
      std::size_t n = in_.available(), i = 0;
      while (i < n && (PN_CHARS_ASCII[static_cast<unsigned char>(p[i])] || p[i] == ':')) ++i;
      if (i > 0) {
        out.append(p, i);
        in_.advance(i);
        continue;
      }
    }
    std::size_t dots = 0;
    if (!first)
      while (in_.peek(dots) == '.') ++dots;
    int c = in_.peek(dots);
    if (c == '%') {
      if (!is_hex(in_.peek(dots + 1)) || !is_hex(in_.peek(dots + 2))) {
        in_.advance(dots + 1);
        return std::unexpected(error("invalid percent escape in a local name"));
      }
      // The dots are appended only now that what follows them is known to belong to the name.
      out.append(dots, '.');
      in_.advance(dots);
      // A percent escape is checked but not decoded: '%41' stays three characters.
      out.append(in_.data(), 3);
      in_.advance(3);
    } else if (c == '\\') {
      int e = in_.peek(dots + 1);
      constexpr std::string_view ESCAPABLE = "_~.-!$&'()*+,;=/?#@%";
      if (e == TextInput::END || ESCAPABLE.find(static_cast<char>(e)) == std::string_view::npos) {
        in_.advance(dots + 1);
        return std::unexpected(error("invalid escape in a local name"));
      }
      out.append(dots, '.');
      // Only the character after the backslash is kept: 'a\,b' gives 'a,b'.
      out.push_back(static_cast<char>(e));
      in_.advance(dots + 2);
    } else if (c == ':') {
      out.append(dots, '.');
      out.push_back(':');
      in_.advance(dots + 1);
    } else {
      std::size_t length = 0;
      char32_t cp = code_point_at(dots, length);
      bool ok = cp != BAD && (first ? (is_pn_chars_u(cp) || (cp >= '0' && cp <= '9'))
                                    : is_pn_chars(cp));
      // The end of the name, not an error: any dots peeked stay unread, so 'ex:a.b.' gives 'a.b'
      // and then a Dot.
      if (!ok) return {};
      out.append(dots, '.');
      in_.advance(dots);
      out.append(in_.data(), length);
      in_.advance(length);
    }
    first = false;
  }
}

}  // namespace quarn::io
