/*
 * Reads a lexical form into a variant, writes the variant back as canonical text and orders two
 * values. parse_value picks the alternative from the datatype: numbers, dates and durations go to
 * their own parsers, and what is left stays text. compare relies on that choice, since the
 * alternative held decides the rule, and it looks at the datatypes only when both sides are text.
 */
#include "xsd/value.h"

#include "util/overloaded.h"
#include "xsd/lexical.h"

namespace quarn::xsd {

std::string Value::canonical() const {
  return std::visit(
      util::Overloaded{[](const std::string& s) { return s; },
                 [](bool b) { return std::string(b ? "true" : "false"); },
                 [](const Numeric& n) { return n.canonical(); },
                 [](const DateTime& d) { return d.canonical(); },
                 [](const Duration& d) { return d.canonical(); }},
      data);
}

std::expected<Value, XsdError> parse_value(std::string_view lexical, Datatype datatype) {
  Value value;
  value.datatype = datatype;
  if (datatype == Datatype::Boolean) {
    if (lexical == "true" || lexical == "1") value.data = true;
    else if (lexical == "false" || lexical == "0") value.data = false;
    else
      return std::unexpected(
          XsdError{"invalid " + std::string(datatype_iri(datatype)) + " lexical form: \"" +
                   std::string(lexical) + "\""});
    return value;
  }
  if (is_numeric(datatype)) {
    auto n = Numeric::parse(lexical, datatype);
    if (!n) return std::unexpected(n.error());
    value.data = *n;
    return value;
  }
  if (is_date_time_kind(datatype)) {
    auto d = DateTime::parse(lexical, datatype);
    if (!d) return std::unexpected(d.error());
    value.data = *d;
    return value;
  }
  if (is_duration_kind(datatype)) {
    auto d = Duration::parse(lexical, datatype);
    if (!d) return std::unexpected(d.error());
    value.data = *d;
    return value;
  }
  auto text = canonical_lexical(datatype, lexical);
  if (!text) return std::unexpected(text.error());
  value.data = std::move(*text);
  return value;
}

std::partial_ordering compare(const Value& a, const Value& b) {
  // An xsd:int and an xsd:decimal both hold a Numeric and go on; the number 1 and the string "1"
  // stop here. Past this line both sides hold the same alternative, so the std::get calls below
  // cannot throw.
  if (a.data.index() != b.data.index()) return std::partial_ordering::unordered;
  if (auto* x = std::get_if<Numeric>(&a.data)) return compare(*x, std::get<Numeric>(b.data));
  if (auto* x = std::get_if<bool>(&a.data)) return *x <=> std::get<bool>(b.data);
  if (auto* x = std::get_if<DateTime>(&a.data)) return compare(*x, std::get<DateTime>(b.data));
  if (auto* x = std::get_if<Duration>(&a.data)) return compare(*x, std::get<Duration>(b.data));
  const std::string& x = std::get<std::string>(a.data);
  const std::string& y = std::get<std::string>(b.data);
  // UTF-8 byte order is code point order.
  if (is_string_derived(a.datatype) && is_string_derived(b.datatype)) return x <=> y;
  if (a.datatype != b.datatype) return std::partial_ordering::unordered;
  if (a.datatype == Datatype::AnyURI) return x <=> y;
  // One datatype without an order of its own: differing texts are unordered, so both < and > are
  // false for them.
  return x == y ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
}

}  // namespace quarn::xsd
