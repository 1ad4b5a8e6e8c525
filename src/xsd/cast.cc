/*
 * Casts a typed value by the family of its source and target. Text is parsed in the target's
 * lexical space, and a string target is parsed from the canonical text; numbers, dates and
 * durations are converted by their own classes. The order of the tests in cast matters, since the
 * string cases must be settled before the later branches look at the stored alternative.
 * cast_lexical wraps the same path between a parse and a canonical rendering.
 */
#include "xsd/cast.h"

#include <cmath>

#include "xsd/lexical.h"

namespace quarn::xsd {

namespace {

XsdError forbidden(Datatype from, Datatype to) {
  return XsdError{"cannot cast " + std::string(datatype_iri(from)) + " to " +
                  std::string(datatype_iri(to))};
}

std::string_view trim_whitespace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Does not check that the data suits the datatype; the caller must pass the alternative that
// readers of this datatype expect.
Value make_value(Datatype datatype, auto data) {
  Value v;
  v.datatype = datatype;
  v.data = std::move(data);
  return v;
}

// A number converted to a numeric target type, range-checked for integer-derived types.
std::expected<Value, XsdError> numeric_to(const Numeric& n, Datatype to) {
  switch (to) {
    case Datatype::Float:
      return make_value(to, Numeric::of_float(n.type() == NumericType::Double
                                                  ? static_cast<float>(n.double_value())
                                                  : n.promote(NumericType::Float).float_value()));
    case Datatype::Double: return make_value(to, n.promote(NumericType::Double));
    default: break;
  }
  Decimal exact;
  if (n.type() == NumericType::Integer || n.type() == NumericType::Decimal) {
    exact = n.exact();
  } else {
    // Floating values become exact decimals first, which fails for those with no decimal value,
    // such as NaN.
    auto d = n.type() == NumericType::Float ? Decimal::from_float(n.float_value())
                                            : Decimal::from_double(n.double_value());
    if (!d) return std::unexpected(d.error());
    exact = *d;
  }
  if (to == Datatype::Decimal) return make_value(to, Numeric::decimal(exact));
  // Integer-derived: the fraction is dropped, then the range of the type applies.
  auto checked = Numeric::parse(exact.truncate().to_string(), to);
  // Parsing the truncated text applies the target's bounds: 300.7 becomes 300, which fails for a
  // byte, whose maximum is 127.
  if (!checked) return std::unexpected(checked.error());
  return make_value(to, *checked);
}

}  // namespace

std::expected<Value, XsdError> cast(const Value& value, Datatype to) {
  Datatype from = value.datatype;
  // From the string family: the text read in the target's lexical space.
  if (is_string_derived(from)) {
    const std::string& text = std::get<std::string>(value.data);
    if (to == Datatype::Decimal) {  // rounded to the digits a decimal keeps, as arithmetic is
      auto decimal = Decimal::parse_rounded(trim_whitespace(text));
      if (!decimal) return std::unexpected(decimal.error());
      return make_value(to, Numeric::decimal(*decimal));
    }
    // A string target gets the text untrimmed, because spaces can be part of a string's value.
    return parse_value(is_string_derived(to) ? std::string_view(text) : trim_whitespace(text), to);
  }
  if (is_string_derived(to)) return parse_value(value.canonical(), to);
  // This also lets types that no branch below handles, such as hexBinary, be cast to themselves.
  if (from == to) return value;
  if (to == Datatype::Boolean) {
    if (auto* n = std::get_if<Numeric>(&value.data)) {
      // NaN needs its own test: its comparison with 0 is unordered, which also counts as != 0 and
      // would make it true.
      bool truth = !n->is_nan() && compare(*n, Numeric::integer(0)) != 0;
      return make_value(to, truth);
    }
    return std::unexpected(forbidden(from, to));
  }
  if (is_numeric(to)) {
    // A boolean takes the numeric path as 1 or 0, so true becomes 1 in whichever numeric type is
    // asked for.
    if (auto* b = std::get_if<bool>(&value.data)) return numeric_to(Numeric::integer(*b ? 1 : 0), to);
    if (auto* n = std::get_if<Numeric>(&value.data)) return numeric_to(*n, to);
    return std::unexpected(forbidden(from, to));
  }
  if (is_date_time_kind(to)) {
    auto* d = std::get_if<DateTime>(&value.data);
    if (!d) return std::unexpected(forbidden(from, to));
    auto cast_value = d->with_datatype(to);
    if (!cast_value) return std::unexpected(cast_value.error());
    return make_value(to, *cast_value);
  }
  if (is_duration_kind(to)) {
    auto* d = std::get_if<Duration>(&value.data);
    if (!d) return std::unexpected(forbidden(from, to));
    return make_value(to, d->with_datatype(to));
  }
  return std::unexpected(forbidden(from, to));
}

std::expected<std::string, XsdError> cast_lexical(std::string_view lexical, Datatype from,
                                                  Datatype to) {
  auto value = parse_value(lexical, from);
  if (!value) return std::unexpected(value.error());
  auto result = cast(*value, to);
  if (!result) return std::unexpected(result.error());
  return result->canonical();
}

}  // namespace quarn::xsd
