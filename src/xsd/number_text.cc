#include "xsd/number_text.h"

#include <limits>

#include "xsd/float_format.h"

namespace quarn::xsd {
namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> read_double(std::string_view text, FloatWords words) {
  if (words == FloatWords::AnyCase) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      body.remove_prefix(1);
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
      return negative ? -inf : inf;
    }
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  }
  // The xsd:double grammar, its INF and NaN forms included.
  auto value = parse_double(text);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace quarn::xsd
