/*
 * Moves between literals and XSD values in both directions. Reading looks up the datatype first
 * and parses the text second, so an unrecognised datatype is kept apart from bad text. Writing
 * takes the canonical text of the value, so the original spelling is not preserved.
 */
#include "sparql/functions/typed_value.h"

#include <string>

namespace quarn::sparql::functions {

TypedValue typed_value(const rdf::Term& t) {
  TypedValue out;
  // The default state is Unknown, so this return and the next report nothing known.
  if (!t.is_literal() || t.has_language()) return out;
  auto dt = xsd::datatype_from_iri(t.datatype());
  if (!dt) return out;
  auto v = xsd::parse_value(t.value(), *dt);
  if (!v) {
    out.state = TypedValue::State::IllTyped;
    return out;
  }
  out.state = TypedValue::State::Known;
  out.value = std::move(*v);
  return out;
}

std::optional<xsd::Numeric> numeric_value(const rdf::Term& t) {
  if (!t.is_literal() || t.has_language()) return std::nullopt;
  auto dt = xsd::datatype_from_iri(t.datatype());
  if (!dt || !xsd::is_numeric(*dt)) return std::nullopt;
  auto n = xsd::Numeric::parse(t.value(), *dt);
  if (!n) return std::nullopt;
  return *n;
}

rdf::Term value_literal(const xsd::Value& value) {
  // Strings are written without an explicit datatype, as simple literals.
  if (value.datatype == xsd::Datatype::String) return rdf::Term::literal(value.canonical());
  return rdf::Term::typed_literal(value.canonical(), std::string(xsd::datatype_iri(value.datatype)));
}

rdf::Term numeric_literal(const xsd::Numeric& n) {
  return rdf::Term::typed_literal(n.canonical(), std::string(xsd::datatype_iri(n.datatype())));
}

}  // namespace quarn::sparql::functions
