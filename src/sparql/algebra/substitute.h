#pragma once
// Rebuilding patterns and expressions with variables replaced by terms. The callback is
// asked once for every variable occurrence visited; where it answers with a term:
// - subject or object of a triple or path pattern: an IRI or literal replaces the variable;
// - predicate of a triple pattern: an IRI replaces it;
// - a variable in an expression: an IRI or literal replaces it;
// - BOUND(?v): becomes the literal "true"^^xsd:boolean.
// Other answers (a blank node, a triple term, or nothing) keep the variable. Never touched:
// GRAPH and SERVICE names, the variable that BIND assigns, GROUP BY keys and aggregates,
// ORDER BY keys, projection lists and VALUES blocks. EXISTS patterns are rebuilt by the
// same rules.
#include <functional>
#include <optional>

#include "rdf/term.h"
#include "sparql/algebra/expression.h"
#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql {

using VariableCallback = std::function<std::optional<rdf::Term>(const Variable&)>;

GraphPattern substitute_pattern(const GraphPattern& pattern, const VariableCallback& lookup);
Expression substitute_expression(const Expression& expression, const VariableCallback& lookup);

}  // namespace quarn::sparql
