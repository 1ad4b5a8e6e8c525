/*
 * Turns a byte stream into JSON values by pulling bytes on demand into one buffer, of which only
 * the unconsumed tail is kept. available() refills that buffer, the token readers look ahead in it
 * by offsets from pos_, and consume() moves pos_ and the text position together. next() runs the
 * grammar with an explicit stack of open containers instead of recursion, so it can stop after an
 * array item and carry on in the next call. read_json() and parse_json() use the same machine to
 * read one whole document.
 */
#include "io/jsonld/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "io/rdf_input.h"
#include "util/utf8.h"
#include "util/hex.h"

namespace quarn::io::jsonld {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Yields true once n unconsumed bytes sit at pos_, and false if the input ends first; the bytes
// that did arrive stay readable in the buffer.
std::expected<bool, RdfParseError> JsonReader::available(std::size_t n) {
  while (buf_.size() - pos_ < n) {
    if (eof_) return false;
    if (pos_ > 0) {
      // Dropping the consumed prefix moves the remaining bytes and resets pos_, so views and
      // absolute indexes taken before a call are stale afterwards. Callers keep offsets relative
      // to pos_, which survive.
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    // The prefix is already gone here, so everything in the buffer is unread lookahead. A single
    // token therefore has to fit in max_pending_ bytes, though the whole document may be far
    // longer.
    if (buf_.size() >= max_pending_) {
      return std::unexpected(RdfParseError::buffer_limit(max_pending_, here_));
    }
    std::size_t step = std::min(READ_STEP, max_pending_ - buf_.size());
    std::size_t old = buf_.size();
    buf_.resize(old + step);
    auto got = read_.read(buf_.data() + old, step);
    if (!got) {
      buf_.resize(old);
      return std::unexpected(RdfParseError::io(got.error().message));
    }
    // A short read is normal and the loop asks again; only a read of zero bytes marks the end of
    // input.
    buf_.resize(old + *got);
    if (*got == 0) eof_ = true;
  }
  return true;
}

// The position must be computed before pos_ moves, since after() walks the bytes starting at the
// old pos_.
void JsonReader::consume(std::size_t n) { here_ = after(n), pos_ += n; }

// Gives the text position n bytes past here_ without consuming anything. UTF-8 continuation bytes
// advance the offset but not the column, so "é" adds 2 to offset and 1 to column. The walk stops
// at the end of the buffer, so an n that is too large is harmless.
TextPosition JsonReader::after(std::size_t n) const {
  TextPosition p = here_;
  for (std::size_t i = pos_; i < pos_ + n && i < buf_.size(); ++i) {
    unsigned char c = buf_[i];
    if (c == '\n') {
      ++p.line;
      p.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++p.column;
    }
    ++p.offset;
  }
  return p;
}

RdfParseError JsonReader::syntax_at(std::string message, TextPosition start, TextPosition end) const {
  return RdfParseError::json_ld_syntax(std::move(message), TextRange{start, end});
}

RdfParseError JsonReader::syntax(std::string message, std::size_t length) const {
  return RdfParseError::json_ld_syntax(std::move(message), TextRange{here_, after(length)});
}

// Stops at the first other byte or at the end of input, and both count as success. Callers tell
// them apart by testing pos_ against buf_.size().
std::expected<void, RdfParseError> JsonReader::skip_ws() {
  for (;;) {
    auto ok = available(1);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return {};
    std::size_t i = pos_;
    while (i < buf_.size() && is_ws(buf_[i])) ++i;
    consume(i - pos_);
    if (i < buf_.size()) return {};
  }
}

// Works in two passes: find the closing quote, then decode the bytes in between. Nothing is
// consumed until decoding succeeds, so here_ still marks the opening quote when an error range is
// built.
std::expected<std::string, RdfParseError> JsonReader::string_token() {
  // Find the closing quote, resuming the scan after each refill.
  std::size_t scan = 1;
  // Lives outside the refill loop because a backslash may be the last byte of one read and the
  // character it escapes the first of the next.
  bool escaped = false;
  for (;;) {
    while (pos_ + scan < buf_.size()) {
      char c = buf_[pos_ + scan];
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        goto found;
      }
      ++scan;
    }
    auto ok = available(scan + 1);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return std::unexpected(syntax("unterminated string", scan));
  }
found:
  std::string out;
  // Taken only after the last refill, as available() could move the bytes under the view. Index i
  // in raw is i + 1 bytes from pos_ because of the opening quote, hence the offsets passed to
  // after() below.
  std::string_view raw(buf_.data() + pos_ + 1, scan - 1);
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = raw[i];
    if (c < 0x20) return std::unexpected(syntax_at("control character in string", after(i + 1), after(i + 2)));
    if (c != '\\') {
      std::size_t start = i;
      while (i < raw.size() && raw[i] != '\\' && static_cast<unsigned char>(raw[i]) >= 0x20) ++i;
      out.append(raw.substr(start, i - start));
      continue;
    }
    if (i + 1 >= raw.size()) return std::unexpected(syntax("invalid escape", scan));
    char e = raw[i + 1];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&](std::size_t at) -> int {
          if (at + 4 > raw.size()) return -1;
          int v = 0;
          for (std::size_t k = at; k < at + 4; ++k) {
            int h = util::hex_value(raw[k]);
            if (h < 0) return -1;
            v = v * 16 + h;
          }
          return v;
        };
        int u = hex4(i + 2);
        if (u < 0) return std::unexpected(syntax_at("invalid \\u escape", after(i + 1), after(i + 7)));
        char32_t cp = static_cast<char32_t>(u);
        if (u >= 0xD800 && u <= 0xDBFF && i + 7 < raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u') {
          int low = hex4(i + 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        util::append_utf8(out, cp);
        i += 6;
        continue;
      }
      default:
        return std::unexpected(syntax_at("invalid escape", after(i + 1), after(i + 3)));
    }
    i += 2;
  }
  // Raw bytes were copied through unchecked, so their encoding is verified here on the decoded
  // result.
  if (!util::is_valid_utf8(out)) return std::unexpected(syntax("invalid UTF-8 in string", scan + 1));
  consume(scan + 1);
  return out;
}

// Gathers the longest run of characters that can occur in a number, then checks the run against
// the grammar. Text such as "1-2" is thus rejected as one bad number.
std::expected<JsonValue, RdfParseError> JsonReader::number_token() {
  std::size_t len = 0;
  for (;;) {
    // strchr also matches the terminating NUL of its set, so the last test keeps a zero byte in
    // the input from counting as part of the number.
    while (pos_ + len < buf_.size() && std::strchr("0123456789+-.eE", buf_[pos_ + len]) && buf_[pos_ + len])
      ++len;
    // The number is known to be complete only when a foreign byte follows or the input ends.
    if (pos_ + len < buf_.size()) break;
    auto ok = available(len + 1);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) break;
  }
  std::string_view t(buf_.data() + pos_, len);
  // JSON grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t s = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - s;
  };
  bool ok = true;
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero must stand alone: for "012" i stops at 1, which differs from t.size(), and the
  // number is refused.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    ok = false;
  }
  if (ok && i < t.size() && t[i] == '.') {
    ++i;
    ok = digits() > 0;
  }
  if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    ok = digits() > 0;
  }
  if (!ok || i != t.size()) return std::unexpected(syntax("invalid number", std::max<std::size_t>(len, 1)));
  double d = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: take the limit the magnitude tends to.
    bool tiny = false;
    auto e = t.find_first_of("eE");
    // The grammar check guarantees a character after the exponent letter. So 1e400 becomes
    // infinity, -1e400 negative infinity and 1e-400 zero.
    if (e != std::string_view::npos && t[e + 1] == '-') tiny = true;
    d = tiny ? 0.0 : HUGE_VAL;
    if (t[0] == '-') d = -d;
  }
  consume(len);
  return JsonValue::number(d);
}

std::expected<JsonValue, RdfParseError> JsonReader::literal_token(std::string_view word, JsonValue v) {
  auto ok = available(word.size());
  if (!ok) return std::unexpected(ok.error());
  if (!*ok || std::string_view(buf_.data() + pos_, word.size()) != word)
    return std::unexpected(syntax("unexpected character"));
  consume(word.size());
  return v;
}

// Needs a byte at pos_, which next() ensures by skipping whitespace and testing for the end first.
std::expected<JsonValue, RdfParseError> JsonReader::scalar() {
  char c = buf_[pos_];
  switch (c) {
    case '"': {
      auto s = string_token();
      if (!s) return std::unexpected(s.error());
      return JsonValue::string(std::move(*s));
    }
    case 't': return literal_token("true", JsonValue::boolean(true));
    case 'f': return literal_token("false", JsonValue::boolean(false));
    case 'n': return literal_token("null", JsonValue());
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return number_token();
      return std::unexpected(syntax("unexpected character"));
  }
}

// Tells whether the innermost open array is one whose items are handed out singly: the top-level
// array, or "@graph" in a top-level object that has so far stored nothing but "@context". With an
// "@id" stored before it, "@graph" is built whole instead. The answer cannot change while the
// array is open, because the outer object gains no members meanwhile.
bool JsonReader::in_split_array() const {
  if (!split_) return false;
  if (stack_.size() == 1) return stack_[0].value.is_array();
  if (stack_.size() != 2 || !stack_[0].value.is_object() || stack_[0].key != "@graph" ||
      !stack_[1].value.is_array())
    return false;
  for (const auto& [key, _] : stack_[0].value.as_object())
    if (key != "@context") return false;
  return true;
}

// Shows the members of the top-level object completed so far, for example "@context" while graph
// items arrive. The pointer refers into stack_, so a further next() may invalidate it.
const JsonObject* JsonReader::top_object() const {
  if (stack_.empty() || !stack_[0].value.is_object()) return nullptr;
  return &stack_[0].value.as_object();
}

// Each turn of the loop either opens a container, finishes a value or reads a separator. The stack
// and expect_value_ are members, so a call made after an Item resumes exactly where the last one
// stopped.
std::expected<JsonReader::Next, RdfParseError> JsonReader::next() {
  if (finished_) return Next{Next::Kind::End, JsonValue()};
  std::vector<Frame>& stack = stack_;
  bool& expect_value = expect_value_;
  for (;;) {
    if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
    if (pos_ >= buf_.size()) return std::unexpected(syntax("unexpected end of input", 0));
    char c = buf_[pos_];
    JsonValue value;
    bool produced = false;
    if (expect_value) {
      if (c == '[' || c == '{') {
        // Checked before the push, so a limit of 2 admits [[1]] but refuses [[[1]]].
        if (stack.size() >= max_depth_)
          return std::unexpected(syntax("maximum nesting depth of " + std::to_string(max_depth_) + " exceeded"));
        consume(1);
        stack.push_back({c == '[' ? JsonValue::array() : JsonValue::object(), {}});
        if (c == '{') {
          // Read the first key (or the closing brace).
          if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
          if (pos_ >= buf_.size()) return std::unexpected(syntax("unexpected end of input", 0));
          if (buf_[pos_] == '}') {
            consume(1);
            value = std::move(stack.back().value);
            stack.pop_back();
            produced = true;
          } else {
            goto read_key;
          }
        } else {
          if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
          // An array may close here, right after its opening bracket. After a comma a value is
          // required, so "[1,]" fails in scalar().
          if (pos_ < buf_.size() && buf_[pos_] == ']') {
            consume(1);
            value = std::move(stack.back().value);
            stack.pop_back();
            produced = true;
          }
        }
        if (!produced) continue;
      } else {
        auto v = scalar();
        if (!v) return std::unexpected(v.error());
        value = std::move(*v);
        produced = true;
      }
    } else {
      // After a value inside a container: ',' or the closing bracket.
      Frame& top = stack.back();
      bool obj = top.value.is_object();
      if (c == ',') {
        consume(1);
        if (obj) goto read_key;
        expect_value = true;
        continue;
      }
      if ((obj && c == '}') || (!obj && c == ']')) {
        consume(1);
        // Moved out before the pop destroys the frame; the value is then attached to the parent
        // below like a scalar.
        value = std::move(top.value);
        stack.pop_back();
        produced = true;
      } else {
        return std::unexpected(syntax(obj ? "expected ',' or '}'" : "expected ',' or ']'"));
      }
    }
    if (produced) {
      if (stack.empty()) {
        if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
        if (pos_ < buf_.size()) return std::unexpected(syntax("trailing content after the JSON document"));
        finished_ = true;
        return Next{Next::Kind::Document, std::move(value)};
      } else if (stack.back().value.is_array()) {
        // Set before the possible return, so that the next call looks for ',' or ']' after the
        // item.
        expect_value = false;
        // Items handed out are not stored, so the array in the final Document is empty when it was
        // split.
        if (in_split_array()) return Next{Next::Kind::Item, std::move(value)};
        stack.back().value.as_array().push_back(std::move(value));
      } else {
        Frame& top = stack.back();
        // A member is stored only when its value is complete, and a repeated key overwrites the
        // earlier value.
        top.value.as_object()[top.key] = std::move(value);
        top.key.clear();
        expect_value = false;
      }
    }
    continue;
  read_key: {
    if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
    if (pos_ >= buf_.size()) return std::unexpected(syntax("unexpected end of input", 0));
    if (buf_[pos_] != '"') return std::unexpected(syntax("expected a string key"));
    auto key = string_token();
    if (!key) return std::unexpected(key.error());
    if (auto ws = skip_ws(); !ws) return std::unexpected(ws.error());
    if (pos_ >= buf_.size()) return std::unexpected(syntax("unexpected end of input", 0));
    if (buf_[pos_] != ':') return std::unexpected(syntax("expected ':'"));
    consume(1);
    stack.back().key = std::move(*key);
    expect_value = true;
  }
  }
}

std::expected<JsonValue, RdfParseError> read_json(ByteSource& input, std::size_t max_pending,
                                                  std::size_t max_depth) {
  // With splitting off no Item can be returned, so a single next() gives the whole document or an
  // error.
  JsonReader reader(input, max_pending, max_depth, false);
  auto next = reader.next();
  if (!next) return std::unexpected(next.error());
  return std::move(next->value);
}

std::expected<JsonValue, RdfParseError> parse_json(std::string_view text) {
  RdfInput input = memory_input(std::string(text));
  return read_json(*input);
}

}  // namespace quarn::io::jsonld
