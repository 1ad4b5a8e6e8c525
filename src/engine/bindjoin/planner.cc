/*
 * Turns the pattern tree of a SELECT into a flat, ordered list of steps, and returns nothing as
 * soon as a part does not fit. plan() peels LIMIT, OFFSET and DISTINCT off the outside, then
 * translate() walks the tree recursively, appending steps to the node list of the current level
 * and handing back the variables those steps bind for certain or possibly. Filters, projection,
 * OPTIONAL and MINUS are accepted or declined on the strength of those two lists. Variables,
 * constants and filters go into tables shared by the whole plan, and steps refer to them by index.
 * The checks that need the finished step list (isolated, paths_anchored, crosses_a_union) run
 * last.
 */
#include "engine/bindjoin/planner.h"

#include <algorithm>
#include <utility>

#include "engine/bindjoin/filter_terms.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/algebra/walk.h"
#include "util/hash_tables.h"

namespace quarn::engine::bindjoin {

// Every entry of projection must be a valid index into variables; plan() takes them from the
// planner's own index, so this holds for the plans it returns. A variable projected twice appears
// twice here.
std::vector<std::string> BindJoinPlan::projection_names() const {
  std::vector<std::string> out;
  out.reserve(projection.size());
  for (std::uint32_t v : projection) out.push_back(variables[v]);
  return out;
}

namespace {

using Names = std::vector<std::uint32_t>;

// Variables bound in every solution of a pattern, and in at least one.
struct VariableLists {
  // What a filter may read, and what a MINUS needs in common with its left side, is taken from
  // this list, because only these variables have a value in every row.
  Names certain;
  // Contains everything in certain as well. It decides what may be projected and which variables
  // an OPTIONAL or MINUS has to keep to itself.
  Names possible;
};

// Keeps a list free of duplicates while preserving the order of first appearance.
void add_once(Names& list, std::uint32_t v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}
bool contains(const Names& list, std::uint32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

class Planner {
 public:
  explicit Planner(const sparql::EvaluatorConfig& config) : config_(config) {}

  // Callable on an rvalue only, since it moves plan_ out and leaves the planner spent. A declined
  // query may leave half-filled tables behind; that has no effect, because every decline is passed
  // up to here and the whole plan is dropped.
  std::optional<BindJoinPlan> plan(const sparql::Query& query) &&;

 private:
  // A planner that runs out of memory is destroyed whole: the indexes take keys through
  // util::listed_place.
  std::uint32_t variable(const std::string& name) {
    return util::listed_place(variable_index_, plan_.variables, name);
  }
  std::uint32_t constant(const rdf::Term& term) {
    return util::listed_place(constant_index_, plan_.constants, term);
  }

  // Subject or object: a ground IRI or literal, a variable, or a blank node (a variable no
  // projection shows). Triple terms are declined.
  std::optional<PatternTerm> position(const sparql::TermPattern& p) {
    if (p.is_variable()) return PatternTerm{PatternTerm::Kind::Variable, variable(p.variable().name)};
    if (!p.is_term()) return std::nullopt;
    const rdf::Term& t = p.term();
    // The prefix keeps a blank node apart from a variable of the same name: _:b1 becomes "bnode
    // b1" while ?b1 stays "b1". Two uses of one label get the same name and so the same index,
    // which makes them join.
    if (t.is_blank_node()) return PatternTerm{PatternTerm::Kind::Variable, variable("bnode " + t.value())};
    if (t.is_triple()) return std::nullopt;
    return PatternTerm{PatternTerm::Kind::Constant, constant(t)};
  }

  std::optional<TripleStep> triple(const sparql::TriplePattern& t, GraphSpec graph) {
    // A literal subject never matches; the general evaluator answers such a query.
    if (t.subject.is_term() && t.subject.term().is_literal()) return std::nullopt;
    auto s = position(t.subject);
    auto o = position(t.object);
    if (!s || !o) return std::nullopt;
    std::optional<PatternTerm> p;
    if (t.predicate.is_variable()) {
      p = PatternTerm{PatternTerm::Kind::Variable, variable(t.predicate.variable().name)};
    } else if (t.predicate.is_term() && t.predicate.term().is_iri()) {
      p = PatternTerm{PatternTerm::Kind::Constant, constant(t.predicate.term())};
    } else {
      return std::nullopt;
    }
    return TripleStep{*s, *p, *o, graph};
  }

  // The graph variable counts as bound by the triple itself: GRAPH ?g { ?s <p> ?o } gives s, o and
  // g, and all three are certain.
  static void triple_variables(const TripleStep& step, Names& out) {
    if (step.predicate.is_variable()) add_once(out, step.predicate.index);
    if (step.subject.is_variable()) add_once(out, step.subject.index);
    if (step.object.is_variable()) add_once(out, step.object.index);
    if (step.graph.kind == GraphSpec::Kind::Variable) add_once(out, step.graph.index);
  }

  std::optional<VariableLists> translate(const sparql::GraphPattern& pattern, GraphSpec graph,
                                         std::vector<PlanNode>& nodes, Names& filters);
  std::optional<VariableLists> bgp(const sparql::BgpPattern& bgp, GraphSpec graph,
                                   std::vector<PlanNode>& nodes);
  std::optional<VariableLists> path(const sparql::PathPattern& p, GraphSpec graph,
                                    std::vector<PlanNode>& nodes);
  std::optional<VariableLists> union_of(const sparql::UnionPattern& u, GraphSpec graph,
                                        std::vector<PlanNode>& nodes);
  std::optional<VariableLists> group(const sparql::GraphPattern& left,
                                     const sparql::GraphPattern& right,
                                     const std::optional<sparql::Expression>& condition,
                                     GroupKind kind, GraphSpec graph,
                                     std::vector<PlanNode>& nodes, Names& filters);
  // Adds one filter entry per conjunct of `condition`; every variable must be in one of
  // the `bound` lists.
  bool add_conditions(const sparql::Expression& condition,
                      std::initializer_list<const Names*> bound, Names& filters);
  bool isolated() const;
  bool paths_anchored() const;
  // Whether the steps fall apart into parts that share no variable (a cross product) while a
  // step is a union. The bind join runs each later part again for every row of the earlier
  // ones, a union with every one of its alternatives, where the general evaluator reads a
  // union once and matches its rows by their shared variables: a relation tested between
  // every pair of two kinds of features (the topology rewrite's shape) costs it a fraction.
  // With a LIMIT the bind join keeps the query: it stops at the limit, the general evaluator
  // reads each union whole first.
  bool crosses_a_union() const;

  const sparql::EvaluatorConfig& config_;
  BindJoinPlan plan_;
  util::HashMap<std::string, std::uint32_t> variable_index_;
  util::HashMap<rdf::Term, std::uint32_t, rdf::TermHash> constant_index_;
};

// Every triple of the block must match, so each variable it mentions is certain and the two lists
// are equal. An empty block is accepted here, adding no step and binding nothing; callers that
// need a step check for that themselves.
std::optional<VariableLists> Planner::bgp(const sparql::BgpPattern& bgp, GraphSpec graph,
                                          std::vector<PlanNode>& nodes) {
  VariableLists lists;
  for (const sparql::TriplePattern& t : bgp.triples) {
    auto step = triple(t, graph);
    if (!step) return std::nullopt;
    triple_variables(*step, lists.certain);
    nodes.push_back(PlanNode{*step});
  }
  lists.possible = lists.certain;
  return lists;
}

// The IRIs of an alternative of plain IRIs (a|b|c), nested alternatives flattened.
bool alternative_iris(const sparql::PathExpression& path, std::vector<std::string>& out) {
  using Kind = sparql::PathExpression::Kind;
  if (path.kind == Kind::Iri) {
    out.push_back(path.iri);
    return true;
  }
  if (path.kind != Kind::Alternative) return false;
  // Collects the IRIs from left to right. On failure out may already hold some of them, so the
  // caller must discard it. An IRI listed twice is kept twice, because a path a|a yields each
  // match twice.
  return alternative_iris(**path.first, out) && alternative_iris(**path.second, out);
}

// Accepts two shapes. A repetition (*, + or ?) of one IRI, either way round, becomes a PathStep;
// an alternative of plain IRIs becomes a union of triple steps. Sequences, negated sets and
// repetitions of anything larger are declined.
std::optional<VariableLists> Planner::path(const sparql::PathPattern& p, GraphSpec graph,
                                           std::vector<PlanNode>& nodes) {
  using Kind = sparql::PathExpression::Kind;
  if (p.subject.is_triple_pattern() || p.object.is_triple_pattern()) return std::nullopt;
  if (p.subject.is_term() && p.subject.term().is_triple()) return std::nullopt;
  if (p.object.is_term() && p.object.term().is_triple()) return std::nullopt;
  auto repeated = [](const sparql::PathExpression& x) {
    return x.kind == Kind::ZeroOrMore || x.kind == Kind::OneOrMore || x.kind == Kind::ZeroOrOne;
  };
  // ^(p*) walks the same edges as (^p)*.
  const bool outer_reverse = p.path.kind == Kind::Reverse && repeated(**p.path.first);
  const sparql::PathExpression& e = outer_reverse ? **p.path.first : p.path;
  if (repeated(e)) {
    const sparql::PathExpression& inner = **e.first;
    const bool inner_reverse = inner.kind == Kind::Reverse;
    // Two reversals cancel out. ^(p*) and (^p)* each have one and give true; ^((^p)*) has both and
    // gives false, so it walks p forwards.
    const bool reverse = inner_reverse != outer_reverse;
    const sparql::PathExpression& step = inner_reverse ? **inner.first : inner;
    if (step.kind != Kind::Iri) return std::nullopt;
    // Unlike triple(), position() lets a literal subject through. That matters for * and ?, whose
    // zero-length path matches a literal with itself.
    auto s = position(p.subject);
    auto o = position(p.object);
    if (!s || !o) return std::nullopt;
    PathRepeat repeat = e.kind == Kind::ZeroOrMore  ? PathRepeat::ZeroOrMore
                        : e.kind == Kind::OneOrMore ? PathRepeat::OneOrMore
                                                    : PathRepeat::ZeroOrOne;
    PathStep path_step{graph, *s, *o, constant(rdf::Term::iri(step.iri)), reverse, repeat};
    VariableLists lists;
    if (s->is_variable()) add_once(lists.certain, s->index);
    if (o->is_variable()) add_once(lists.certain, o->index);
    // Under GRAPH ?g the step runs once per named graph and binds ?g.
    if (graph.kind == GraphSpec::Kind::Variable) add_once(lists.certain, graph.index);
    lists.possible = lists.certain;
    nodes.push_back(PlanNode{path_step});
    return lists;
  }
  std::vector<std::string> iris;
  if (!alternative_iris(e, iris)) return std::nullopt;
  if (p.subject.is_term() && p.subject.term().is_literal()) return std::nullopt;
  // The path a|b between ?x and ?y becomes two alternatives, ?x a ?y and ?x b ?y. A path that is
  // one plain IRI also ends up here, as a union with a single alternative, and so counts as a
  // union in crosses_a_union().
  UnionStep u;
  VariableLists lists;
  for (std::size_t i = 0; i < iris.size(); ++i) {
    sparql::TriplePattern t{p.subject, sparql::TermPattern{rdf::Term::iri(iris[i])}, p.object};
    auto step = triple(t, graph);
    if (!step) return std::nullopt;
    Names vars;
    triple_variables(*step, vars);
    if (i == 0) lists.certain = vars;  // every alternative binds the same variables
    for (std::uint32_t v : vars) add_once(lists.possible, v);
    u.alternatives.push_back({PlanNode{*step}});
  }
  nodes.push_back(PlanNode{std::move(u)});
  return lists;
}

// Turns nested unions into one list in written order, so (A UNION B) UNION C becomes three
// alternatives of a single step rather than a union inside a union.
void flatten_union(const sparql::GraphPattern& p, std::vector<const sparql::GraphPattern*>& out) {
  if (auto* u = std::get_if<sparql::UnionPattern>(&p.node)) {
    flatten_union(*u->left, out);
    flatten_union(*u->right, out);
    return;
  }
  out.push_back(&p);
}

// Each branch must be a non-empty block of triples, optionally inside its own GRAPH. A branch with
// a filter, an OPTIONAL, a path or a VALUES declines the query, which is what keeps every
// alternative a plain list of TripleSteps.
std::optional<VariableLists> Planner::union_of(const sparql::UnionPattern& u, GraphSpec graph,
                                               std::vector<PlanNode>& nodes) {
  std::vector<const sparql::GraphPattern*> branches;
  flatten_union(*u.left, branches);
  flatten_union(*u.right, branches);
  UnionStep step;
  VariableLists lists;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const sparql::GraphPattern* branch = branches[i];
    GraphSpec spec = graph;
    if (auto* g = std::get_if<sparql::GraphGraphPattern>(&branch->node)) {
      // A GRAPH inside another GRAPH is declined here as it is in translate(), because a step can
      // carry only one graph.
      if (graph.kind != GraphSpec::Kind::Default) return std::nullopt;
      if (g->name.is_variable()) {
        spec = GraphSpec{GraphSpec::Kind::Variable, variable(g->name.variable().name)};
      } else if (g->name.is_term() && g->name.term().is_iri()) {
        spec = GraphSpec{GraphSpec::Kind::Iri, constant(g->name.term())};
      } else {
        return std::nullopt;
      }
      branch = &*g->inner;
    }
    auto* b = std::get_if<sparql::BgpPattern>(&branch->node);
    if (!b || b->triples.empty()) return std::nullopt;
    std::vector<PlanNode> alternative_nodes;
    auto branch_lists = bgp(*b, spec, alternative_nodes);
    if (!branch_lists) return std::nullopt;
    step.alternatives.push_back(std::move(alternative_nodes));
    if (i == 0) {
      lists = *branch_lists;
    } else {
      // A variable stays certain only if every branch so far binds it, while possible gathers them
      // all. For { ?s <a> ?x } UNION { ?s <b> ?y }, certain goes from s, x to s, and possible ends
      // as s, x, y.
      Names kept;
      for (std::uint32_t v : lists.certain) {
        if (contains(branch_lists->certain, v)) kept.push_back(v);
      }
      lists.certain = std::move(kept);
      for (std::uint32_t v : branch_lists->possible) add_once(lists.possible, v);
    }
  }
  nodes.push_back(PlanNode{std::move(step)});
  return lists;
}

// Splitting at && keeps the meaning of a FILTER: a row passes only if the whole condition is true,
// and that needs both sides to be true. ?a > 1 && (?b < 2 || ?c = 3) gives two conjuncts; the ||
// stays whole. Each conjunct can then be tested with just its own variables.
void split_conjuncts(const sparql::Expression& e, std::vector<const sparql::Expression*>& out) {
  if (auto* b = std::get_if<sparql::BinaryExpression>(&e.node); b && b->op == sparql::BinaryOp::And) {
    split_conjuncts(*b->left, out);
    split_conjuncts(*b->right, out);
    return;
  }
  out.push_back(&e);
}

// Appends the new entries to plan_.filters and their indices to filters, the list of the level the
// condition belongs to. On false, earlier conjuncts may already have been added, so the caller has
// to decline the query.
bool Planner::add_conditions(const sparql::Expression& condition,
                             std::initializer_list<const Names*> bound, Names& filters) {
  std::vector<const sparql::Expression*> conjuncts;
  split_conjuncts(condition, conjuncts);
  for (const sparql::Expression* conjunct : conjuncts) {
    auto names = expression_variables(*conjunct);
    if (!names) return false;
    FilterEntry entry;
    for (const std::string& name : *names) {
      // A lookup rather than variable(), so that a filter never numbers a variable of its own: a
      // name no step has introduced declines the query.
      auto it = variable_index_.find(name);
      if (it == variable_index_.end()) return false;
      bool certain = std::any_of(bound.begin(), bound.end(),
                                 [&](const Names* list) { return contains(*list, it->second); });
      // A variable that is bound only in some rows is declined too, so conditions whose result
      // turns on an unbound variable, such as BOUND on an OPTIONAL's variable, are left to the
      // general evaluator.
      if (!certain) return false;
      entry.variables.push_back(it->second);
    }
    entry.text_match = is_text_match(*conjunct);
    if (auto range = extract_range_condition(*conjunct)) {
      entry.range = RangeCondition{variable_index_.at(range->variable), std::move(range->constant),
                                   range->op};
    }
    // Slots are added in the same order in which entry.variables was filled, and the two must stay
    // in step: the prepared condition reads its values by slot from a row laid out in that order.
    sparql::VariableTable slots;
    for (const std::string& name : *names) slots.add(name);
    auto prepared = sparql::PreparedExpression::prepare(*conjunct, slots, config_,
                                                         /*allow_exists=*/false);
    if (!prepared) return false;
    entry.condition = std::move(*prepared);
    // The index is taken before the push: with two filters already in the plan, the new one gets
    // index 2.
    filters.push_back(static_cast<std::uint32_t>(plan_.filters.size()));
    plan_.filters.push_back(std::move(entry));
  }
  return true;
}

// The left side goes straight into the enclosing node list, ahead of the group, so its values are
// there when the group runs. The right side gets a node list and a filter list of its own, because
// its filters decide whether the right side matches and must not drop rows of the left.
std::optional<VariableLists> Planner::group(const sparql::GraphPattern& left,
                                            const sparql::GraphPattern& right,
                                            const std::optional<sparql::Expression>& condition,
                                            GroupKind kind, GraphSpec graph,
                                            std::vector<PlanNode>& nodes, Names& filters) {
  auto left_lists = translate(left, graph, nodes, filters);
  if (!left_lists) return std::nullopt;
  GroupStep g;
  g.kind = kind;
  auto right_lists = translate(right, graph, g.nodes, g.filter_indices);
  if (!right_lists) return std::nullopt;
  // The condition of an OPTIONAL may read both sides, unlike a FILTER written deeper in the right
  // pattern, which translate() checks against that pattern's own variables alone. It joins the
  // group's filters, so a row that fails it stays, without the optional values.
  if (condition && !add_conditions(*condition, {&left_lists->certain, &right_lists->certain},
                                   g.filter_indices)) {
    return std::nullopt;
  }
  // A MINUS run counts any right solution as a removal, which is sound only when every
  // right solution shares a variable with the row. Inside GRAPH ?g both sides read the same
  // graph, but ?g is no variable of their solutions, so it shares nothing.
  auto shared = [&](std::uint32_t v) {
    return contains(left_lists->certain, v) &&
           !(graph.kind == GraphSpec::Kind::Variable && v == graph.index);
  };
  // { ?s <p> ?o } MINUS { ?x <q> ?y } is declined here: no variable is shared, so by the rules of
  // MINUS nothing would be removed, whereas the run would remove every row as soon as one right
  // solution exists.
  if (kind == GroupKind::Minus &&
      std::none_of(right_lists->certain.begin(), right_lists->certain.end(), shared)) {
    return std::nullopt;
  }
  // Every right variable the left does not always bind belongs to the group alone: were it
  // bound elsewhere first, the group would match against that value instead of its own.
  for (std::uint32_t v : right_lists->possible) {
    if (!contains(left_lists->certain, v)) add_once(g.local_variables, v);
  }
  // Variables of an OPTIONAL become possible but never certain, since a row may come through
  // without them. A MINUS only removes rows, so its variables do not reach the outer lists at all.
  // The left lists are moved from here on, so everything that reads them has to come earlier.
  VariableLists lists = std::move(*left_lists);
  if (kind == GroupKind::Optional) {
    for (std::uint32_t v : right_lists->possible) add_once(lists.possible, v);
  }
  nodes.push_back(PlanNode{std::move(g)});
  return lists;
}

bool reads_graph(const PlanNode& node) {
  return std::holds_alternative<TripleStep>(node.step) ||
         std::holds_alternative<UnionStep>(node.step) || std::holds_alternative<PathStep>(node.step);
}

// Appends the steps of pattern to nodes and the indices of its filters to filters, and returns
// what the pattern binds. graph is the graph set by an enclosing GRAPH and is copied into each
// step that reads triples. Anything without a branch here, including a LIMIT or DISTINCT inside a
// subquery, declines the whole query.
std::optional<VariableLists> Planner::translate(const sparql::GraphPattern& pattern,
                                                GraphSpec graph, std::vector<PlanNode>& nodes,
                                                Names& filters) {
  return std::visit(
      [&](const auto& p) -> std::optional<VariableLists> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, sparql::BgpPattern>) {
          return bgp(p, graph, nodes);
        } else if constexpr (std::is_same_v<T, sparql::PathPattern>) {
          return path(p, graph, nodes);
        } else if constexpr (std::is_same_v<T, sparql::JoinPattern>) {
          // Both sides go into the same list, so a join is simply one step after another. An
          // OPTIONAL on the right side knows only the variables of its own left operand; if it
          // shares another one with this join's left side, that variable is marked as local to the
          // group and isolated() then declines the query.
          auto left = translate(*p.left, graph, nodes, filters);
          if (!left) return std::nullopt;
          auto right = translate(*p.right, graph, nodes, filters);
          if (!right) return std::nullopt;
          for (std::uint32_t v : right->certain) add_once(left->certain, v);
          for (std::uint32_t v : right->possible) add_once(left->possible, v);
          return left;
        } else if constexpr (std::is_same_v<T, sparql::LeftJoinPattern>) {
          return group(*p.left, *p.right, p.condition, GroupKind::Optional, graph, nodes, filters);
        } else if constexpr (std::is_same_v<T, sparql::MinusPattern>) {
          return group(*p.left, *p.right, std::nullopt, GroupKind::Minus, graph, nodes, filters);
        } else if constexpr (std::is_same_v<T, sparql::FilterPattern>) {
          auto inner = translate(*p.inner, graph, nodes, filters);
          if (!inner || !add_conditions(p.condition, {&inner->certain}, filters)) return std::nullopt;
          return inner;
        } else if constexpr (std::is_same_v<T, sparql::UnionPattern>) {
          return union_of(p, graph, nodes);
        } else if constexpr (std::is_same_v<T, sparql::GraphGraphPattern>) {
          if (graph.kind != GraphSpec::Kind::Default) return std::nullopt;
          GraphSpec spec;
          if (p.name.is_variable()) {
            // Inside the pattern the graph variable is a variable like any other, bound only
            // where the pattern binds it (an OPTIONAL, a FILTER, a MINUS see it unbound) and
            // joined with the graph's name afterwards: the steps here would read it as the
            // graph's name throughout.
            sparql::VariableTable inside;
            sparql::add_to_variable_table(inside, *p.inner);
            if (inside.find(p.name.variable().name)) return std::nullopt;
            spec = GraphSpec{GraphSpec::Kind::Variable, variable(p.name.variable().name)};
          } else if (p.name.is_term() && p.name.term().is_iri()) {
            spec = GraphSpec{GraphSpec::Kind::Iri, constant(p.name.term())};
          } else {
            return std::nullopt;
          }
          // nodes may already hold steps from outside this GRAPH, so the check below looks only at
          // those added from this position on.
          std::size_t first = nodes.size();
          auto inner = translate(*p.inner, spec, nodes, filters);
          if (!inner) return std::nullopt;
          // The graph must be read by a step of its own level: otherwise the rows would not
          // depend on which named graphs exist (GRAPH ?g {}, GRAPH <g> { VALUES … }).
          if (std::none_of(nodes.begin() + first, nodes.end(), reads_graph)) return std::nullopt;
          return inner;
        } else if constexpr (std::is_same_v<T, sparql::ValuesPattern>) {
          ValuesStep step;
          VariableLists lists;
          for (const sparql::Variable& v : p.variables) {
            std::uint32_t index = variable(v.name);
            step.variables.push_back(index);
            add_once(lists.possible, index);
          }
          for (const auto& row : p.rows) {
            std::vector<std::optional<std::uint32_t>> cells;
            for (const auto& cell : row) {
              if (cell) {
                cells.push_back(constant(*cell));
              } else {
                cells.push_back(std::nullopt);
              }
            }
            step.rows.push_back(std::move(cells));
          }
          // A column is certain if every row gives it a value; a cell missing from a short row
          // counts as UNDEF. VALUES (?x ?y) { (1 2) (3 UNDEF) } makes x certain and y only
          // possible.
          for (std::size_t j = 0; j < step.variables.size(); ++j) {
            bool always = std::all_of(step.rows.begin(), step.rows.end(), [&](const auto& row) {
              return j < row.size() && row[j].has_value();
            });
            if (always) add_once(lists.certain, step.variables[j]);
          }
          nodes.push_back(PlanNode{std::move(step)});
          return lists;
        } else if constexpr (std::is_same_v<T, sparql::ProjectPattern>) {
          auto inner = translate(*p.inner, graph, nodes, filters);
          if (!inner) return std::nullopt;
          // A subquery hides the variables it does not project, but the plan has one flat set of
          // variables with no scopes, and a hidden ?x would join with an outer ?x. So a subquery
          // is accepted only if it projects everything it may bind, blank nodes included, which
          // are compared under their "bnode " names.
          for (std::uint32_t v : inner->possible) {
            bool projected = std::any_of(p.variables.begin(), p.variables.end(),
                                         [&](const sparql::Variable& x) {
                                           return x.name == plan_.variables[v];
                                         });
            if (!projected) return std::nullopt;
          }
          return inner;
        } else {
          return std::nullopt;
        }
      },
      pattern.node);
}

// Walks a node list: every step with the group it belongs to (nullptr at the top level).
void for_each_step(const std::vector<PlanNode>& nodes, const GroupStep* owner,
                   const std::function<void(const PlanNode&, const GroupStep*)>& visit) {
  // A group is visited itself, with its outer owner, before its steps. Union alternatives are not
  // visited one by one; step_variables() goes into them instead.
  for (const PlanNode& n : nodes) {
    visit(n, owner);
    if (auto* g = std::get_if<GroupStep>(&n.step)) for_each_step(g->nodes, g, visit);
  }
}

// Adds nothing for a GroupStep. Callers that want a group's variables must walk its steps with
// for_each_step().
void step_variables(const PlanNode& node, Names& out) {
  if (auto* t = std::get_if<TripleStep>(&node.step)) {
    if (t->predicate.is_variable()) add_once(out, t->predicate.index);
    if (t->subject.is_variable()) add_once(out, t->subject.index);
    if (t->object.is_variable()) add_once(out, t->object.index);
    if (t->graph.kind == GraphSpec::Kind::Variable) add_once(out, t->graph.index);
  } else if (auto* u = std::get_if<UnionStep>(&node.step)) {
    for (const auto& alternative : u->alternatives) {
      for (const PlanNode& t : alternative) step_variables(t, out);
    }
  } else if (auto* v = std::get_if<ValuesStep>(&node.step)) {
    for (std::uint32_t x : v->variables) add_once(out, x);
  } else if (auto* p = std::get_if<PathStep>(&node.step)) {
    if (p->subject.is_variable()) add_once(out, p->subject.index);
    if (p->object.is_variable()) add_once(out, p->object.index);
    if (p->graph.kind == GraphSpec::Kind::Variable) add_once(out, p->graph.index);
  }
}

// The steps and filters of a group, its nested groups included.
void group_contents(const GroupStep& g, util::HashSet<const PlanNode*>& steps,
                    util::HashSet<std::uint32_t>& filters) {
  // Steps are identified by address, so the sets are valid only while the plan's node lists stay
  // unchanged.
  for (std::uint32_t f : g.filter_indices) filters.insert(f);
  for (const PlanNode& n : g.nodes) {
    steps.insert(&n);
    if (auto* inner = std::get_if<GroupStep>(&n.step)) group_contents(*inner, steps, filters);
  }
}

// Checks that a group's local variables appear in no step or filter outside it. In { ?a <p> ?b
// OPTIONAL { ?a <q> ?c } OPTIONAL { ?a <r> ?c } } ?c is local to both groups, and each group sees
// it in the other's step, so the query is declined. Otherwise the value bound by the first
// OPTIONAL would restrict the second.
bool Planner::isolated() const {
  std::vector<const GroupStep*> groups;
  for_each_step(plan_.nodes, nullptr, [&](const PlanNode& n, const GroupStep*) {
    if (auto* g = std::get_if<GroupStep>(&n.step); g && !g->local_variables.empty()) {
      groups.push_back(g);
    }
  });
  for (const GroupStep* g : groups) {
    util::HashSet<const PlanNode*> inside;
    util::HashSet<std::uint32_t> own_filters;
    group_contents(*g, inside, own_filters);
    Names outside;
    for_each_step(plan_.nodes, nullptr, [&](const PlanNode& n, const GroupStep*) {
      if (!inside.contains(&n)) step_variables(n, outside);
    });
    for (std::uint32_t f = 0; f < plan_.filters.size(); ++f) {
      // The group's own filters, those of nested groups included, may read its local variables;
      // any other filter that does so counts as outside use.
      if (own_filters.contains(f)) continue;
      for (std::uint32_t v : plan_.filters[f].variables) add_once(outside, v);
    }
    for (std::uint32_t v : g->local_variables) {
      if (contains(outside, v)) return false;
    }
  }
  return true;
}

bool Planner::crosses_a_union() const {
  const std::size_t n = plan_.nodes.size();
  std::vector<Names> variables(n);
  bool any_union = false;
  for (std::size_t i = 0; i < n; ++i) {
    step_variables(plan_.nodes[i], variables[i]);
    if (auto* g = std::get_if<GroupStep>(&plan_.nodes[i].step)) {
      // A top-level group counts as one part together with all steps inside it, since
      // step_variables() adds nothing for the group itself.
      for_each_step(g->nodes, g, [&](const PlanNode& step, const GroupStep*) {
        step_variables(step, variables[i]);
      });
    }
    any_union = any_union || std::holds_alternative<UnionStep>(plan_.nodes[i].step);
  }
  // Any LIMIT keeps the query here, even LIMIT 0, while an OFFSET alone does not.
  if (!any_union || plan_.limit) return false;
  // Groups of steps linked by shared variables, grown from the first step with any.
  std::vector<bool> reached(n, false);
  std::size_t first = n;
  for (std::size_t i = 0; i < n && first == n; ++i)
    if (!variables[i].empty()) first = i;
  if (first == n) return false;
  reached[first] = true;
  Names linked = variables[first];
  // Repeats until a pass adds nothing, because a later step can link an earlier one. With steps
  // over {a,b}, {c,d} and {b,c}, the first pass reaches only the third and adds c, the second pass
  // then reaches {c,d}, and the third finds nothing new.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < n; ++i) {
      // A step of constants only has no variables to share and multiplies no independent bindings,
      // so it is never taken for a separate part. Filters do not link parts either: only variables
      // of steps are compared.
      if (reached[i] || variables[i].empty()) continue;
      if (std::none_of(variables[i].begin(), variables[i].end(),
                       [&](std::uint32_t v) { return contains(linked, v); }))
        continue;
      reached[i] = grew = true;
      for (std::uint32_t v : variables[i]) add_once(linked, v);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!reached[i] && !variables[i].empty()) return true;
  return false;
}

// Requires each top-level path to have a constant end or one that an earlier step mentions, so
// that the walk has somewhere to start. Written order counts: ?x <p>* ?y as the first step is
// declined, but after ?x <q> ?z it is accepted.
bool Planner::paths_anchored() const {
  Names before;
  for (const PlanNode& n : plan_.nodes) {
    if (auto* p = std::get_if<PathStep>(&n.step)) {
      auto anchored = [&](const PatternTerm& t) { return !t.is_variable() || contains(before, t.index); };
      if (!anchored(p->subject) && !anchored(p->object)) return false;
    }
    // Added after the check, so that a path cannot serve as its own anchor.
    step_variables(n, before);
    if (auto* g = std::get_if<GroupStep>(&n.step)) {
      for_each_step(g->nodes, g, [&](const PlanNode& inner, const GroupStep*) {
        step_variables(inner, before);
      });
    }
  }
  return true;
}

std::optional<BindJoinPlan> Planner::plan(const sparql::Query& query) && {
  if (query.form != sparql::QueryForm::Select || query.dataset) return std::nullopt;
  const sparql::GraphPattern* p = &query.pattern;
  bool sliced = false;
  while (true) {
    if (auto* slice = std::get_if<sparql::SlicePattern>(&p->node)) {
      // A slice found below a DISTINCT cuts rows before duplicates are removed. The plan's limit
      // and offset stand for the opposite order, so this nesting is declined.
      if (plan_.distinct) return std::nullopt;
      // The plan has room for one slice. A second one is taken only if the first was empty (offset
      // 0, no limit), since the assignments below overwrite it.
      if (sliced && (plan_.offset != 0 || plan_.limit)) return std::nullopt;
      sliced = true;
      plan_.limit = slice->length;
      plan_.offset = slice->start;
      p = &*slice->inner;
    } else if (auto* distinct = std::get_if<sparql::DistinctPattern>(&p->node)) {
      plan_.distinct = true;
      p = &*distinct->inner;
    } else {
      break;
    }
  }
  auto* project = std::get_if<sparql::ProjectPattern>(&p->node);
  if (!project) return std::nullopt;
  // A projected variable the pattern never binds is declined before any translation work.
  const std::vector<sparql::Variable> in_scope = sparql::in_scope_variables(*project->inner);
  for (const sparql::Variable& v : project->variables) {
    if (std::find(in_scope.begin(), in_scope.end(), v) == in_scope.end()) return std::nullopt;
  }
  Names top_filters;
  auto lists = translate(*project->inner, GraphSpec{}, plan_.nodes, top_filters);
  // A pattern such as {} translates without error but leaves no steps, and a plan must have at
  // least one.
  if (!lists || plan_.nodes.empty()) return std::nullopt;
  for (const sparql::Variable& v : project->variables) {
    auto it = variable_index_.find(v.name);
    if (it == variable_index_.end() || !contains(lists->possible, it->second)) return std::nullopt;
    plan_.projection.push_back(it->second);
  }
  // These need the complete node and filter lists, and crosses_a_union() also reads the limit set
  // in the loop above, so they cannot move further up.
  if (!isolated() || !paths_anchored() || crosses_a_union()) return std::nullopt;
  // The explicit move is needed because plan_ is a member; a plain return would copy the whole
  // plan.
  return std::move(plan_);
}

}  // namespace

std::optional<BindJoinPlan> plan_bind_join(const sparql::Query& query,
                                           const sparql::EvaluatorConfig& config) {
  return Planner(config).plan(query);
}

}  // namespace quarn::engine::bindjoin
