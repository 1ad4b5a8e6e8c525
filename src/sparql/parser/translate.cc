/*
 * Builds the algebra tree from the inside out: each step moves the tree so far into a new node
 * that wraps it. translate_group folds a group's elements in written order and hands back its
 * filters apart; translate_query_pattern wraps a WHERE pattern in the grouping, solution modifier
 * and projection nodes. Scope checks read the tree as built so far, so each has to run before the
 * node that binds the new variable is added. An error abandons the tree and returns a message with
 * a text offset.
 */
#include "sparql/parser/translate.h"

#include <algorithm>

#include "sparql/algebra/walk.h"

namespace quarn::sparql::parser {
namespace {

bool is_empty_bgp(const GraphPattern& p) {
  const auto* bgp = std::get_if<BgpPattern>(&p.node);
  return bgp && bgp->triples.empty();
}

// Join with the standard's simplification (the empty pattern is the identity); two basic
// graph patterns in a row become one.
GraphPattern join(GraphPattern left, GraphPattern right) {
  // A group starts from an empty BGP, so without these checks its first triples would sit in a
  // join that changes nothing.
  if (is_empty_bgp(left)) return right;
  if (is_empty_bgp(right)) return left;
  auto* l = std::get_if<BgpPattern>(&left.node);
  const auto* r = std::get_if<BgpPattern>(&right.node);
  if (l && r) {
    // Written order is kept: a BGP of 2 triples and one of 3 become a single BGP of 5.
    l->triples.insert(l->triples.end(), r->triples.begin(), r->triples.end());
    return left;
  }
  return GraphPattern{JoinPattern{std::move(left), std::move(right)}};
}

// Needs at least one condition, since front() is taken unchecked; both callers test for empty
// first. Conditions a, b, c nest to the left as (a && b) && c.
Expression conjunction(std::vector<Expression> conditions) {
  Expression all = std::move(conditions.front());
  for (std::size_t i = 1; i < conditions.size(); ++i)
    all = Expression{BinaryExpression{BinaryOp::And, std::move(all), std::move(conditions[i])}};
  return all;
}

bool contains(const std::vector<Variable>& vars, const Variable& v) {
  return std::find(vars.begin(), vars.end(), v) != vars.end();
}

// Variables an expression reads (not those inside EXISTS patterns).
void expression_variables(const Expression& e, std::vector<Variable>& out) {
  if (const auto* v = std::get_if<Variable>(&e.node)) {
    if (!contains(out, *v)) out.push_back(*v);
    return;
  }
  // BOUND holds a plain variable rather than an operand expression, so it is collected here and
  // not by the walk below.
  if (const auto* b = std::get_if<BoundExpression>(&e.node)) {
    if (!contains(out, b->variable)) out.push_back(b->variable);
    return;
  }
  for_each_operand(e, [&](const Expression& operand) { expression_variables(operand, out); });
}

// Variables a select expression reads as written: an aggregate in it reads its argument's.
void written_variables(const Expression& e, const std::vector<AggregateBinding>& aggregates,
                       std::vector<Variable>& out) {
  // The expression holds an aggregate as its result variable. For SUM(?x) + ?y, `read` has the
  // result variable and ?y; the first is replaced by what the argument reads, which leaves ?x and
  // ?y. An aggregate without an argument adds nothing.
  std::vector<Variable> read;
  expression_variables(e, read);
  for (const Variable& v : read) {
    auto a = std::find_if(aggregates.begin(), aggregates.end(),
                          [&](const AggregateBinding& b) { return b.variable == v; });
    if (a == aggregates.end()) {
      if (!contains(out, v)) out.push_back(v);
    } else if (a->argument) {
      written_variables(*a->argument, aggregates, out);
    }
  }
}

// A path as triple patterns where the standard's translation allows (an IRI, an inverse
// IRI, a sequence through a fresh blank node), otherwise one path pattern.
void translate_path(const TermPattern& subject, const PathExpression& path,
                    const TermPattern& object, std::vector<GraphPattern>& parts,
                    BgpPattern& bgp, LabelSource& labels) {
  using Kind = PathExpression::Kind;
  if (path.kind == Kind::Iri) {
    bgp.triples.push_back(TriplePattern{subject, TermPattern{rdf::Term::iri(path.iri)}, object});
    return;
  }
  // An inverse IRI only swaps the ends: ?a ^p ?b becomes ?b p ?a.
  if (path.kind == Kind::Reverse && (*path.first)->kind == Kind::Iri) {
    bgp.triples.push_back(
        TriplePattern{object, TermPattern{rdf::Term::iri((*path.first)->iri)}, subject});
    return;
  }
  // ?s a/b ?o becomes ?s a _:m and _:m b ?o. Either half may itself be a sequence, so a/b/c takes
  // two fresh labels.
  if (path.kind == Kind::Sequence) {
    TermPattern middle{rdf::Term::blank_node(labels.fresh_label())};
    translate_path(subject, **path.first, middle, parts, bgp, labels);
    translate_path(middle, **path.second, object, parts, bgp, labels);
    return;
  }
  // Any other path needs a pattern of its own. The triples gathered so far go out first, which
  // keeps `parts` in written order, and the moved-from BGP is reset for the triples that follow.
  if (!bgp.triples.empty()) {
    parts.push_back(GraphPattern{std::move(bgp)});
    bgp = BgpPattern{};
  }
  parts.push_back(GraphPattern{PathPattern{subject, path, object}});
}

}  // namespace

GraphPattern translate_triples(const std::vector<TripleSyntax>& triples, LabelSource& labels) {
  std::vector<GraphPattern> parts;
  BgpPattern bgp;
  for (const TripleSyntax& t : triples) {
    if (const auto* predicate = std::get_if<TermPattern>(&t.verb)) {
      bgp.triples.push_back(TriplePattern{t.subject, *predicate, t.object});
    } else {
      translate_path(t.subject, std::get<PathExpression>(t.verb), t.object, parts, bgp, labels);
    }
  }
  // An empty triple list still yields one empty BGP, so front() below is valid; after a closing
  // path pattern no empty BGP is added.
  if (!bgp.triples.empty() || parts.empty()) parts.push_back(GraphPattern{std::move(bgp)});
  GraphPattern result = std::move(parts.front());
  // Plain joins are enough: an empty BGP can only be the sole part, and a path pattern stands
  // between any two BGPs. Triples, a path and more triples give Join(Join(BGP, path), BGP).
  for (std::size_t i = 1; i < parts.size(); ++i)
    result = GraphPattern{JoinPattern{std::move(result), std::move(parts[i])}};
  return result;
}

// Moves both members out, so the group is spent after the call.
GraphPattern TranslatedGroup::filtered() && {
  if (!filter) return std::move(pattern);
  return GraphPattern{FilterPattern{std::move(*filter), std::move(pattern)}};
}

std::expected<TranslatedGroup, TranslationError> translate_group(std::vector<GroupElement> elements,
                                                                 LabelSource& labels) {
  // The identity of join(). A group that opens with OPTIONAL or MINUS gets this empty pattern as
  // its left side.
  GraphPattern g{BgpPattern{}};
  std::vector<Expression> filters;
  for (GroupElement& element : elements) {
    auto& node = element.node;
    if (auto* triples = std::get_if<TriplesElement>(&node)) {
      g = join(std::move(g), translate_triples(triples->triples, labels));
    } else if (auto* filter = std::get_if<FilterElement>(&node)) {
      // Held back until the end because a filter covers the whole group wherever it is written.
      // Triples on both sides of a FILTER therefore still merge into one BGP.
      filters.push_back(std::move(filter->condition));
    } else if (auto* optional = std::get_if<OptionalElement>(&node)) {
      // The filters of the optional group itself are the left join's condition.
      g = GraphPattern{LeftJoinPattern{std::move(g), std::move(optional->pattern),
                                       std::move(optional->condition)}};
    } else if (auto* minus = std::get_if<MinusElement>(&node)) {
      // Only what was written before the MINUS is on its left; later elements are joined to the
      // result.
      g = GraphPattern{MinusPattern{std::move(g), std::move(minus->pattern)}};
    } else if (auto* bind = std::get_if<BindElement>(&node)) {
      // Looks only at the elements before the BIND: a later triple pattern may use the variable
      // and is then joined on it.
      if (contains(in_scope_variables(g), bind->variable))
        return std::unexpected(TranslationError{
            "BIND assigns ?" + bind->variable.name + ", which is already in scope",
            element.offset});
      g = GraphPattern{ExtendPattern{std::move(g), std::move(bind->variable),
                                     std::move(bind->expression)}};
    } else {
      g = join(std::move(g), std::move(std::get<PatternElement>(node).pattern));
    }
  }
  TranslatedGroup out{std::move(g), std::nullopt};
  if (!filters.empty()) out.filter = conjunction(std::move(filters));
  return out;
}

std::expected<GraphPattern, TranslationError> translate_query_pattern(
    GraphPattern where, const std::optional<SelectClause>& select, SolutionModifiers modifiers,
    std::vector<AggregateBinding> aggregates, std::optional<GraphPattern> values) {
  GraphPattern g = std::move(where);
  std::size_t at = modifiers.offset_in_text;
  // An aggregate groups even without GROUP BY: SELECT (COUNT(*) AS ?n) gives a GroupPattern with
  // no keys.
  bool grouped = modifiers.grouped || !aggregates.empty();
  // What the aggregates read as written, for the select expressions holding them.
  const std::vector<AggregateBinding> written_aggregates = aggregates;
  // After grouping only the group keys and aggregate results are visible.
  std::vector<Variable> visible;
  if (grouped) {
    std::vector<Expression> keys;
    for (GroupKey& key : modifiers.group_by) {
      if (key.variable) {
        if (contains(in_scope_variables(g), *key.variable))
          return std::unexpected(TranslationError{
              "GROUP BY assigns ?" + key.variable->name + ", which is already in scope", at});
        g = GraphPattern{ExtendPattern{std::move(g), *key.variable, std::move(key.expression)}};
        // The expression is computed below the group by the Extend node, so the key is now just
        // its variable.
        keys.push_back(Expression{*key.variable});
        visible.push_back(*key.variable);
      } else {
        // A bare variable stays visible under its own name. GROUP BY (?x + 1) without AS splits
        // the rows but makes neither ?x nor the key's value visible.
        if (const auto* v = std::get_if<Variable>(&key.expression.node)) visible.push_back(*v);
        keys.push_back(std::move(key.expression));
      }
    }
    for (const AggregateBinding& a : aggregates) visible.push_back(a.variable);
    // This empties `aggregates`, so their variables are added to `visible` before it, and the
    // select expressions use the copy made above.
    g = GraphPattern{GroupPattern{std::move(g), std::move(keys), std::move(aggregates)}};
  }
  if (!modifiers.having.empty())
    g = GraphPattern{FilterPattern{conjunction(std::move(modifiers.having)), std::move(g)}};
  // Joined above grouping and HAVING, so the block neither feeds the aggregates nor is seen by
  // HAVING.
  if (values) g = join(std::move(g), std::move(*values));

  std::vector<Variable> projection;
  if (select) {
    if (select->star) {
      if (grouped) return std::unexpected(TranslationError{"SELECT * cannot be used with GROUP BY", at});
      projection = in_scope_variables(g);
    } else {
      std::vector<Variable> scope = grouped ? visible : in_scope_variables(g);
      // Moving the pattern out left the optional engaged, so `values` still tells that there was a
      // block. Its variables were joined on after grouping and may be used like group keys.
      if (grouped && values)
        for (Variable& v : in_scope_variables(g))
          if (!contains(scope, v)) scope.push_back(v);
      std::vector<Variable> read_earlier;
      for (const SelectItem& item : select->items) {
        if (item.expression) {
          // `projection` matters for SELECT ?x (1 AS ?x) when the pattern lacks ?x: a plain item
          // enters only `projection`, not `scope`.
          if (contains(scope, item.variable) || contains(projection, item.variable))
            return std::unexpected(TranslationError{
                "the select expression assigns ?" + item.variable.name +
                    ", which is already in scope",
                item.offset});
          // Nor may it assign one an earlier select expression reads.
          if (contains(read_earlier, item.variable))
            return std::unexpected(TranslationError{
                "the select expression assigns ?" + item.variable.name +
                    ", which an earlier select expression uses",
                item.offset});
          // Looks through aggregates, so (SUM(?x) AS ?t) (1 AS ?x) is refused although the first
          // expression holds only the result variable.
          written_variables(*item.expression, written_aggregates, read_earlier);
          if (grouped) {
            std::vector<Variable> used;
            // Here the aggregates stay as result variables, which are in `scope`; ?x passes inside
            // SUM(?x) but outside it only as a visible name.
            expression_variables(*item.expression, used);
            for (const Variable& v : used)
              if (!contains(scope, v))
                return std::unexpected(TranslationError{
                    "?" + v.name + " is used in a grouped query but is not a group key",
                    item.offset});
          }
          g = GraphPattern{ExtendPattern{std::move(g), item.variable, *item.expression}};
          // Lets later items read it, as in (1 AS ?a) (?a + 1 AS ?b), whose Extend nodes nest in
          // that order.
          scope.push_back(item.variable);
        } else if (grouped && !contains(scope, item.variable)) {
          return std::unexpected(TranslationError{
              "?" + item.variable.name + " is projected from a grouped query but is not a group key",
              item.offset});
        }
        // SELECT ?x ?x projects one column.
        if (!contains(projection, item.variable)) projection.push_back(item.variable);
      }
    }
  }
  // Above the select expressions, so it can sort by their variables, and below the projection, so
  // it can also sort by variables that are not selected.
  if (!modifiers.order_by.empty())
    g = GraphPattern{OrderByPattern{std::move(g), std::move(modifiers.order_by)}};
  if (select) {
    g = GraphPattern{ProjectPattern{std::move(g), std::move(projection)}};
    // Must wrap the projection: rows that differ only in dropped variables count as duplicates.
    if (select->distinct) g = GraphPattern{DistinctPattern{std::move(g)}};
    if (select->reduced) g = GraphPattern{ReducedPattern{std::move(g)}};
  }
  // Outermost, so that LIMIT counts the rows left after DISTINCT. LIMIT 0 still makes a slice, as
  // only the presence of a limit is tested.
  if (modifiers.offset > 0 || modifiers.limit)
    g = GraphPattern{SlicePattern{std::move(g), modifiers.offset, modifiers.limit}};
  return g;
}

}  // namespace quarn::sparql::parser
