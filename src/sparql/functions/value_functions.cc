/*
 * Computes over typed values in three steps: pick the number, time or duration out of the operand,
 * call the matching xsd operation, and turn its failure into an empty result. Arithmetic takes
 * operands already parsed and returns values, so nested expressions need not pass through literal
 * text. The functions over terms parse their argument themselves and return literals.
 */
#include "sparql/functions/value_functions.h"

#include "rdf/vocab.h"
#include "xsd/typed_value.h"
#include "xsd/cast.h"

namespace quarn::sparql::functions {

namespace {

template <class T>
std::optional<xsd::Value> typed_xsd(const std::expected<T, xsd::XsdError>& r) {
  // The reason held in the XsdError is dropped here; callers see only that there is no value.
  if (!r) return std::nullopt;
  // The datatype is read from the result and not from an operand, so the tag and the data agree
  // even where the operation changes the type.
  return xsd::Value{r->datatype(), *r};
}

template <class T>
FunctionResult from_xsd(const std::expected<T, xsd::XsdError>& r) {
  auto v = typed_xsd(r);
  if (!v) return std::nullopt;
  return xsd::value_literal(*v);
}

// The returned pointer points into v and is valid only while v lives. Null stands for an ill-typed
// or unknown value as well as for a value of another kind, so callers need one test.
const xsd::DateTime* as_time(const xsd::TypedValue& v) {
  return v.state == xsd::TypedValue::State::Known ? std::get_if<xsd::DateTime>(&v.value.data) : nullptr;
}
const xsd::Duration* as_duration(const xsd::TypedValue& v) {
  return v.state == xsd::TypedValue::State::Known ? std::get_if<xsd::Duration>(&v.value.data) : nullptr;
}

const xsd::Numeric* as_number(const xsd::TypedValue& v) {
  return v.state == xsd::TypedValue::State::Known ? std::get_if<xsd::Numeric>(&v.value.data) : nullptr;
}

// At most one of the time and duration pointers is set per operand, so the pairs below exclude
// each other. A pair that is not listed, such as duration minus time, time plus time or duration
// plus number, falls through to the empty result.
std::optional<xsd::Value> temporal_arithmetic(BinaryOp op, const xsd::TypedValue& va, const xsd::TypedValue& vb) {
  const xsd::DateTime* ta = as_time(va);
  const xsd::DateTime* tb = as_time(vb);
  const xsd::Duration* da = as_duration(va);
  const xsd::Duration* db = as_duration(vb);
  if (op == BinaryOp::Add) {
    if (ta && db) return typed_xsd(xsd::add(*ta, *db));
    // The operands are swapped because xsd::add is called with the time first; a duration plus a
    // time gives the same sum either way.
    if (da && tb) return typed_xsd(xsd::add(*tb, *da));
    if (da && db) return typed_xsd(xsd::add(*da, *db));
  } else if (op == BinaryOp::Subtract) {
    if (ta && db) return typed_xsd(xsd::subtract(*ta, *db));
    if (ta && tb) return typed_xsd(xsd::subtract(*ta, *tb));
    if (da && db) return typed_xsd(xsd::subtract(*da, *db));
  }
  return std::nullopt;
}

}  // namespace

std::optional<xsd::Value> arithmetic(BinaryOp op, const xsd::TypedValue& a, const xsd::TypedValue& b) {
  const xsd::Numeric* na = as_number(a);
  const xsd::Numeric* nb = as_number(b);
  // Reached when even one side is not a number. A mix of number and time then matches no temporal
  // pair and ends as an error.
  if (!na || !nb) return temporal_arithmetic(op, a, b);
  switch (op) {
    case BinaryOp::Add: return typed_xsd(xsd::add(*na, *nb));
    case BinaryOp::Subtract: return typed_xsd(xsd::subtract(*na, *nb));
    case BinaryOp::Multiply: return typed_xsd(xsd::multiply(*na, *nb));
    case BinaryOp::Divide: return typed_xsd(xsd::divide(*na, *nb));
    // Comparison and logical operators are not handled here and give nothing.
    default: return std::nullopt;
  }
}

std::optional<xsd::Value> unary_minus(const xsd::TypedValue& a) {
  const xsd::Numeric* n = as_number(a);
  if (!n) return std::nullopt;
  xsd::Numeric r = xsd::negate(*n);
  return xsd::Value{r.datatype(), r};
}

std::optional<xsd::Value> unary_plus(const xsd::TypedValue& a) {
  const xsd::Numeric* n = as_number(a);
  if (!n) return std::nullopt;
  return xsd::Value{n->datatype(), *n};
}

FunctionResult numeric_abs(const rdf::Term& a) {
  auto n = xsd::numeric_value(a);
  if (!n) return std::nullopt;
  return xsd::numeric_literal(xsd::abs(*n));
}

FunctionResult numeric_ceil(const rdf::Term& a) {
  auto n = xsd::numeric_value(a);
  if (!n) return std::nullopt;
  return xsd::numeric_literal(xsd::ceil(*n));
}

FunctionResult numeric_floor(const rdf::Term& a) {
  auto n = xsd::numeric_value(a);
  if (!n) return std::nullopt;
  return xsd::numeric_literal(xsd::floor(*n));
}

FunctionResult numeric_round(const rdf::Term& a) {
  auto n = xsd::numeric_value(a);
  if (!n) return std::nullopt;
  return xsd::numeric_literal(xsd::round(*n));
}

std::optional<bool> is_numeric(const rdf::Term& a) {
  // The answer is never empty: an ill-typed numeric literal or an IRI gives false, not an error.
  return xsd::numeric_value(a).has_value();
}

FunctionResult date_time_accessor(BuiltIn f, const rdf::Term& a) {
  // v must stay a named local, since t points into it for the rest of the function.
  xsd::TypedValue v = xsd::typed_value(a);
  const xsd::DateTime* t = as_time(v);
  if (!t) return std::nullopt;
  // A component may be absent from the value; that becomes an error and not a zero.
  auto integer = [](std::optional<long long> x) -> FunctionResult {
    if (!x) return std::nullopt;
    return integer_literal(*x);
  };
  switch (f) {
    case BuiltIn::Year: return integer(t->year());
    case BuiltIn::Month: return integer(t->month());
    case BuiltIn::Day: return integer(t->day());
    case BuiltIn::Hours: return integer(t->hour());
    case BuiltIn::Minutes: return integer(t->minute());
    // Seconds are returned as a decimal, unlike the integer components above, so a fraction such
    // as 5.25 is kept.
    case BuiltIn::Seconds: {
      auto s = t->second();
      if (!s) return std::nullopt;
      return xsd::numeric_literal(xsd::Numeric::decimal(*s));
    }
    case BuiltIn::Timezone: return from_xsd(t->timezone_duration());
    // The text is returned as it comes, with no failure path, whereas TIMEZONE can end in an
    // error.
    case BuiltIn::Tz: return rdf::Term::literal(t->tz_text());
    default: return std::nullopt;
  }
}

FunctionResult cast(xsd::Datatype to, const rdf::Term& a) {
  if (a.is_iri()) {
    if (to != xsd::Datatype::String) return std::nullopt;
    return rdf::Term::literal(a.value());
  }
  if (!a.is_literal() || a.has_language()) return std::nullopt;
  auto from = xsd::datatype_from_iri(a.datatype());
  if (!from) return std::nullopt;
  // The cast works from text to text: the source datatype tells how to read the lexical form, the
  // target how to write it. Text that cannot be converted gives an error.
  auto text = xsd::cast_lexical(a.value(), *from, to);
  if (!text) return std::nullopt;
  // The result has the same simple form as the IRI case above, with no explicit datatype.
  if (to == xsd::Datatype::String) return rdf::Term::literal(std::move(*text));
  return rdf::Term::typed_literal(std::move(*text), std::string(xsd::datatype_iri(to)));
}

}  // namespace quarn::sparql::functions
