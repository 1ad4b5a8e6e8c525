#include "shacl/native/lexical_forms.h"

#include "rdf/vocab.h"
#include "xsd/datatype.h"
#include "xsd/datetime.h"
#include "xsd/decimal.h"
#include "xsd/duration.h"
#include "xsd/number_text.h"

namespace quarn::shacl::native {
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
    return xsd::read_integer<std::int64_t>(lexical, xsd::IntegerSigns::PlusOrMinus).has_value();
  }
  auto type = xsd::datatype_from_iri(datatype);
  if (!type) return true;
  if (xsd::is_integer_derived(*type)) {
    auto value = xsd::read_integer<__int128>(lexical, xsd::IntegerSigns::PlusOrMinus);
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
