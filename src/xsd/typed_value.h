#pragma once
// The value of an RDF literal as far as XSD knows it: an XSD value for a valid literal of an
// XSD datatype (simple literals are xsd:string values), "ill-typed" for an invalid one,
// nothing known for other datatypes and language-tagged literals. Expression evaluation and
// shape checks both read literals through it.
#include <optional>

#include "rdf/term.h"
#include "xsd/cast.h"

namespace quarn::xsd {

struct TypedValue {
  enum class State : std::uint8_t { Known, IllTyped, Unknown } state = State::Unknown;
  Value value;
};

TypedValue typed_value(const rdf::Term& literal);

// The numeric value of a valid numeric literal.
std::optional<Numeric> numeric_value(const rdf::Term& t);

// A literal of the value, in canonical form.
rdf::Term value_literal(const Value& value);
rdf::Term numeric_literal(const Numeric& n);

}  // namespace quarn::xsd
