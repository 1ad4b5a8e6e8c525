/*
 * Classifies terms for the built-in functions and builds their literal results, without any shared
 * state.
 */
#include "sparql/functions/literals.h"

#include <array>

#include "rdf/vocab.h"

namespace quarn::sparql::functions {

bool is_string_literal(const rdf::Term& t) {
  return t.is_literal() && (t.has_language() || t.datatype() == rdf::ns::XSD_STRING);
}

bool compatible_arguments(const rdf::Term& a, const rdf::Term& b) {
  if (!is_string_literal(a) || !is_string_literal(b)) return false;
  // An untagged second argument fits a first one with or without a tag. A tagged one needs its
  // match on the first: "abc"@en with "b" passes, "abc" with "b"@en does not.
  if (!b.has_language()) return true;
  return a.language() == b.language() && a.direction() == b.direction();
}

bool within_string_limit(const rdf::Term& t) {
  // The size counts bytes, not characters, so text outside ASCII reaches the limit with fewer
  // characters. Terms of other kinds pass unmeasured.
  if (t.is_literal() || t.is_iri()) return t.value().size() <= STRING_LIMIT;
  return true;
}

rdf::Term literal_like(std::string text, const rdf::Term& like) {
  if (like.has_language())
    return rdf::Term::lang_literal(std::move(text), like.language(), like.direction());
  return rdf::Term::literal(std::move(text));
}

rdf::Term boolean_literal(bool value) {
  return rdf::Term::typed_literal(value ? "true" : "false", std::string(rdf::ns::XSD_BOOLEAN));
}

rdf::Term integer_literal(long long value) {
  return rdf::Term::typed_literal(std::to_string(value), std::string(rdf::ns::XSD_INTEGER));
}

bool is_numeric_datatype(std::string_view datatype) {
  if (!datatype.starts_with(rdf::ns::XSD)) return false;
  static constexpr std::array<std::string_view, 16> kLocal = {
      "integer", "decimal", "float", "double", "nonPositiveInteger", "negativeInteger",
      "long", "int", "short", "byte", "nonNegativeInteger", "unsignedLong",
      "unsignedInt", "unsignedShort", "unsignedByte", "positiveInteger"};
  // What follows the prefix must equal a listed name in full, case included: "int" passes, "Int"
  // and "integers" do not.
  std::string_view local = datatype.substr(rdf::ns::XSD.size());
  for (std::string_view name : kLocal)
    if (local == name) return true;
  return false;
}

}  // namespace quarn::sparql::functions
