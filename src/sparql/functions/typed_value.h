#pragma once
// The value of a literal as far as the evaluator knows it: an XSD value for a valid literal
// of an XSD datatype (simple literals are xsd:string values), "ill-typed" for an invalid
// one, nothing known for other datatypes and language-tagged literals.
#include <optional>

#include "rdf/term.h"
#include "xsd/cast.h"

namespace quarn::sparql::functions {

struct TypedValue {
  enum class State : std::uint8_t { Known, IllTyped, Unknown } state = State::Unknown;
  xsd::Value value;
};

TypedValue typed_value(const rdf::Term& literal);

// The numeric value of a valid numeric literal.
std::optional<xsd::Numeric> numeric_value(const rdf::Term& t);

// A literal of the value, in canonical form.
rdf::Term value_literal(const xsd::Value& value);
rdf::Term numeric_literal(const xsd::Numeric& n);

}  // namespace quarn::sparql::functions
