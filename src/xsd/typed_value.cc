/*
 * Reads RDF literals into typed values and writes values back as literals. Reading resolves the
 * datatype IRI first and only then parses the text; writing pairs canonical text with the
 * datatype's IRI, so a round trip may change the spelling.
 */
#include "xsd/typed_value.h"

#include <string>

namespace quarn::xsd {

TypedValue typed_value(const rdf::Term& t) {
  TypedValue out;
  if (!t.is_literal() || t.has_language()) return out;
  auto dt = datatype_from_iri(t.datatype());
  if (!dt) return out;
  auto v = parse_value(t.value(), *dt);
  // Only a recognised datatype gets this far, so "abc" as an xsd:integer is ill-typed, while the
  // earlier returns leave the state Unknown.
  if (!v) {
    out.state = TypedValue::State::IllTyped;
    return out;
  }
  out.state = TypedValue::State::Known;
  out.value = std::move(*v);
  return out;
}

std::optional<Numeric> numeric_value(const rdf::Term& t) {
  if (!t.is_literal() || t.has_language()) return std::nullopt;
  auto dt = datatype_from_iri(t.datatype());
  if (!dt || !is_numeric(*dt)) return std::nullopt;
  auto n = Numeric::parse(t.value(), *dt);
  if (!n) return std::nullopt;
  return *n;
}

rdf::Term value_literal(const Value& value) {
  if (value.datatype == Datatype::String) return rdf::Term::literal(value.canonical());
  return rdf::Term::typed_literal(value.canonical(), std::string(datatype_iri(value.datatype)));
}

rdf::Term numeric_literal(const Numeric& n) {
  return rdf::Term::typed_literal(n.canonical(), std::string(datatype_iri(n.datatype())));
}

}  // namespace quarn::xsd
