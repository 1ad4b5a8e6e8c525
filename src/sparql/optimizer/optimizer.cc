#include "sparql/optimizer/optimizer.h"

#include "sparql/algebra/walk.h"
#include "sparql/optimizer/filter_placement.h"

namespace quarn::sparql {

namespace {

bool has_constant_end(const PathPattern& p) {
  auto constant = [](const TermPattern& t) { return t.is_term() && !t.term().is_blank_node(); };
  return constant(p.subject) || constant(p.object);
}

}  // namespace

GraphPattern optimize(const GraphPattern& pattern, const ConstantEvaluator& evaluate,
                      const CountEstimate& counts) {
  GraphPattern p = rebuild_children(pattern, [&](const GraphPattern& child) { return optimize(child, evaluate, counts); });
  if (auto* bgp = std::get_if<BgpPattern>(&p.node))
    return GraphPattern{BgpPattern{order_triples(bgp->triples, counts)}};
  if (auto* f = std::get_if<FilterPattern>(&p.node)) {
    return place_filter(fold_constants(f->condition, evaluate), *f->inner);
  }
  // A path walked from a constant end reads few nodes; the triples joined to it then start
  // from those nodes instead of walking the path once per triple match.
  if (auto* j = std::get_if<JoinPattern>(&p.node)) {
    auto* path = std::get_if<PathPattern>(&j->right->node);
    if (path && std::holds_alternative<BgpPattern>(j->left->node) && has_constant_end(*path))
      return GraphPattern{JoinPattern{j->right, j->left}};
  }
  if (auto* x = std::get_if<ExtendPattern>(&p.node))
    return GraphPattern{ExtendPattern{x->inner, x->variable, fold_constants(x->expression, evaluate)}};
  if (auto* lj = std::get_if<LeftJoinPattern>(&p.node); lj && lj->condition)
    return GraphPattern{LeftJoinPattern{lj->left, lj->right, fold_constants(*lj->condition, evaluate)}};
  return p;
}

}  // namespace quarn::sparql
