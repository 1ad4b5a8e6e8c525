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
#include "xsd/number_text.h"

namespace quarn::shacl::native {
namespace {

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

}  // namespace

std::optional<bool> parse_xsd_boolean(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<double> parse_decimal_text(std::string_view text) {
  return xsd::read_double(text, xsd::FloatWords::AnyCase);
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
    case xsd::Datatype::Float: return parse_decimal_text(lexical).has_value();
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
