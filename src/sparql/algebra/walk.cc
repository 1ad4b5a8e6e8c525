/*
 * Dispatches on the kind of an algebra node to visit its parts, to rebuild it, or to collect the
 * variables it binds. The for_each functions and rebuild_children go one level deep; a caller that
 * wants the whole tree recurses from its callback. scope() does its own recursion and uses
 * for_each_child for the kinds without a rule of their own. A new node kind fails to compile in
 * the visits that name all kinds, but passes silently through for_each_expression and the
 * catch-all in scope(), so those two need a look by hand.
 */
#include "sparql/algebra/walk.h"

#include <algorithm>

#include "util/overloaded.h"

namespace quarn::sparql {

void for_each_child(const GraphPattern& pattern,
                    const std::function<void(const GraphPattern&)>& visit) {
  // Leaf kinds have empty handlers instead of a catch-all, so that a new kind cannot lose its
  // children unnoticed. The comma operator guarantees left before right, which the slot numbering
  // and the first-seen order of variables depend on.
  std::visit(
      util::Overloaded{
          [](const BgpPattern&) {}, [](const PathPattern&) {}, [](const ValuesPattern&) {},
          [&](const JoinPattern& p) { visit(*p.left), visit(*p.right); },
          [&](const LeftJoinPattern& p) { visit(*p.left), visit(*p.right); },
          [&](const UnionPattern& p) { visit(*p.left), visit(*p.right); },
          [&](const MinusPattern& p) { visit(*p.left), visit(*p.right); },
          [&](const FilterPattern& p) { visit(*p.inner); },
          [&](const GraphGraphPattern& p) { visit(*p.inner); },
          [&](const ExtendPattern& p) { visit(*p.inner); },
          [&](const OrderByPattern& p) { visit(*p.inner); },
          [&](const ProjectPattern& p) { visit(*p.inner); },
          [&](const DistinctPattern& p) { visit(*p.inner); },
          [&](const ReducedPattern& p) { visit(*p.inner); },
          [&](const SlicePattern& p) { visit(*p.inner); },
          [&](const GroupPattern& p) { visit(*p.inner); },
          [&](const ServicePattern& p) { visit(*p.inner); },
      },
      pattern.node);
}

void for_each_expression(const GraphPattern& pattern,
                         const std::function<void(const Expression&)>& visit) {
  // A node holds one kind at a time, so at most one branch runs; kinds without expressions match
  // none and visit nothing.
  if (const auto* p = std::get_if<FilterPattern>(&pattern.node)) {
    visit(p->condition);
  } else if (const auto* p = std::get_if<LeftJoinPattern>(&pattern.node)) {
    if (p->condition) visit(*p->condition);
  } else if (const auto* p = std::get_if<ExtendPattern>(&pattern.node)) {
    visit(p->expression);
  } else if (const auto* p = std::get_if<OrderByPattern>(&pattern.node)) {
    for (const auto& c : p->conditions) visit(c.expression);
  } else if (const auto* p = std::get_if<GroupPattern>(&pattern.node)) {
    for (const auto& k : p->keys) visit(k);
    // An aggregate such as COUNT(*) has no argument to visit. Its result variable is not an
    // expression, so callers that need it read it from the node.
    for (const auto& a : p->aggregates)
      if (a.argument) visit(*a.argument);
  }
}

void for_each_operand(const Expression& expression,
                      const std::function<void(const Expression&)>& visit) {
  // The variable of a BOUND is a plain Variable, not an operand, so a caller that collects
  // variables must handle BOUND itself, as well as the pattern of an EXISTS.
  std::visit(util::Overloaded{
                 [](const Variable&) {}, [](const rdf::Term&) {}, [](const BoundExpression&) {},
                 [](const ExistsExpression&) {},
                 [&](const BinaryExpression& e) { visit(*e.left), visit(*e.right); },
                 [&](const UnaryExpression& e) { visit(*e.operand); },
                 [&](const InExpression& e) {
                   // "?x IN (1, ?y)" visits ?x, then 1, then ?y.
                   visit(*e.left);
                   for (const auto& x : e.list) visit(x);
                 },
                 [&](const IfExpression& e) {
                   // This is a walk over the syntax, not an evaluation: both branches are visited
                   // whatever the condition says.
                   visit(*e.condition), visit(*e.then_branch), visit(*e.else_branch);
                 },
                 [&](const CoalesceExpression& e) {
                   for (const auto& x : e.arguments) visit(x);
                 },
                 [&](const BuiltInCall& e) {
                   for (const auto& x : e.arguments) visit(x);
                 },
                 [&](const FunctionCall& e) {
                   for (const auto& x : e.arguments) visit(x);
                 },
             },
             expression.node);
}

GraphPattern rebuild_children(const GraphPattern& pattern,
                              const std::function<GraphPattern(const GraphPattern&)>& rebuild) {
  // The handlers all return GraphPattern because std::visit needs a single result type. Leaf kinds
  // come back as copies without a call to rebuild.
  return std::visit(
      util::Overloaded{
          [&](const BgpPattern& p) { return GraphPattern{p}; },
          [&](const PathPattern& p) { return GraphPattern{p}; },
          [&](const ValuesPattern& p) { return GraphPattern{p}; },
          [&](const JoinPattern& p) {
            // Initializers in braces are evaluated left to right, so the left child is rebuilt
            // first; with parentheses the order would be unspecified.
            return GraphPattern{JoinPattern{rebuild(*p.left), rebuild(*p.right)}};
          },
          [&](const LeftJoinPattern& p) {
            // The condition is copied as it stands. A caller that must change expressions has to
            // handle such a node before coming here, as Substitution::pattern does.
            return GraphPattern{LeftJoinPattern{rebuild(*p.left), rebuild(*p.right), p.condition}};
          },
          [&](const UnionPattern& p) {
            return GraphPattern{UnionPattern{rebuild(*p.left), rebuild(*p.right)}};
          },
          [&](const MinusPattern& p) {
            return GraphPattern{MinusPattern{rebuild(*p.left), rebuild(*p.right)}};
          },
          [&](const FilterPattern& p) {
            return GraphPattern{FilterPattern{p.condition, rebuild(*p.inner)}};
          },
          [&](const GraphGraphPattern& p) {
            return GraphPattern{GraphGraphPattern{p.name, rebuild(*p.inner)}};
          },
          [&](const ExtendPattern& p) {
            return GraphPattern{ExtendPattern{rebuild(*p.inner), p.variable, p.expression}};
          },
          [&](const OrderByPattern& p) {
            return GraphPattern{OrderByPattern{rebuild(*p.inner), p.conditions}};
          },
          [&](const ProjectPattern& p) {
            return GraphPattern{ProjectPattern{rebuild(*p.inner), p.variables}};
          },
          [&](const DistinctPattern& p) { return GraphPattern{DistinctPattern{rebuild(*p.inner)}}; },
          [&](const ReducedPattern& p) { return GraphPattern{ReducedPattern{rebuild(*p.inner)}}; },
          [&](const SlicePattern& p) {
            return GraphPattern{SlicePattern{rebuild(*p.inner), p.start, p.length}};
          },
          [&](const GroupPattern& p) {
            return GraphPattern{GroupPattern{rebuild(*p.inner), p.keys, p.aggregates}};
          },
          [&](const ServicePattern& p) {
            return GraphPattern{ServicePattern{p.name, rebuild(*p.inner), p.silent}};
          },
      },
      pattern.node);
}

namespace {

void add(std::vector<Variable>& out, const Variable& v) {
  // The linear search keeps the list in first-seen order without a second container, at a cost
  // that grows with the number of distinct variables.
  if (!is_generated_variable(v) && std::find(out.begin(), out.end(), v) == out.end())
    out.push_back(v);
}

void term_variables(const TermPattern& t, std::vector<Variable>& out) {
  // Constants and blank nodes match neither branch and add nothing, which keeps pattern blank
  // nodes out of the result.
  if (t.is_variable()) {
    add(out, t.variable());
  } else if (t.is_triple_pattern()) {
    const TriplePattern& tp = t.triple_pattern();
    term_variables(tp.subject, out);
    term_variables(tp.predicate, out);
    term_variables(tp.object, out);
  }
}

void scope(const GraphPattern& pattern, std::vector<Variable>& out) {
  // The right side of MINUS is skipped because it only removes solutions and binds nothing in
  // those that remain.
  std::visit(util::Overloaded{
                 [&](const BgpPattern& p) {
                   for (const auto& t : p.triples) {
                     term_variables(t.subject, out);
                     term_variables(t.predicate, out);
                     term_variables(t.object, out);
                   }
                 },
                 [&](const PathPattern& p) {
                   term_variables(p.subject, out);
                   term_variables(p.object, out);
                 },
                 [&](const ValuesPattern& p) {
                   for (const auto& v : p.variables) add(out, v);
                 },
                 [&](const MinusPattern& p) { scope(*p.left, out); },
                 [&](const GraphGraphPattern& p) {
                   // GRAPH ?g binds ?g to the graph's name, so the name counts as well as the
                   // inner pattern; a constant name adds nothing.
                   term_variables(p.name, out);
                   scope(*p.inner, out);
                 },
                 [&](const ServicePattern& p) {
                   term_variables(p.name, out);
                   scope(*p.inner, out);
                 },
                 [&](const ExtendPattern& p) {
                   scope(*p.inner, out);
                   // Added after the inner pattern, so "?s ?p ?o BIND(?o AS ?x)" lists s, p, o, x.
                   add(out, p.variable);
                 },
                 [&](const ProjectPattern& p) {
                   // A projection closes the scope: "SELECT ?a { ?a ?b ?c }" gives only a, so the
                   // inner pattern is not entered.
                   for (const auto& v : p.variables) add(out, v);
                 },
                 [&](const GroupPattern& p) {
                   // Grouping hides the variables beneath it except keys that are plain variables;
                   // a key such as STR(?x) does not bring ?x into scope.
                   for (const auto& k : p.keys)
                     if (const auto* v = std::get_if<Variable>(&k.node)) add(out, *v);
                 },
                 [&](const auto&) {
                   // Overload resolution prefers the handlers above to this generic one. It merges
                   // the children's variables, so one bound in a single UNION branch or only in an
                   // OPTIONAL still counts. Filter conditions add nothing, since they use
                   // variables without binding them.
                   for_each_child(pattern, [&](const GraphPattern& c) { scope(c, out); });
                 },
             },
             pattern.node);
}

}  // namespace

std::vector<Variable> in_scope_variables(const GraphPattern& pattern) {
  std::vector<Variable> out;
  scope(pattern, out);
  return out;
}

}  // namespace quarn::sparql
