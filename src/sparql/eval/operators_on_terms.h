#pragma once
// The comparison operators and the effective boolean value over expression values (their
// typed values are worked out once per term). Nothing means an expression error.
#include <compare>
#include <optional>

#include "rdf/term.h"
#include "sparql/eval/value.h"

namespace quarn::sparql {

// Effective boolean value: a boolean's value; a number is true when neither zero nor NaN;
// a simple or xsd:string literal is true when non-empty; an ill-typed boolean or number and
// any other term are errors.
std::optional<bool> effective_boolean_value(const Value& v);

// The "=" operator: numbers by numeric equality (NaN equals nothing), other recognised
// values by value, otherwise sameValue (same term, IRIs and blank nodes by identity,
// triple terms component-wise, an error where literal values cannot be decided).
std::optional<bool> equal_values(const Value& a, const Value& b);

// sameValue of SPARQL 1.2: the same term; literals by value where that can be decided
// (sameValue(1, 1.0) is true, "NaN"^^xsd:double is sameValue to itself and to
// "NaN"^^xsd:float); IRIs and blank nodes by identity; triple terms component-wise. Nothing
// where the values of two literals cannot be decided (an ill-typed or unknown literal).
std::optional<bool> same_value(const rdf::Term& a, const rdf::Term& b);

// "<", "<=", ">", ">=": numbers, strings, booleans, date/time values of one type, durations
// and triple terms (component-wise). Nothing for pairs without an order.
std::optional<std::partial_ordering> compare_values(const Value& a, const Value& b);

}  // namespace quarn::sparql
