// Case mapping: the full, language-independent mappings (ß becomes SS, a capital sigma at the
// end of a word becomes final sigma when lower-casing a whole text).
#include <unicode/uchar.h>

#include "functions/library.h"
#include "util/case_mapping.h"

namespace quarn::functions {

Result upper_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  return simple_literal(util::to_upper_case(*s));
}

Result lower_case(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  return simple_literal(util::to_lower_case(*s));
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
      out += start ? util::to_upper_case(one) : util::to_lower_case(one);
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
