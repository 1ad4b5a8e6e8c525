// Case mapping through ICU: the full, language-independent mappings (ß becomes SS, a capital
// sigma at the end of a word becomes final sigma when lower-casing a whole text).
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "functions/library.h"

namespace quarn::functions {
namespace {

std::string to_upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

Result upper_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  return simple_literal(to_upper(*s));
}

Result lower_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  return simple_literal(to_lower(*s));
}

// Each character alone gets its full mapping (possibly several characters): upper after white
// space and at the start, lower elsewhere.
Result title_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  std::string out;
  bool start = true;
  std::size_t pos = 0;
  while (pos < s->size()) {
    std::size_t from = pos;
    char32_t c = next_char(*s, pos);
    std::string_view one = s->substr(from, pos - from);
    if (is_white_space(c)) {
      out += one;
      start = true;
    } else {
      out += start ? to_upper(one) : to_lower(one);
      start = false;
    }
  }
  return simple_literal(std::move(out));
}

Result un_camel_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  while (pos < s->size()) {
    std::size_t from = pos;
    char32_t c = next_char(*s, pos);
    if (from > 0 && u_isUUppercase(static_cast<UChar32>(c))) out.push_back(' ');
    out.append(*s, from, pos - from);
  }
  return simple_literal(std::move(out));
}

}  // namespace quarn::functions
