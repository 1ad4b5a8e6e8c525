/*
 * Turns an algebra tree into a tree of row sources that are pulled one row at a time, recursing
 * through build_operators. BuildEnv travels down the recursion with the seed row that leaves start
 * from, the fixed bindings that survive where the seed is hidden, the current graph and a hint on
 * whether all rows will be read. Building is not purely structural: the right side of a MINUS and
 * of joins that cannot be chained is read into a table on the spot, so evaluation errors can
 * surface here. EXISTS re-enters the same recursion through the callback that install_exists puts
 * into the context.
 */
#include "sparql/eval/builder.h"

#include "sparql/algebra/walk.h"
#include "sparql/eval/aggregates.h"
#include "sparql/eval/operators.h"
#include "sparql/eval/path_scan.h"
#include "sparql/eval/scan.h"
#include "util/error.h"

namespace quarn::sparql {

namespace {

using Result = std::expected<SourcePtr, EvalError>;

// For variables that must have a slot by now: a miss is a broken invariant, not a query error.
// Callers that can do without a slot use vars.find instead.
std::size_t slot_of(const VariableTable& vars, const Variable& v) {
  auto slot = vars.find(v.name);
  if (!slot) util::invariant_failure("variable missing from the variable table: " + v.name);
  return *slot;
}

SourcePtr leaf(const BuildEnv& env) { return make_seed(env.seed); }

// The environment of operators whose reader reads every row they yield.
BuildEnv read_whole(const BuildEnv& env) {
  BuildEnv whole = env;
  whole.reads_all = true;
  return whole;
}

std::expected<PreparedExpression, EvalError> prepare(const Expression& e, const BuildEnv& env) {
  return PreparedExpression::prepare(e, env.vars, env.ctx.config);
}

// Whether a pattern's matches are the rows it yields from `seed`: the seed binds none of its
// variables.
bool unbound_in(const CompiledTriple& c, const Row& seed) {
  for (const PatternPosition* p : {&c.subject, &c.predicate, &c.object}) {
    // What a nested position contains is not looked at, so the answer is the cautious one: no
    // estimate is made.
    if (p->kind == PatternPosition::Kind::Nested) return false;
    if (p->kind == PatternPosition::Kind::Slot && p->slot < seed.size() && seed[p->slot] != UNBOUND)
      return false;
  }
  return true;
}

// The steps of a basic graph pattern over `input`. When the input is one `seed` row that binds
// none of the first pattern's variables, the first step yields about its matches, which the
// second step is told to expect.
Result build_bgp(const std::vector<TriplePattern>& triples, SourcePtr input, const BuildEnv& env,
                 const Row* seed) {
  // An estimate is used one step after it is made: step 0 gets none, step 1 gets the one for step
  // 0, and step 2 gets none again because yields starts empty in each round.
  std::optional<std::uint64_t> expected_rows;
  for (std::size_t i = 0; i < triples.size(); ++i) {
    QUARN_TRY(CompiledTriple c, compile_triple(triples[i], env.vars, env.ctx));
    std::optional<std::uint64_t> yields;
    // Has to come before c is moved into the scan below. A single triple has no second step to
    // tell, so the estimate is skipped.
    if (i == 0 && seed && triples.size() > 1 && unbound_in(c, *seed)) yields = estimate_matches(c, env.ctx);
    input = make_triple_scan(std::move(input), env.ctx, std::move(c), env.graph,
                             ScanHints{expected_rows, env.reads_all});
    expected_rows = yields;
  }
  return input;
}

// Patterns that only match data can be evaluated from a left row directly.
bool is_correlatable(const GraphPattern& p) { return std::holds_alternative<BgpPattern>(p.node); }

// Gives the join one of two forms: a function that builds a fresh scan chain for each left row, or
// a table filled once, here, by running the whole right side.
std::expected<RightSide, EvalError> right_side(const GraphPattern& right, const BuildEnv& env) {
  RightSide side;
  if (is_correlatable(right)) {
    const auto& triples = std::get<BgpPattern>(right.node).triples;
    BuildEnv copy = env;
    // The function runs after this call has returned, so it holds its own copies of the triples
    // and the environment. The context inside is still a reference and must outlive the operators.
    side.correlated = [triples, copy](const Row& left) -> Result {
      return build_bgp(triples, make_seed(left), copy, &left);
    };
    return side;
  }
  QUARN_TRY(SourcePtr source, build_operators(right, read_whole(env)));
  QUARN_TRY(SolutionTable table, SolutionTable::read(*source, env.vars.size()));
  side.table = std::move(table);
  return side;
}

Result build_values(const ValuesPattern& v, SourcePtr input, const BuildEnv& env) {
  std::vector<std::size_t> slots;
  for (const Variable& var : v.variables) slots.push_back(slot_of(env.vars, var));
  std::vector<Row> rows;
  for (const auto& cells : v.rows) {
    Row r;
    for (const auto& cell : cells) {
      // An UNDEF cell keeps its place as UNBOUND, so that cell i of a row still belongs to
      // slots[i].
      if (!cell) {
        r.push_back(UNBOUND);
        continue;
      }
      QUARN_TRY(Id id, env.ctx.terms.intern(*cell));
      r.push_back(id);
    }
    rows.push_back(std::move(r));
  }
  return make_values(std::move(input), std::move(slots), std::move(rows), env.ctx);
}

Result build_graph(const GraphGraphPattern& g, const BuildEnv& env) {
  Dataset& data = env.ctx.dataset;
  // The iteration calls this later, once per graph, so env is captured by value.
  auto inner_for = [inner = g.inner, env](Id graph) -> Result {
    BuildEnv sub = env;
    sub.graph = GraphSelector::named(graph);
    return build_operators(*inner, sub);
  };
  if (g.name.is_term()) {
    // A constant graph name is checked first: a graph that is not there yields no rows, even for
    // an inner pattern such as {} that would match without any data.
    QUARN_TRY(Id id, env.ctx.terms.intern(g.name.term()));
    auto present = data.contains_graph(id);
    if (!present) return std::unexpected(EvalError{std::move(present.error().message)});
    if (!*present) return make_empty();
    return inner_for(id);
  }
  std::size_t slot = slot_of(env.vars, g.name.variable());
  auto graphs = data.named_graphs();
  if (!graphs) return std::unexpected(EvalError{std::move(graphs.error().message)});
  // A graph variable bound by the seed narrows the list: with graphs 3, 5, 8 and a seed of 5 only
  // 5 is visited, and a seed of 4 leaves nothing. A seed that is not empty must be wide enough to
  // be indexed by slot.
  if (!env.seed.empty() && env.seed[slot] != UNBOUND) {
    Id bound = env.seed[slot];
    std::erase_if(*graphs, [&](Id x) { return x != bound; });
  }
  return make_graph_iteration(std::move(*graphs), slot, inner_for);
}

Result build_project(const ProjectPattern& p, const BuildEnv& env) {
  // A sub-select sees none of the outer bindings but the fixed ones; the others are joined
  // back above it.
  BuildEnv inner = env;
  inner.seed = env.fixed;
  QUARN_TRY(SourcePtr source, build_operators(*p.inner, inner));
  std::vector<std::size_t> slots;
  for (const Variable& v : p.variables) slots.push_back(slot_of(env.vars, v));
  return make_project(std::move(source), std::move(slots), env.seed);
}

Result build_group(const GroupPattern& g, const BuildEnv& env) {
  QUARN_TRY(SourcePtr source, build_operators(*g.inner, read_whole(env)));
  std::vector<GroupKey> keys;
  for (const Expression& k : g.keys) {
    QUARN_TRY(PreparedExpression e, prepare(k, env));
    std::optional<std::size_t> slot;
    // Only a key that is a plain variable gets a slot. A key such as STR(?x) still separates the
    // groups, but its value is not bound in the output.
    if (auto* v = std::get_if<Variable>(&k.node)) slot = env.vars.find(v->name);
    keys.push_back(GroupKey{std::move(e), slot});
  }
  std::vector<AggregateSpec> aggregates;
  for (const AggregateBinding& a : g.aggregates) {
    // Positional: the values must follow the field order of AggregateSpec.
    AggregateSpec spec{a.function, a.distinct, std::nullopt, std::nullopt, {}, a.separator,
                       slot_of(env.vars, a.variable)};
    if (!a.argument && a.distinct) {
      for (const Variable& v : in_scope_variables(*g.inner))
        spec.solution_slots.push_back(slot_of(env.vars, v));
    }
    if (a.argument) {
      QUARN_TRY(spec.argument, prepare(*a.argument, env));
      if (auto* v = std::get_if<Variable>(&a.argument->node)) spec.argument_slot = env.vars.find(v->name);
    }
    aggregates.push_back(std::move(spec));
  }
  SourcePtr grouped = make_group(std::move(source), std::move(keys), std::move(aggregates), env.ctx, env.graph);
  if (env.fixed.empty()) return grouped;
  // A group row keeps only its keys and aggregates: the fixed variables are bound again.
  std::vector<std::size_t> all(env.vars.size());
  // Projects every slot onto itself, so the projection is there only to bring env.fixed back in.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return make_project(std::move(grouped), std::move(all), env.fixed);
}

Result build_order_by(const OrderByPattern& o, const BuildEnv& env) {
  QUARN_TRY(SourcePtr source, build_operators(*o.inner, read_whole(env)));
  std::vector<OrderKey> keys;
  for (const OrderCondition& c : o.conditions) {
    QUARN_TRY(PreparedExpression e, prepare(c.expression, env));
    std::optional<std::size_t> slot;
    if (auto* v = std::get_if<Variable>(&c.expression.node)) slot = env.vars.find(v->name);
    keys.push_back(OrderKey{std::move(e), c.descending, slot});
  }
  return make_order_by(std::move(source), std::move(keys), env.ctx);
}

}  // namespace

Result build_operators(const GraphPattern& pattern, const BuildEnv& env) {
  const auto& node = pattern.node;
  if (auto* bgp = std::get_if<BgpPattern>(&node)) return build_bgp(bgp->triples, leaf(env), env, &env.seed);
  if (auto* j = std::get_if<JoinPattern>(&node)) {
    QUARN_TRY(SourcePtr left, build_operators(*j->left, env));
    // The left rows become the input of the scans, so no table is needed. There is no seed to
    // pass: the left side may yield many rows, and the estimate holds for one.
    if (auto* rb = std::get_if<BgpPattern>(&j->right->node)) return build_bgp(rb->triples, std::move(left), env, nullptr);
    if (auto* rv = std::get_if<ValuesPattern>(&j->right->node)) return build_values(*rv, std::move(left), env);
    if (auto* rp = std::get_if<PathPattern>(&j->right->node))
      return make_path_scan(std::move(left), *rp, env.vars, env.ctx, env.graph);
    // Basic graph patterns have returned above, so for a plain join right_side takes the table
    // path.
    QUARN_TRY(RightSide right, right_side(*j->right, env));
    return make_join(std::move(left), std::move(right), env.ctx);
  }
  if (auto* lj = std::get_if<LeftJoinPattern>(&node)) {
    QUARN_TRY(SourcePtr left, build_operators(*lj->left, env));
    // Unlike in a join, a basic graph pattern is not chained onto the left rows here: a left row
    // without a match has to survive. For the same reason the condition goes into the join and not
    // into a filter above it.
    QUARN_TRY(RightSide right, right_side(*lj->right, env));
    std::optional<PreparedExpression> condition;
    if (lj->condition) {
      QUARN_TRY(condition, prepare(*lj->condition, env));
    }
    return make_left_join(std::move(left), std::move(right), std::move(condition), env.ctx, env.graph);
  }
  if (auto* m = std::get_if<MinusPattern>(&node)) {
    QUARN_TRY(SourcePtr left, build_operators(*m->left, env));
    BuildEnv unseeded = read_whole(env);  // read into a table
    // With the full seed, outer bindings would show up in the right rows and change which
    // variables the two sides share, and with that which left rows are removed.
    unseeded.seed = env.fixed;
    QUARN_TRY(SourcePtr right, build_operators(*m->right, unseeded));
    QUARN_TRY(SolutionTable table, SolutionTable::read(*right, env.vars.size()));
    return make_minus(std::move(left), std::move(table), env.ctx);
  }
  if (auto* f = std::get_if<FilterPattern>(&node)) {
    QUARN_TRY(SourcePtr inner, build_operators(*f->inner, env));
    QUARN_TRY(PreparedExpression e, prepare(f->condition, env));
    return make_filter(std::move(inner), std::move(e), env.ctx, env.graph);
  }
  if (auto* u = std::get_if<UnionPattern>(&node)) {
    QUARN_TRY(SourcePtr left, build_operators(*u->left, env));
    QUARN_TRY(SourcePtr right, build_operators(*u->right, env));
    return make_union(std::move(left), std::move(right));
  }
  if (auto* g = std::get_if<GraphGraphPattern>(&node)) return build_graph(*g, env);
  if (auto* x = std::get_if<ExtendPattern>(&node)) {
    QUARN_TRY(SourcePtr inner, build_operators(*x->inner, env));
    QUARN_TRY(PreparedExpression e, prepare(x->expression, env));
    // For Extend(b, Extend(a, P)) this is true for a and false for b, so both expressions belong
    // to one solution.
    bool starts_solution = !std::holds_alternative<ExtendPattern>(x->inner->node);
    return make_extend(std::move(inner), slot_of(env.vars, x->variable), std::move(e), env.ctx,
                       env.graph, starts_solution);
  }
  if (auto* v = std::get_if<ValuesPattern>(&node)) return build_values(*v, leaf(env), env);
  if (auto* o = std::get_if<OrderByPattern>(&node)) return build_order_by(*o, env);
  if (auto* p = std::get_if<ProjectPattern>(&node)) return build_project(*p, env);
  if (auto* d = std::get_if<DistinctPattern>(&node)) {
    QUARN_TRY(SourcePtr inner, build_operators(*d->inner, env));
    return make_distinct(std::move(inner));
  }
  if (auto* r = std::get_if<ReducedPattern>(&node)) {
    QUARN_TRY(SourcePtr inner, build_operators(*r->inner, env));
    return make_reduced(std::move(inner));
  }
  if (auto* s = std::get_if<SlicePattern>(&node)) {
    BuildEnv limited = env;
    // An OFFSET alone passes the flag on unchanged. Grouping and sorting below set it again
    // through read_whole, since they need all their input whatever the limit above.
    limited.reads_all = env.reads_all && !s->length;  // a LIMIT stops reading
    QUARN_TRY(SourcePtr inner, build_operators(*s->inner, limited));
    return make_slice(std::move(inner), s->start, s->length);
  }
  if (auto* svc = std::get_if<ServicePattern>(&node)) {
    // The evaluator never opens a network connection.
    if (svc->silent) return leaf(env);
    // Fails when a row is pulled, not while building. The silent form above yields the seed row
    // instead, as if the service had matched without binding anything.
    return make_failure(EvalError{"SERVICE is not supported"});
  }
  if (auto* path = std::get_if<PathPattern>(&node))
    return make_path_scan(leaf(env), *path, env.vars, env.ctx, env.graph);
  // The last alternative: a pattern kind added to the variant without a branch above would make
  // std::get throw here.
  return build_group(std::get<GroupPattern>(node), env);
}

// The callback is stored in ctx and refers to both ctx and vars, so vars must live as long as
// EXISTS can be evaluated.
void install_exists(EvalContext& ctx, const VariableTable& vars, Row fixed) {
  ctx.exists = [&ctx, &vars, fixed = std::move(fixed)](const GraphPattern& pattern,
                                                       const Row& row) -> std::expected<bool, EvalError> {
    BuildEnv env{ctx, vars, ctx.exists_graph, row, fixed};
    // The outer row is the seed, and fixed values fill only its gaps: fixed {7, UNBOUND} with row
    // {UNBOUND, 4} gives {7, 4}. A value already in the row wins.
    for (std::size_t i = 0; i < fixed.size(); ++i)
      if (fixed[i] != UNBOUND && env.seed[i] == UNBOUND) env.seed[i] = fixed[i];
    QUARN_TRY(SourcePtr source, build_operators(pattern, env));
    Row out(row.size(), UNBOUND);
    GraphSelector saved = ctx.exists_graph;
    // One pull settles the answer; the remaining matches are never computed.
    auto found = source->next(out);
    ctx.exists_graph = saved;
    return found;
  };
}

}  // namespace quarn::sparql
