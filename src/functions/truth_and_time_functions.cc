// Truth values read from lexical forms, and date-time components read from string values
// whatever the datatype.
#include "functions/library.h"

namespace quarn::functions {
namespace {

// `k` numbers the parts from 0 for the year to 5 for the seconds, as the six callers below pass
// it. A missing argument, one without a string value, or a text without that part gives nothing.
Result component(Arguments a, int k) {
  if (a.empty()) return std::nullopt;
  auto s = string_argument(a[0]);
  if (!s) return std::nullopt;
  auto value = date_time_component(*s, k);
  if (!value) return std::nullopt;
  return integer_literal(*value);
}

}  // namespace

Result logical_not(Arguments a) {
  // Only the lexical form is examined, so the datatype plays no part.
  if (a.empty() || !a[0].is_literal()) return std::nullopt;
  const std::string& lexical = a[0].value();
  if (lexical == "0" || lexical == "false") return boolean_literal(true);
  if (lexical == "1" || lexical == "true") return boolean_literal(false);
  // Other literals have no negation here, although boolean() does find a truth value for them.
  return std::nullopt;
}

Result boolean(Arguments a) {
  if (a.empty() || a[0].is_triple()) return std::nullopt;
  const rdf::Term& x = a[0];
  if (x.is_literal()) {
    const std::string& lexical = x.value();
    if (lexical == "1" || lexical == "true") return boolean_literal(true);
    if (lexical == "0" || lexical == "false") return boolean_literal(false);
    if (auto number = read_decimal(lexical)) return boolean_literal(*number != 0);  // NaN: true
  }
  // Reached by terms that are not literals and by literals that do not read as a number: any
  // non-empty text is true.
  return boolean_literal(!x.value().empty());
}

Result year_from_date_time(Arguments a) { return component(a, 0); }
Result month_from_date_time(Arguments a) { return component(a, 1); }
Result day_from_date_time(Arguments a) { return component(a, 2); }
Result hours_from_date_time(Arguments a) { return component(a, 3); }
Result minutes_from_date_time(Arguments a) { return component(a, 4); }
Result seconds_from_date_time(Arguments a) { return component(a, 5); }

}  // namespace quarn::functions
