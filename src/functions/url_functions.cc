// Percent encoding of UTF-8 bytes, and its lenient decoding.
#include "functions/library.h"
#include "util/hex.h"

namespace quarn::functions {
namespace {

// Length of the well-formed UTF-8 sequence at bytes[pos], or of the longest prefix of one
// (at least 1) when it is malformed; `valid` tells which.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, bool& valid) {
  auto b = static_cast<unsigned char>(bytes[pos]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b < 0x80) { valid = true; return 1; }
  if (b >= 0xC2 && b <= 0xDF) need = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  std::size_t n = 1;
  while (n < need && pos + n < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[pos + n]);
    if (n == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
    ++n;
  }
  valid = n == need;
  return n;
}

// The bytes as UTF-8 text, each malformed sequence (its longest valid prefix) replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    bool valid;
    std::size_t n = sequence_length(bytes, pos, valid);
    if (valid) out.append(bytes, pos, n);
    else out += "\xEF\xBF\xBD";
    pos += n;
  }
  return out;
}

}  // namespace

Result encode_url(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : *s) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                      (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 15]);
    }
  }
  return simple_literal(std::move(out));
}

// "%" with two hexadecimal digits, or with "+" and one digit, is an escape; any other "%" is
// copied. "+" stays "+".
Result decode_url(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  std::string_view text = *s;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.size() - i >= 3) {
      int h = util::hex_value(text[i + 1]), l = util::hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
      if (text[i + 1] == '+' && l >= 0) {
        bytes.push_back(static_cast<char>(l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return simple_literal(utf8_lossy(bytes));
}

}  // namespace quarn::functions
