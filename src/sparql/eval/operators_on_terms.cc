/*
 * Decides equality, order and truth for expression values and RDF terms. The entry points for
 * values first try a purely numeric comparison and fall back to the terms when either side is not
 * a known number. Triple terms are taken apart and compared recursively until literals, IRIs or
 * blank nodes remain. An empty optional stands for an expression error and is kept apart from
 * false all the way up. No state is held between calls, but a typed value may be read only after
 * its state has been found to be Known.
 */
#include "sparql/eval/operators_on_terms.h"

#include "rdf/vocab.h"

namespace quarn::sparql {

namespace {

using xsd::TypedValue;

// Gives null both for values that are not numbers and for literals whose value is not known, so
// callers need no state check of their own. The pointer refers into v and lives no longer than it.
const xsd::Numeric* number(const TypedValue& v) {
  return v.state == TypedValue::State::Known ? std::get_if<xsd::Numeric>(&v.value.data) : nullptr;
}

// Looks at the written form and datatype rather than the number, because a numeric comparison
// never finds NaN equal to itself.
bool is_nan_literal(const rdf::Term& t) {
  return t.is_literal() && t.value() == "NaN" &&
         (t.datatype() == rdf::ns::XSD_DOUBLE || t.datatype() == rdf::ns::XSD_FLOAT);
}

enum class Family { String, Boolean, Number, Time, Duration };

// Whatever is not tested for here counts as String, so a further alternative in xsd::Value needs
// its own line, or it would be put in one family with strings.
Family family(const xsd::Value& v) {
  if (std::holds_alternative<bool>(v.data)) return Family::Boolean;
  if (std::holds_alternative<xsd::Numeric>(v.data)) return Family::Number;
  if (std::holds_alternative<xsd::DateTime>(v.data)) return Family::Time;
  if (std::holds_alternative<xsd::Duration>(v.data)) return Family::Duration;
  return Family::String;
}

// Literals that are not the same term: equal or different values where that can be
// decided, nothing where it cannot.
std::optional<bool> same_value_literals(const rdf::Term& a, const TypedValue& va,
                                        const rdf::Term& b, const TypedValue& vb) {
  if (a.has_language() || b.has_language()) {
    // Language-tagged strings have a value space of their own, decided by the term.
    if (a.has_language() && b.has_language()) return false;
    // With one tagged side the answer rests on the other: a known value, such as the integer 1, is
    // certainly different, while a literal without a known value leaves the question open.
    const TypedValue& other = a.has_language() ? vb : va;
    if (other.state != TypedValue::State::Known) return std::nullopt;
    return false;
  }
  if (va.state == TypedValue::State::IllTyped || vb.state == TypedValue::State::IllTyped)
    return std::nullopt;
  // Has to come before the comparison below, which would leave two NaN values unordered and so
  // report them as different.
  if (is_nan_literal(a) && is_nan_literal(b)) return true;
  if (va.state != TypedValue::State::Known || vb.state != TypedValue::State::Known)
    return std::nullopt;
  // Known values of different families are different, not an error: the string "1" against the
  // integer 1 gives false.
  if (family(va.value) != family(vb.value)) return false;
  std::partial_ordering c = xsd::compare(va.value, vb.value);
  if (c == std::partial_ordering::equivalent) return true;
  if (c != std::partial_ordering::unordered) return false;
  // Values of one family that cannot be placed against each other: numbers (NaN), and
  // date/time values of different types are different; two date-times with and without a
  // time zone close together cannot be decided.
  if (family(va.value) == Family::Time &&
      std::get<xsd::DateTime>(va.value.data).datatype() ==
          std::get<xsd::DateTime>(vb.value.data).datatype())
    return std::nullopt;
  if (family(va.value) == Family::Duration) return std::nullopt;
  return false;
}

// Orders two terms for the relational operators. Triple terms compare like words in a dictionary:
// the first component that differs decides, so two triples alike but for the objects 1 and 2 come
// out as less.
std::optional<std::partial_ordering> compare_terms_for_operator(const rdf::Term& a, const TypedValue& va,
                                                                const rdf::Term& b, const TypedValue& vb) {
  if (a.is_triple() && b.is_triple()) {
    // Component by component: literals by value, other terms only when equal.
    for (auto [x, y] : {std::pair{&a.triple().subject, &b.triple().subject},
                        std::pair{&a.triple().predicate, &b.triple().predicate},
                        std::pair{&a.triple().object, &b.triple().object}}) {
      if (x->is_literal() || y->is_literal() || x->is_triple() || y->is_triple()) {
        // The typed values passed in belong to the outer terms, so those of the components are
        // worked out here.
        auto c = compare_terms_for_operator(*x, xsd::typed_value(*x), *y, xsd::typed_value(*y));
        // Inside a triple an unordered component, such as NaN, makes the whole comparison an
        // error, unlike NaN compared directly.
        if (!c || *c == std::partial_ordering::unordered) return std::nullopt;
        if (*c != 0) return c;
      } else if (*x != *y) {
        return std::nullopt;
      }
    }
    return std::partial_ordering::equivalent;
  }
  if (!a.is_literal() || !b.is_literal() || a.has_language() || b.has_language())
    return std::nullopt;
  if (va.state != TypedValue::State::Known || vb.state != TypedValue::State::Known) return std::nullopt;
  if (family(va.value) != family(vb.value)) return std::nullopt;
  std::partial_ordering c = xsd::compare(va.value, vb.value);
  // NaN is unordered against every number: "<" and ">" are then false, not errors.
  if (c == std::partial_ordering::unordered && family(va.value) != Family::Number) return std::nullopt;
  return c;
}

}  // namespace

std::optional<bool> same_value(const rdf::Term& a, const rdf::Term& b) {
  // Identical terms are the same even when their value is ill-typed or unknown, so this precedes
  // every look at values.
  if (a == b) return true;
  if (a.is_iri() || a.is_blank_node() || b.is_iri() || b.is_blank_node()) return false;
  if (a.is_triple() != b.is_triple()) return false;
  if (a.is_triple()) {
    // An undecided component is only noted, because a later one may still prove the triples
    // different: undecided, true, false gives false, while undecided, true, true gives nothing.
    bool error = false;
    for (auto [x, y] : {std::pair{&a.triple().subject, &b.triple().subject},
                        std::pair{&a.triple().predicate, &b.triple().predicate},
                        std::pair{&a.triple().object, &b.triple().object}}) {
      auto r = same_value(*x, *y);
      if (!r) error = true;
      else if (!*r) return false;
    }
    if (error) return std::nullopt;
    return true;
  }
  return same_value_literals(a, xsd::typed_value(a), b, xsd::typed_value(b));
}

std::optional<bool> effective_boolean_value(const Value& v) {
  const rdf::Term& t = v.term();
  if (!t.is_literal() || t.has_language()) return std::nullopt;
  if (t.datatype() == rdf::ns::XSD_STRING) return !t.value().empty();
  const TypedValue& typed = v.typed();
  if (typed.state != TypedValue::State::Known) return std::nullopt;  // ill-typed or unknown
  if (auto* b = std::get_if<bool>(&typed.value.data)) return *b;
  if (const xsd::Numeric* n = number(typed)) {
    // Must precede the comparison with zero, since NaN != 0 holds and would make NaN true.
    if (n->is_nan()) return false;
    // Relies on the order of NumericType: types up to Decimal are tested exactly, so a tiny
    // non-zero decimal cannot be rounded to zero by a conversion to double.
    if (n->type() <= xsd::NumericType::Decimal) return n->exact().sign() != 0;
    return n->to_double() != 0;
  }
  return std::nullopt;
}

std::optional<bool> equal_values(const Value& a, const Value& b) {
  // Numbers compare by value, whatever their terms (which computed values write lazily).
  const xsd::Numeric* na = number(a.typed());
  const xsd::Numeric* nb = number(b.typed());
  // NaN is unordered even against itself, so this gives false where same_value gives true for the
  // same term.
  if (na && nb) return xsd::compare(*na, *nb) == std::partial_ordering::equivalent;
  const rdf::Term& x = a.term();
  const rdf::Term& y = b.term();
  if (x.is_literal() && y.is_literal()) {
    if (x == y) return true;
    // Hands over the typed values the operands already carry; same_value would work them out again
    // from the terms.
    return same_value_literals(x, a.typed(), y, b.typed());
  }
  return same_value(x, y);
}

std::optional<std::partial_ordering> compare_values(const Value& a, const Value& b) {
  const xsd::Numeric* na = number(a.typed());
  const xsd::Numeric* nb = number(b.typed());
  // An unordered result is passed on as it is, so a caller can tell NaN from an empty result,
  // which is an error.
  if (na && nb) return xsd::compare(*na, *nb);
  return compare_terms_for_operator(a.term(), a.typed(), b.term(), b.typed());
}

}  // namespace quarn::sparql
