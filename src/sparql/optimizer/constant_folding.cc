/*
 * Rewrites an expression from the leaves up, so a folded operand can make its parent constant in
 * turn. Each handled node is rebuilt from its folded operands and passed to the supplied evaluator
 * only when all of them are constants. The input is left untouched and a new tree is returned.
 */
#include "sparql/optimizer/constant_folding.h"

#include "xsd/datatype.h"

namespace quarn::sparql {

namespace {

bool is_constant(const Expression& e) { return std::holds_alternative<rdf::Term>(e.node); }

// IRI() also stays: it resolves against the query's base, which a folded call would not see.
bool deterministic(BuiltIn f) {
  return f != BuiltIn::Iri && f != BuiltIn::Rand && f != BuiltIn::Now && f != BuiltIn::Uuid &&
         f != BuiltIn::StrUuid && f != BuiltIn::Bnode;
}

Expression evaluate_or_keep(Expression e, const ConstantEvaluator& evaluate) {
  auto value = evaluate(e);
  // A failed evaluation keeps the expression: 1/0 stays a division.
  if (!value) return e;
  return Expression{std::move(*value)};
}

// all_constant is both input and output: it comes in with the caller's verdict on the function and
// can only turn false. Arguments are folded even when it is already false, so RAND-like calls
// still get simplified arguments.
std::vector<Expression> fold_all(const std::vector<Expression>& list, const ConstantEvaluator& evaluate,
                                 bool& all_constant) {
  std::vector<Expression> out;
  for (const Expression& x : list) {
    out.push_back(fold_constants(x, evaluate));
    all_constant = all_constant && is_constant(out.back());
  }
  return out;
}

}  // namespace

Expression fold_constants(const Expression& e, const ConstantEvaluator& evaluate) {
  if (auto* b = std::get_if<BinaryExpression>(&e.node)) {
    // For (1 + 2) * ?x the left side becomes 3, the right stays a variable, and the product is
    // kept as 3 * ?x.
    Expression l = fold_constants(*b->left, evaluate);
    Expression r = fold_constants(*b->right, evaluate);
    // Must be computed before l and r are moved from.
    bool constant = is_constant(l) && is_constant(r);
    Expression out{BinaryExpression{b->op, std::move(l), std::move(r)}};
    return constant ? evaluate_or_keep(std::move(out), evaluate) : out;
  }
  if (auto* u = std::get_if<UnaryExpression>(&e.node)) {
    Expression x = fold_constants(*u->operand, evaluate);
    bool constant = is_constant(x);
    Expression out{UnaryExpression{u->op, std::move(x)}};
    return constant ? evaluate_or_keep(std::move(out), evaluate) : out;
  }
  if (auto* call = std::get_if<BuiltInCall>(&e.node)) {
    // With no arguments this verdict stands, so a deterministic call with an empty list goes to
    // the evaluator.
    bool constant = deterministic(call->function);
    Expression out{BuiltInCall{call->function, fold_all(call->arguments, evaluate, constant)}};
    return constant ? evaluate_or_keep(std::move(out), evaluate) : out;
  }
  if (auto* f = std::get_if<FunctionCall>(&e.node)) {
    // Only the XSD casts are known to be pure.
    bool constant = xsd::datatype_from_iri(f->iri).has_value() && f->arguments.size() == 1;
    Expression out{FunctionCall{f->iri, fold_all(f->arguments, evaluate, constant)}};
    return constant ? evaluate_or_keep(std::move(out), evaluate) : out;
  }
  // Other nodes, such as variables, constants and EXISTS, are returned whole without a look
  // inside.
  return e;
}

}  // namespace quarn::sparql
