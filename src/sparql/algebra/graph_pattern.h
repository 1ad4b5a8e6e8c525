#pragma once
// Graph patterns of the algebra (the operators of the standard's translation to the
// algebra). Terms stay rdf::Term with absolute IRIs; variables are named, and a query's
// VariableTable gives each name (and each blank node of its patterns) a slot.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rdf/term.h"
#include "sparql/algebra/box.h"
#include "sparql/algebra/expression.h"
#include "sparql/algebra/variable.h"

namespace quarn::sparql {

struct TriplePattern;

// A position of a triple pattern: a ground term (IRI, literal, blank node; a triple term only
// when a rewrite substituted one), a variable, or a triple term with variables or blank
// nodes inside (what <<( s p o )>> in a pattern always becomes). A blank node of a pattern
// acts as a variable that no projection shows; its label is unique within the query
// (anonymous ones get generated labels).
struct TermPattern {
  std::variant<rdf::Term, Variable, Box<TriplePattern>> value;

  bool is_variable() const { return std::holds_alternative<Variable>(value); }
  bool is_term() const { return std::holds_alternative<rdf::Term>(value); }
  bool is_triple_pattern() const { return std::holds_alternative<Box<TriplePattern>>(value); }
  const Variable& variable() const { return std::get<Variable>(value); }
  const rdf::Term& term() const { return std::get<rdf::Term>(value); }
  const TriplePattern& triple_pattern() const { return *std::get<Box<TriplePattern>>(value); }
};

// predicate: an IRI or a variable.
struct TriplePattern {
  TermPattern subject;
  TermPattern predicate;
  TermPattern object;
};

struct PathExpression;

// !(a|b): one step along a predicate that is none of these IRIs. An inverse member !^c is
// written as Reverse over a set of the inverse members; a set with both kinds is the
// Alternative of the forward set and the reversed inverse set.
struct NegatedPropertySet {
  std::vector<std::string> iris;
};

struct PathExpression {
  enum class Kind : std::uint8_t {
    Iri,            // iri
    Reverse,        // ^path (first)
    Sequence,       // first / second
    Alternative,    // first | second
    ZeroOrMore,     // first*
    OneOrMore,      // first+
    ZeroOrOne,      // first?
    NegatedSet,     // negated
  };
  Kind kind = Kind::Iri;
  std::string iri;
  std::optional<Box<PathExpression>> first;
  std::optional<Box<PathExpression>> second;
  NegatedPropertySet negated;
};

// ---- graph pattern operators -------------------------------------------------------------

struct BgpPattern {
  std::vector<TriplePattern> triples;
};

// subject path object, for a path that is not a single IRI, an inverse IRI or a sequence
// (those become triple patterns).
struct PathPattern {
  TermPattern subject;
  PathExpression path;
  TermPattern object;
};

struct JoinPattern {
  Box<GraphPattern> left;
  Box<GraphPattern> right;
};

// OPTIONAL: the filters at the top level of the optional group are its condition.
struct LeftJoinPattern {
  Box<GraphPattern> left;
  Box<GraphPattern> right;
  std::optional<Expression> condition;
};

struct FilterPattern {
  Expression condition;
  Box<GraphPattern> inner;
};

struct UnionPattern {
  Box<GraphPattern> left;
  Box<GraphPattern> right;
};

// GRAPH name { inner }; name is an IRI or a variable.
struct GraphGraphPattern {
  TermPattern name;
  Box<GraphPattern> inner;
};

// BIND (expression AS variable), and select expressions.
struct ExtendPattern {
  Box<GraphPattern> inner;
  Variable variable;
  Expression expression;
};

struct MinusPattern {
  Box<GraphPattern> left;
  Box<GraphPattern> right;
};

// VALUES: each row holds one cell per variable; an absent cell is UNDEF. Cells are IRIs,
// literals or triple terms.
struct ValuesPattern {
  std::vector<Variable> variables;
  std::vector<std::vector<std::optional<rdf::Term>>> rows;
};

struct OrderCondition {
  Expression expression;
  bool descending = false;
};

struct OrderByPattern {
  Box<GraphPattern> inner;
  std::vector<OrderCondition> conditions;
};

struct ProjectPattern {
  Box<GraphPattern> inner;
  std::vector<Variable> variables;
};

struct DistinctPattern {
  Box<GraphPattern> inner;
};

struct ReducedPattern {
  Box<GraphPattern> inner;
};

// OFFSET start LIMIT length.
struct SlicePattern {
  Box<GraphPattern> inner;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> length;
};

enum class AggregateFunction : std::uint8_t { Count, Sum, Min, Max, Avg, Sample, GroupConcat };

// One aggregate of a grouping, bound to a generated variable. argument is absent only for
// COUNT(*).
struct AggregateBinding {
  Variable variable;
  AggregateFunction function = AggregateFunction::Count;
  bool distinct = false;
  std::optional<Expression> argument;
  std::string separator = " ";  // GROUP_CONCAT only
};

// GROUP BY keys (a key written (expr AS ?v) is bound by an Extend below and appears here as
// ?v) and the aggregates computed per group. A query with aggregates but no GROUP BY has a
// grouping with no keys (one group).
struct GroupPattern {
  Box<GraphPattern> inner;
  std::vector<Expression> keys;
  std::vector<AggregateBinding> aggregates;
};

// SERVICE [SILENT] name { inner }; name is an IRI or a variable.
struct ServicePattern {
  TermPattern name;
  Box<GraphPattern> inner;
  bool silent = false;
};

struct GraphPattern {
  std::variant<BgpPattern, PathPattern, JoinPattern, LeftJoinPattern, FilterPattern,
               UnionPattern, GraphGraphPattern, ExtendPattern, MinusPattern, ValuesPattern,
               OrderByPattern, ProjectPattern, DistinctPattern, ReducedPattern, SlicePattern,
               GroupPattern, ServicePattern>
      node;
};

}  // namespace quarn::sparql
