#pragma once
// Number text of geometry literals. WKT coordinates use the decimal form (shortest
// round-trip digits, positional, no exponent; "inf", "-inf" and "NaN" for the special
// values); GeoJSON uses the JSON form (positional with ".0" on whole values for
// 1e-5 <= |v| < 1e16, exponent form otherwise, null for the special values).
#include <string>

namespace quarn::geo {

void append_wkt_number(std::string& out, double value);
void append_json_number(std::string& out, double value);

}  // namespace quarn::geo
