/*
 * Appends the text of one coordinate for the WKT and GeoJSON writers; the JSON form chooses
 * between positional and exponent notation by magnitude.
 */
#include "geo/literals/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "xsd/float_format.h"

namespace quarn::geo {

void append_wkt_number(std::string& out, double value) {
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  out += xsd::format_double(value);  // "NaN" for not-a-number
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  double magnitude = std::fabs(value);
  // Zero is tested by itself because it lies below 1e-5 and would otherwise take the exponent
  // form.
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    std::string text = xsd::format_double(value);
    out += text;
    if (text.find('.') == std::string::npos) out += ".0";
    return;
  }
  // Exponent form from the shortest scientific digits: d[.ddd]e±x.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  // The exponent from to_chars has at least two digits: 1.5e-7 arrives as 1.5e-07, is split into
  // 1.5 and -07, and leaves as 1.5e-7.
  std::size_t e = text.find('e');
  out.append(text.substr(0, e));
  out.push_back('e');
  std::string_view exponent = text.substr(e + 1);
  char sign = '+';
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    sign = exponent.front();
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.push_back(sign);
  out.append(exponent);
}

}  // namespace quarn::geo
