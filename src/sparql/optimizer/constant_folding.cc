#include "sparql/optimizer/constant_folding.h"

#include "sparql/eval/evaluator.h"
#include "xsd/datatype.h"

namespace quarn::sparql {

namespace {

bool is_constant(const Expression& e) { return std::holds_alternative<rdf::Term>(e.node); }

// IRI() also stays: it resolves against the query's base, which a folded call would not see.
bool deterministic(BuiltIn f) {
  return f != BuiltIn::Iri && f != BuiltIn::Rand && f != BuiltIn::Now && f != BuiltIn::Uuid &&
         f != BuiltIn::StrUuid && f != BuiltIn::Bnode;
}

Expression evaluate_or_keep(Expression e, const EvaluatorConfig& config) {
  auto prepared = StandaloneExpression::prepare(e, config);
  if (!prepared) return e;
  auto value = prepared->evaluate({});
  if (!value || !*value) return e;
  return Expression{std::move(**value)};
}

std::vector<Expression> fold_all(const std::vector<Expression>& list, const EvaluatorConfig& config,
                                 bool& all_constant) {
  std::vector<Expression> out;
  for (const Expression& x : list) {
    out.push_back(fold_constants(x, config));
    all_constant = all_constant && is_constant(out.back());
  }
  return out;
}

}  // namespace

Expression fold_constants(const Expression& e, const EvaluatorConfig& config) {
  if (auto* b = std::get_if<BinaryExpression>(&e.node)) {
    Expression l = fold_constants(*b->left, config);
    Expression r = fold_constants(*b->right, config);
    bool constant = is_constant(l) && is_constant(r);
    Expression out{BinaryExpression{b->op, std::move(l), std::move(r)}};
    return constant ? evaluate_or_keep(std::move(out), config) : out;
  }
  if (auto* u = std::get_if<UnaryExpression>(&e.node)) {
    Expression x = fold_constants(*u->operand, config);
    bool constant = is_constant(x);
    Expression out{UnaryExpression{u->op, std::move(x)}};
    return constant ? evaluate_or_keep(std::move(out), config) : out;
  }
  if (auto* call = std::get_if<BuiltInCall>(&e.node)) {
    bool constant = deterministic(call->function);
    Expression out{BuiltInCall{call->function, fold_all(call->arguments, config, constant)}};
    return constant ? evaluate_or_keep(std::move(out), config) : out;
  }
  if (auto* f = std::get_if<FunctionCall>(&e.node)) {
    // Only the XSD casts are known to be pure.
    bool constant = xsd::datatype_from_iri(f->iri).has_value() && f->arguments.size() == 1;
    Expression out{FunctionCall{f->iri, fold_all(f->arguments, config, constant)}};
    return constant ? evaluate_or_keep(std::move(out), config) : out;
  }
  return e;
}

}  // namespace quarn::sparql
