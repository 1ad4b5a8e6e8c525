/*
 * Builds a new tree from a pattern or an expression, asking the callback at the variables it meets
 * and copying what the answers do not change. pattern() and expression() call each other, because
 * filters, left joins and BIND hold expressions while EXISTS holds a pattern. Triples and paths
 * end in node() or predicate(), which decide what may stand in that position. The input is only
 * read, and nothing is remembered between variables.
 */
#include "sparql/algebra/substitute.h"

#include "rdf/vocab.h"
#include "sparql/algebra/walk.h"

namespace quarn::sparql {
namespace {

class Substitution {
 public:
  explicit Substitution(const VariableCallback& lookup) : lookup_(lookup) {}

  // Subject or object position: an IRI or a literal replaces the variable.
  TermPattern node(const TermPattern& t) {
    if (t.is_variable()) {
      auto term = lookup_(t.variable());
      // A blank node is refused because in a pattern it would act as a hidden variable and match
      // anything, not just the node the callback named.
      if (term && (term->is_iri() || term->is_literal())) return TermPattern{std::move(*term)};
      return t;
    }
    if (t.is_triple_pattern()) {
      const TriplePattern& tp = t.triple_pattern();
      // Going through triple() keeps the position rules inside a nested triple: its predicate
      // still takes nothing but an IRI.
      return TermPattern{Box<TriplePattern>(triple(tp))};
    }
    return t;
  }

  // Predicate position: only an IRI replaces the variable.
  TermPattern predicate(const TermPattern& t) {
    if (t.is_variable()) {
      auto term = lookup_(t.variable());
      // RDF allows no literal as a predicate. With ?v answered by the literal 5, "?v ?p ?v"
      // becomes "5 ?p 5", while "?s ?v ?o" keeps ?v.
      if (term && term->is_iri()) return TermPattern{std::move(*term)};
    }
    return t;
  }

  TriplePattern triple(const TriplePattern& t) {
    TermPattern s = node(t.subject);
    TermPattern p = predicate(t.predicate);
    TermPattern o = node(t.object);
    return TriplePattern{std::move(s), std::move(p), std::move(o)};
  }

  Expression expression(const Expression& e) {
    if (const auto* v = std::get_if<Variable>(&e.node)) {
      auto term = lookup_(*v);
      if (term && (term->is_iri() || term->is_literal())) return Expression{std::move(*term)};
      return e;
    }
    if (const auto* b = std::get_if<BoundExpression>(&e.node)) {
      // Any term will do, even a blank node, since BOUND asks only whether there is a value.
      // Without an answer it stays as written rather than becoming false: the pattern may still
      // bind the variable.
      if (lookup_(b->variable))
        return Expression{rdf::Term::typed_literal("true", std::string(rdf::ns::XSD_BOOLEAN))};
      return e;
    }
    if (const auto* x = std::get_if<ExistsExpression>(&e.node))
      return Expression{ExistsExpression{pattern(*x->pattern)}};
    auto list = [&](const std::vector<Expression>& args) {
      std::vector<Expression> out;
      out.reserve(args.size());
      for (const auto& a : args) out.push_back(expression(a));
      return out;
    };
    if (const auto* b = std::get_if<BinaryExpression>(&e.node))
      return Expression{BinaryExpression{b->op, expression(*b->left), expression(*b->right)}};
    if (const auto* u = std::get_if<UnaryExpression>(&e.node))
      return Expression{UnaryExpression{u->op, expression(*u->operand)}};
    if (const auto* in = std::get_if<InExpression>(&e.node))
      return Expression{InExpression{expression(*in->left), list(in->list)}};
    if (const auto* i = std::get_if<IfExpression>(&e.node))
      return Expression{IfExpression{expression(*i->condition), expression(*i->then_branch),
                                     expression(*i->else_branch)}};
    if (const auto* c = std::get_if<CoalesceExpression>(&e.node))
      return Expression{CoalesceExpression{list(c->arguments)}};
    if (const auto* c = std::get_if<BuiltInCall>(&e.node))
      return Expression{BuiltInCall{c->function, list(c->arguments)}};
    if (const auto* f = std::get_if<FunctionCall>(&e.node))
      return Expression{FunctionCall{f->iri, list(f->arguments)}};
    return e;  // a constant
  }

  GraphPattern pattern(const GraphPattern& g) {
    if (const auto* bgp = std::get_if<BgpPattern>(&g.node)) {
      BgpPattern out;
      out.triples.reserve(bgp->triples.size());
      for (const auto& t : bgp->triples) out.triples.push_back(triple(t));
      return GraphPattern{std::move(out)};
    }
    if (const auto* path = std::get_if<PathPattern>(&g.node)) {
      TermPattern s = node(path->subject);
      TermPattern o = node(path->object);
      return GraphPattern{PathPattern{std::move(s), path->path, std::move(o)}};
    }
    // Filters, left joins and BIND need their own branches: rebuild_children would rebuild their
    // sub-patterns but copy their expressions with the variables still in them.
    if (const auto* filter = std::get_if<FilterPattern>(&g.node)) {
      Expression condition = expression(filter->condition);
      return GraphPattern{FilterPattern{std::move(condition), pattern(*filter->inner)}};
    }
    if (const auto* left_join = std::get_if<LeftJoinPattern>(&g.node)) {
      GraphPattern left = pattern(*left_join->left);
      GraphPattern right = pattern(*left_join->right);
      std::optional<Expression> condition;
      if (left_join->condition) condition = expression(*left_join->condition);
      return GraphPattern{LeftJoinPattern{std::move(left), std::move(right), std::move(condition)}};
    }
    if (const auto* extend = std::get_if<ExtendPattern>(&g.node)) {
      GraphPattern inner = pattern(*extend->inner);
      // The target stays a variable because BIND must have one to assign.
      return GraphPattern{ExtendPattern{std::move(inner), extend->variable,
                                        expression(extend->expression)}};
    }
    if (std::holds_alternative<ValuesPattern>(g.node)) return g;
    // For the remaining kinds the substitution reaches only the sub-patterns. A projection or a
    // sort key can therefore still name a variable that was replaced beneath it.
    return rebuild_children(g, [&](const GraphPattern& child) { return pattern(child); });
  }

 private:
  // Held by reference, so the callback must outlive this object; the two entry points below use a
  // temporary that ends with their call.
  const VariableCallback& lookup_;
};

}  // namespace

GraphPattern substitute_pattern(const GraphPattern& pattern, const VariableCallback& lookup) {
  return Substitution(lookup).pattern(pattern);
}

Expression substitute_expression(const Expression& expression, const VariableCallback& lookup) {
  return Substitution(lookup).expression(expression);
}

}  // namespace quarn::sparql
