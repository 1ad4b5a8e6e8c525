#pragma once
// Built-ins over typed values: arithmetic, the numeric functions, the date/time accessors
// and the XSD casts.
#include "sparql/algebra/expression.h"
#include "sparql/functions/literals.h"
#include "xsd/typed_value.h"
#include "xsd/datatype.h"

namespace quarn::sparql::functions {

// +, -, *, / over numbers; + and - also over date/time values and durations. The result
// is a typed value (its literal is value_literal of it); nothing for an expression error.
std::optional<xsd::Value> arithmetic(BinaryOp op, const xsd::TypedValue& a, const xsd::TypedValue& b);
std::optional<xsd::Value> unary_minus(const xsd::TypedValue& a);
std::optional<xsd::Value> unary_plus(const xsd::TypedValue& a);

FunctionResult numeric_abs(const rdf::Term& a);
FunctionResult numeric_ceil(const rdf::Term& a);
FunctionResult numeric_floor(const rdf::Term& a);
FunctionResult numeric_round(const rdf::Term& a);
std::optional<bool> is_numeric(const rdf::Term& a);

// YEAR … SECONDS, TIMEZONE and TZ (f is one of those built-ins).
FunctionResult date_time_accessor(BuiltIn f, const rdf::Term& a);

// xsd:type(arg): an IRI casts only to xsd:string; literals of XSD datatypes through the
// XPath casting rules.
FunctionResult cast(xsd::Datatype to, const rdf::Term& a);

}  // namespace quarn::sparql::functions
