/*
 * Reads booleans by exact comparison, and leaves numbers to the xsd reader, which returns nothing
 * for text it does not accept.
 */
#include "shacl/native/lexical_forms.h"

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

}  // namespace quarn::shacl::native
