/*
 * Tries a byte-wise ASCII mapping first and turns to ICU when it meets a byte of 0x80 or more. ICU
 * then works on the whole text again, by a route that depends on whether the UTF-8 is valid. Both
 * public functions are this one path with the direction fixed.
 */
#include "util/case_mapping.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "util/utf8.h"

namespace quarn::util {

namespace {

enum class Case { Upper, Lower };

// The ASCII mapping when every byte is ASCII, else nothing.
bool map_ascii(std::string_view text, Case to, std::string& out) {
  out.resize(text.size());
  const char from_first = to == Case::Upper ? 'a' : 'A';
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    // The subtraction wraps for bytes below from_first, so one comparison finds the 26 letters:
    // for Upper, 'b' gives 1 and 0x62 becomes 0x42, while 'B' gives 225 and stays.
    out[i] = static_cast<char>(static_cast<unsigned char>(c - from_first) < 26 ? c ^ 0x20 : c);
  }
  return true;
}

std::string map_case(std::string_view text, Case to) {
  std::string out;
  if (map_ascii(text, to, out)) return out;
  // A failed map_ascii leaves out at full size with a partly mapped prefix, and both ICU routes
  // append.
  out.clear();
  if (!is_valid_utf8(text)) {
    // Through UTF-16, where each ill-formed sequence becomes U+FFFD.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    if (to == Case::Upper)
      s.toUpper(icu::Locale::getRoot());
    else
      s.toLower(icu::Locale::getRoot());
    s.toUTF8String(out);
    return out;
  }
  out.reserve(text.size() + text.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (to == Case::Upper)
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  else
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  return out;
}

}  // namespace

std::string to_upper_case(std::string_view text) { return map_case(text, Case::Upper); }
std::string to_lower_case(std::string_view text) { return map_case(text, Case::Lower); }

}  // namespace quarn::util
