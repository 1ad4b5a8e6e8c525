#include "rdf/language_tag.h"

#include <array>

namespace quarn::rdf {
namespace {

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool all_alpha(std::string_view s) {
  for (char c : s)
    if (!is_alpha(c)) return false;
  return true;
}
bool all_digit(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The irregular grandfathered tags: the ones that the main syntax does not cover (the
// regular grandfathered tags, such as "zh-min-nan" and "art-lojban", fit it).
constexpr std::array<std::string_view, 17> IRREGULAR_GRANDFATHERED = {
    "en-GB-oed", "i-ami",   "i-bnn",   "i-default", "i-enochian", "i-hak",
    "i-klingon", "i-lux",   "i-mingo", "i-navajo",  "i-pwn",      "i-tao",
    "i-tay",     "i-tsu",   "sgn-BE-FR", "sgn-BE-NL", "sgn-CH-DE"};

// Walks the subtags of a tag one at a time; `current` is empty at the end.
class Subtags {
 public:
  explicit Subtags(std::string_view tag) : rest_(tag) { advance(); }
  std::string_view current() const { return current_; }
  bool at_end() const { return current_.empty(); }
  void advance() {
    std::size_t dash = rest_.find('-');
    current_ = rest_.substr(0, dash);
    rest_ = dash == std::string_view::npos ? std::string_view() : rest_.substr(dash + 1);
  }

 private:
  std::string_view current_;
  std::string_view rest_;
};

// Subtags of 1 to 8 letters and digits separated by single "-".
bool has_subtag_shape(std::string_view tag) {
  std::size_t len = 0;
  for (char c : tag) {
    if (c == '-') {
      if (len == 0) return false;
      len = 0;
    } else if ((is_alpha(c) || is_digit(c)) && len < 8) {
      ++len;
    } else {
      return false;
    }
  }
  return len > 0;
}

// privateuse = "x" 1*("-" (1*8alphanum)); the subtags' shape is already checked.
bool is_private_use_from(Subtags& s) {
  if (!equals_ignoring_case(s.current(), "x")) return false;
  s.advance();
  return !s.at_end();
}

// langtag = language ["-" script] ["-" region] *("-" variant) *("-" extension)
//           ["-" privateuse]
bool is_langtag(Subtags& s) {
  // language = 2*3ALPHA ["-" extlang] / 4ALPHA / 5*8ALPHA
  std::string_view language = s.current();
  if (language.size() < 2 || !all_alpha(language)) return false;
  s.advance();
  // extlang = 3ALPHA *2("-" 3ALPHA), only after a two- or three-letter language
  if (language.size() <= 3) {
    for (int k = 0; k < 3 && s.current().size() == 3 && all_alpha(s.current()); ++k) s.advance();
  }
  // script = 4ALPHA
  if (s.current().size() == 4 && all_alpha(s.current())) s.advance();
  // region = 2ALPHA / 3DIGIT
  if ((s.current().size() == 2 && all_alpha(s.current())) ||
      (s.current().size() == 3 && all_digit(s.current())))
    s.advance();
  // variant = 5*8alphanum / (DIGIT 3alphanum)
  while (s.current().size() >= 5 || (s.current().size() == 4 && is_digit(s.current()[0])))
    s.advance();
  // extension = singleton 1*("-" (2*8alphanum)); a singleton is a letter or digit but "x"
  while (s.current().size() == 1 && !equals_ignoring_case(s.current(), "x")) {
    s.advance();
    if (s.current().size() < 2) return false;
    while (s.current().size() >= 2) s.advance();
  }
  return s.at_end() || is_private_use_from(s);
}

}  // namespace

bool is_valid_language_tag(std::string_view tag) {
  if (!has_subtag_shape(tag)) return false;
  Subtags s(tag);
  if (equals_ignoring_case(s.current(), "x") ? is_private_use_from(s) : is_langtag(s)) return true;
  for (std::string_view g : IRREGULAR_GRANDFATHERED)
    if (equals_ignoring_case(tag, g)) return true;
  return false;
}

std::string lowercase_language_tag(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace quarn::rdf
