#include "shacl/native/lexical_forms.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <string>

#include "rdf/vocab.h"
#include "xsd/datatype.h"
#include "xsd/datetime.h"
#include "xsd/decimal.h"
#include "xsd/duration.h"

namespace quarn::shacl::native {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional sign and ASCII digits, as a 128-bit value; nothing when it does not fit.
std::optional<__int128> parse_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!digits(s)) return std::nullopt;
  constexpr unsigned __int128 limit = static_cast<unsigned __int128>(1) << 127;  // |min|
  unsigned __int128 value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return std::nullopt;
  }
  if (!negative && value == limit) return std::nullopt;
  return negative ? static_cast<__int128>(-value) : static_cast<__int128>(value);
}

bool float_syntax(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") ||
      equals_ignoring_case(s, "nan")) {
    return true;
  }
  std::size_t i = 0, whole = 0, fraction = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fraction;
  }
  if (whole + fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits(s.substr(i))) return false;
    return true;
  }
  return i == s.size();
}

}  // namespace

std::optional<bool> parse_xsd_boolean(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<double> parse_decimal_text(std::string_view text) {
  if (!float_syntax(text)) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Beyond the range: the infinity or zero of the text's sign, as a correctly rounded read.
    bool negative = text.starts_with('-');
    std::string_view rest = text.substr(negative ? 1 : 0);
    auto e = rest.find_first_of("eE");
    bool tiny = e != std::string_view::npos && rest.substr(e + 1).starts_with('-');
    double magnitude = tiny ? 0.0 : HUGE_VAL;
    return negative ? -magnitude : magnitude;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool well_formed_lexical(std::string_view datatype, std::string_view lexical) {
  std::string_view xsd = rdf::ns::XSD;
  if (datatype.size() <= xsd.size() || !datatype.starts_with(xsd)) return true;
  std::string_view local = datatype.substr(xsd.size());
  if (local == "integer") {
    auto value = parse_integer(lexical);
    return value && *value >= INT64_MIN && *value <= INT64_MAX;
  }
  auto type = xsd::datatype_from_iri(datatype);
  if (!type) return true;
  if (xsd::is_integer_derived(*type)) {
    auto value = parse_integer(lexical);
    if (!value) return false;
    xsd::IntegerRange range = xsd::integer_range(*type);
    return (!range.min || *value >= *range.min) && (!range.max || *value <= *range.max);
  }
  switch (*type) {
    case xsd::Datatype::Decimal: return xsd::Decimal::parse(lexical).has_value();
    case xsd::Datatype::Double:
    case xsd::Datatype::Float: return float_syntax(lexical);
    case xsd::Datatype::Boolean: return parse_xsd_boolean(lexical).has_value();
    case xsd::Datatype::DateTime:
    case xsd::Datatype::DateTimeStamp:
      return xsd::DateTime::parse(lexical, xsd::Datatype::DateTime).has_value();
    case xsd::Datatype::Duration:
    case xsd::Datatype::DayTimeDuration:
    case xsd::Datatype::YearMonthDuration: return xsd::Duration::parse(lexical, *type).has_value();
    default: return true;
  }
}

}  // namespace quarn::shacl::native
