#include "sparql/eval/operators_on_terms.h"

#include "rdf/vocab.h"
#include "sparql/functions/typed_value.h"

namespace quarn::sparql {

namespace {

using functions::TypedValue;

bool is_nan_literal(const rdf::Term& t) {
  return t.is_literal() && t.value() == "NaN" &&
         (t.datatype() == rdf::ns::XSD_DOUBLE || t.datatype() == rdf::ns::XSD_FLOAT);
}

enum class Family { String, Boolean, Number, Time, Duration, Other };

Family family(const xsd::Value& v) {
  if (std::holds_alternative<std::string>(v.data)) return Family::String;
  if (std::holds_alternative<bool>(v.data)) return Family::Boolean;
  if (std::holds_alternative<xsd::Numeric>(v.data)) return Family::Number;
  if (std::holds_alternative<xsd::DateTime>(v.data)) return Family::Time;
  if (std::holds_alternative<xsd::Duration>(v.data)) return Family::Duration;
  return Family::Other;
}

std::optional<bool> same_value(const rdf::Term& a, const rdf::Term& b);

std::optional<bool> same_value_literals(const rdf::Term& a, const rdf::Term& b) {
  if (a.has_language() || b.has_language()) {
    // Language-tagged strings have a value space of their own: decided by the term.
    if (a.has_language() && b.has_language()) return false;  // not the same term
    TypedValue other = functions::typed_value(a.has_language() ? b : a);
    if (other.state == TypedValue::State::IllTyped) return std::nullopt;
    if (other.state == TypedValue::State::Unknown) return std::nullopt;
    return false;
  }
  TypedValue va = functions::typed_value(a), vb = functions::typed_value(b);
  if (va.state == TypedValue::State::IllTyped || vb.state == TypedValue::State::IllTyped)
    return std::nullopt;
  if (is_nan_literal(a) && is_nan_literal(b)) return true;
  if (va.state != TypedValue::State::Known || vb.state != TypedValue::State::Known)
    return std::nullopt;
  if (family(va.value) != family(vb.value)) return false;
  std::partial_ordering c = xsd::compare(va.value, vb.value);
  if (c == std::partial_ordering::equivalent) return true;
  if (c == std::partial_ordering::unordered) {
    // Values of one family that cannot be placed against each other (a date and a time,
    // two date-times with and without a time zone close together).
    if (family(va.value) == Family::Number) return false;
    if (family(va.value) == Family::Time &&
        std::get<xsd::DateTime>(va.value.data).datatype() !=
            std::get<xsd::DateTime>(vb.value.data).datatype())
      return false;
    if (family(va.value) == Family::String || family(va.value) == Family::Boolean) return false;
    return std::nullopt;
  }
  return false;
}

std::optional<bool> same_value(const rdf::Term& a, const rdf::Term& b) {
  if (a == b) return true;
  if (a.is_iri() || a.is_blank_node() || b.is_iri() || b.is_blank_node()) return false;
  if (a.is_triple() != b.is_triple()) return false;
  if (a.is_triple()) {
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
  return same_value_literals(a, b);
}

}  // namespace

std::optional<bool> effective_boolean_value(const rdf::Term& t) {
  if (!t.is_literal()) return std::nullopt;
  if (t.has_language()) return std::nullopt;
  if (t.datatype() == rdf::ns::XSD_STRING) return !t.value().empty();
  auto dt = xsd::datatype_from_iri(t.datatype());
  if (!dt) return std::nullopt;
  if (*dt == xsd::Datatype::Boolean) {
    if (t.value() == "true" || t.value() == "1") return true;
    if (t.value() == "false" || t.value() == "0") return false;
    return std::nullopt;  // ill-typed
  }
  if (xsd::is_numeric(*dt)) {
    auto n = xsd::Numeric::parse(t.value(), *dt);
    if (!n) return std::nullopt;
    if (n->is_nan()) return false;
    return n->to_double() != 0 || (n->type() <= xsd::NumericType::Decimal && n->exact().sign() != 0);
  }
  return std::nullopt;
}

std::optional<bool> equal_terms(const rdf::Term& a, const rdf::Term& b) {
  if (a.is_literal() && b.is_literal()) {
    auto na = functions::numeric_value(a), nb = functions::numeric_value(b);
    if (na && nb) return xsd::compare(*na, *nb) == std::partial_ordering::equivalent;
  }
  return same_value(a, b);
}

std::optional<std::partial_ordering> compare_for_operator(const rdf::Term& a, const rdf::Term& b) {
  if (a.is_triple() && b.is_triple()) {
    for (auto [x, y] : {std::pair{&a.triple().subject, &b.triple().subject},
                        std::pair{&a.triple().predicate, &b.triple().predicate},
                        std::pair{&a.triple().object, &b.triple().object}}) {
      if (x->is_literal() || y->is_literal()) {
        auto c = compare_for_operator(*x, *y);
        if (!c || *c == std::partial_ordering::unordered) return std::nullopt;
        if (*c != 0) return c;
      } else {
        auto eq = same_value(*x, *y);
        if (!eq || !*eq) return std::nullopt;
      }
    }
    return std::partial_ordering::equivalent;
  }
  if (!a.is_literal() || !b.is_literal() || a.has_language() || b.has_language())
    return std::nullopt;
  TypedValue va = functions::typed_value(a), vb = functions::typed_value(b);
  if (va.state != TypedValue::State::Known || vb.state != TypedValue::State::Known) return std::nullopt;
  if (family(va.value) != family(vb.value)) return std::nullopt;
  std::partial_ordering c = xsd::compare(va.value, vb.value);
  if (c == std::partial_ordering::unordered && family(va.value) != Family::Number) return std::nullopt;
  return c;
}

}  // namespace quarn::sparql
