#pragma once
// Constant folding: an operator or function whose operands are all constants is replaced by
// its value. Non-deterministic built-ins (RAND, NOW, UUID, STRUUID, BNODE), IRI (it depends
// on the query's base), registered functions and EXISTS are never folded, and neither is a
// call that fails (its error must still arise per solution).
#include <functional>
#include <optional>

#include "rdf/term.h"
#include "sparql/algebra/expression.h"

namespace quarn::sparql {

// The value of an expression whose operands are all constants, or nothing where it fails.
// The evaluator supplies it (constant_evaluator in sparql/eval/evaluator.h), so the rewrites
// stay below the evaluator that runs them.
using ConstantEvaluator = std::function<std::optional<rdf::Term>(const Expression&)>;

Expression fold_constants(const Expression& expression, const ConstantEvaluator& evaluate);

}  // namespace quarn::sparql
