#pragma once
// Built-ins over typed values: arithmetic, the numeric functions, the date/time accessors
// and the XSD casts.
#include "sparql/algebra/expression.h"
#include "sparql/functions/literals.h"
#include "xsd/datatype.h"

namespace quarn::sparql::functions {

// +, -, *, / over numbers; + and - also over date/time values and durations.
FunctionResult arithmetic(BinaryOp op, const rdf::Term& a, const rdf::Term& b);
FunctionResult unary_minus(const rdf::Term& a);
FunctionResult unary_plus(const rdf::Term& a);

FunctionResult numeric_abs(const rdf::Term& a);
FunctionResult numeric_ceil(const rdf::Term& a);
FunctionResult numeric_floor(const rdf::Term& a);
FunctionResult numeric_round(const rdf::Term& a);
FunctionResult is_numeric(const rdf::Term& a);

// YEAR … SECONDS, TIMEZONE and TZ (f is one of those built-ins).
FunctionResult date_time_accessor(BuiltIn f, const rdf::Term& a);

// xsd:type(arg): an IRI casts only to xsd:string; literals of XSD datatypes through the
// XPath casting rules.
FunctionResult cast(xsd::Datatype to, const rdf::Term& a);

}  // namespace quarn::sparql::functions
