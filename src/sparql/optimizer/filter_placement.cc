/*
 * Splits a filter condition at its top-level ANDs and puts the parts as low in the pattern as
 * their variables allow. A basic graph pattern is cut into joined segments with filters between
 * them; a join or OPTIONAL passes the fitting parts to its left side and recurses there. Parts
 * that cannot move end up above the rebuilt pattern. Triples keep their given order, so join
 * ordering has to be done beforehand.
 */
#include "sparql/optimizer/filter_placement.h"

#include "sparql/algebra/walk.h"
#include "sparql/optimizer/join_order.h"
#include "util/hash_tables.h"
#include "xsd/datatype.h"

namespace quarn::sparql {

namespace {

// Appends the parts from left to right. An OR is kept whole, so (a && b) || c is one part, while a
// && (b && c) gives three.
void conjuncts(const Expression& e, std::vector<Expression>& out) {
  if (auto* b = std::get_if<BinaryExpression>(&e.node); b && b->op == BinaryOp::And) {
    conjuncts(*b->left, out);
    conjuncts(*b->right, out);
    return;
  }
  out.push_back(e);
}

// Collects the variables of an expression; false when it may not be moved.
bool movable(const Expression& e, util::HashSet<std::string>& vars) {
  if (auto* v = std::get_if<Variable>(&e.node)) vars.insert(v->name);
  if (auto* b = std::get_if<BoundExpression>(&e.node)) vars.insert(b->variable.name);
  // The early returns leave vars incomplete, so callers may rely on it only when the result is
  // true.
  if (std::holds_alternative<ExistsExpression>(e.node)) return false;
  if (auto* call = std::get_if<BuiltInCall>(&e.node)) {
    BuiltIn f = call->function;
    if (f == BuiltIn::Rand || f == BuiltIn::Uuid || f == BuiltIn::StrUuid || f == BuiltIn::Bnode)
      return false;
  }
  if (auto* f = std::get_if<FunctionCall>(&e.node); f && !xsd::datatype_from_iri(f->iri)) return false;
  bool ok = true;
  // The recursive call stands before && ok, so later operands are still visited after one has
  // failed.
  for_each_operand(e, [&](const Expression& x) { ok = movable(x, vars) && ok; });
  return ok;
}

GraphPattern filtered(GraphPattern inner, const std::vector<Expression>& conditions) {
  // The first condition ends up innermost and is tested first: for a, b the result is b over (a
  // over inner).
  for (const Expression& c : conditions) inner = GraphPattern{FilterPattern{c, std::move(inner)}};
  return inner;
}

GraphPattern place_in_bgp(const Expression& condition, const BgpPattern& bgp) {
  const std::size_t n = bgp.triples.size();
  std::vector<Expression> parts;
  conjuncts(condition, parts);
  // at[k]: the conjuncts tested right after triple k; the last entry also holds those that
  // stay above the pattern.
  std::vector<std::vector<Expression>> at(n == 0 ? 1 : n);
  std::vector<util::HashSet<std::string>> bound_after(n);
  util::HashSet<std::string> bound;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::string& v : triple_variables(bgp.triples[k])) bound.insert(std::move(v));
    // The set is cumulative: entry k holds the variables of triples 0 to k.
    bound_after[k] = bound;
  }
  for (Expression& part : parts) {
    util::HashSet<std::string> vars;
    // The default is the last entry, which keeps an unmovable part, or one with a variable no
    // triple binds, above the whole pattern.
    std::size_t place = at.size() - 1;
    if (movable(part, vars)) {
      for (std::size_t k = 0; k < n; ++k) {
        bool all = true;
        for (const std::string& v : vars) all = all && bound_after[k].contains(v);
        // The earliest fitting triple wins. A movable part without variables fits at once and is
        // tested after the first triple.
        if (all) {
          place = k;
          break;
        }
      }
    }
    at[place].push_back(std::move(part));
  }
  // An empty pattern has no triple to attach to, so the single entry holds all the parts.
  if (n == 0) return filtered(GraphPattern{bgp}, at[0]);
  GraphPattern out;
  std::size_t start = 0;
  bool first = true;
  for (std::size_t k = 0; k < n; ++k) {
    // A segment ends where a test is due or at the last triple. With three triples and one part
    // due after the first, the result is the filtered first triple joined with a segment of the
    // other two.
    if (at[k].empty() && k + 1 < n) continue;
    BgpPattern segment;
    segment.triples.assign(bgp.triples.begin() + static_cast<std::ptrdiff_t>(start),
                           bgp.triples.begin() + static_cast<std::ptrdiff_t>(k + 1));
    start = k + 1;
    GraphPattern part{std::move(segment)};
    out = first ? std::move(part) : GraphPattern{JoinPattern{std::move(out), std::move(part)}};
    first = false;
    // The filter wraps everything joined so far, so its test sees the bindings of earlier segments
    // too.
    out = filtered(std::move(out), at[k]);
  }
  return out;
}

// Variables every solution of the pattern binds (an under-estimate for the operators not
// looked into).
void certainly_bound(const GraphPattern& p, util::HashSet<std::string>& out) {
  if (auto* bgp = std::get_if<BgpPattern>(&p.node)) {
    for (const TriplePattern& t : bgp->triples)
      for (std::string& v : triple_variables(t)) out.insert(std::move(v));
  } else if (auto* j = std::get_if<JoinPattern>(&p.node)) {
    certainly_bound(*j->left, out);
    certainly_bound(*j->right, out);
  } else if (auto* lj = std::get_if<LeftJoinPattern>(&p.node)) {
    // The optional side is skipped, because a left row without a match leaves its variables
    // unbound.
    certainly_bound(*lj->left, out);
  } else if (auto* f = std::get_if<FilterPattern>(&p.node)) {
    certainly_bound(*f->inner, out);
  }
}

}  // namespace

GraphPattern place_filter(const Expression& condition, const GraphPattern& inner) {
  if (auto* bgp = std::get_if<BgpPattern>(&inner.node)) return place_in_bgp(condition, *bgp);
  auto* join = std::get_if<JoinPattern>(&inner.node);
  auto* left_join = std::get_if<LeftJoinPattern>(&inner.node);
  // Other patterns, such as a nested filter, are not entered; the filter simply goes on top.
  if (!join && !left_join) return GraphPattern{FilterPattern{condition, inner}};
  // Only the left side is considered as a target, for a plain join too.
  const GraphPattern& left = join ? *join->left : *left_join->left;
  util::HashSet<std::string> bound;
  certainly_bound(left, bound);
  std::vector<Expression> parts, down, stay;
  conjuncts(condition, parts);
  for (Expression& part : parts) {
    util::HashSet<std::string> vars;
    bool fits = movable(part, vars);
    for (const std::string& v : vars) fits = fits && bound.contains(v);
    (fits ? down : stay).push_back(std::move(part));
  }
  // With nothing to move, the original condition is kept in one piece and not split into nested
  // filters.
  if (down.empty()) return GraphPattern{FilterPattern{condition, inner}};
  // The moved parts are joined again because the recursion takes a single condition: a, b, c
  // become (a && b) && c, which the next level splits anew.
  Expression moved = std::move(down[0]);
  for (std::size_t i = 1; i < down.size(); ++i)
    moved = Expression{BinaryExpression{BinaryOp::And, std::move(moved), std::move(down[i])}};
  GraphPattern new_left = place_filter(moved, left);
  // The right side is carried over unchanged, and so is the OPTIONAL's own condition, which
  // decides matches and must not be mixed with the filter.
  GraphPattern out = join ? GraphPattern{JoinPattern{std::move(new_left), join->right}}
                          : GraphPattern{LeftJoinPattern{std::move(new_left), left_join->right,
                                                         left_join->condition}};
  return filtered(std::move(out), stay);
}

}  // namespace quarn::sparql
