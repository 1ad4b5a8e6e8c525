#pragma once
// BindJoinPlan: a SELECT translated for the bind join. Variables and constant terms are
// numbered at planning time, so a run binds variables in a flat array and resolves every
// constant against the store once.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rdf/term.h"
#include "sparql/algebra/expression.h"
#include "sparql/eval/expression.h"

namespace quarn::engine::bindjoin {

// A position of a step: a constant (index into the plan's constants) or a variable (index
// into the plan's variables).
struct PatternTerm {
  enum class Kind : std::uint8_t { Constant, Variable };
  Kind kind = Kind::Variable;
  std::uint32_t index = 0;

  bool is_variable() const { return kind == Kind::Variable; }
  friend bool operator==(const PatternTerm&, const PatternTerm&) = default;
};

// The graph a step reads: the default graph, one named graph (a constant), or any named
// graph bound to a variable.
struct GraphSpec {
  enum class Kind : std::uint8_t { Default, Iri, Variable };
  Kind kind = Kind::Default;
  std::uint32_t index = 0;
};

struct TripleStep {
  PatternTerm subject;
  PatternTerm predicate;
  PatternTerm object;
  GraphSpec graph;
};

struct PlanNode;

struct UnionStep {
  std::vector<std::vector<PlanNode>> alternatives;  // each a non-empty list of TripleSteps
};

struct ValuesStep {
  std::vector<std::uint32_t> variables;
  // One cell per variable; a constant index, or nothing for UNDEF.
  std::vector<std::vector<std::optional<std::uint32_t>>> rows;
};

enum class GroupKind : std::uint8_t { Optional = 0, Minus = 1 };
enum class PathRepeat : std::uint8_t { ZeroOrMore = 0, OneOrMore = 1, ZeroOrOne = 2 };

struct PathStep {
  GraphSpec graph;
  PatternTerm subject;
  PatternTerm object;
  std::uint32_t predicate = 0;  // a constant (an IRI)
  bool reverse = false;
  PathRepeat repeat = PathRepeat::ZeroOrMore;
};

// The right side of an OPTIONAL or MINUS: its steps, its own filters (indices into the
// plan's filters) and the variables only it may bind.
struct GroupStep {
  std::vector<PlanNode> nodes;
  std::vector<std::uint32_t> filter_indices;
  std::vector<std::uint32_t> local_variables;
  GroupKind kind = GroupKind::Optional;
};

struct PlanNode {
  std::variant<TripleStep, UnionStep, ValuesStep, GroupStep, PathStep> step;
};

enum class RangeOp : std::uint8_t { Greater, GreaterOrEqual, Less, LessOrEqual };

// variable op constant, with the variable always on the left.
struct RangeCondition {
  std::uint32_t variable = 0;
  rdf::Term constant;
  RangeOp op = RangeOp::Greater;
};

// One conjunct of a FILTER or OPTIONAL condition, prepared as the general evaluator prepares
// a FILTER, over a row of its variables in the order of `variables`.
struct FilterEntry {
  std::vector<std::uint32_t> variables;
  std::optional<RangeCondition> range;
  bool text_match = false;  // REGEX, STRSTARTS, STRENDS or CONTAINS
  sparql::PreparedExpression condition;
};

struct BindJoinPlan {
  std::optional<std::uint64_t> limit;
  std::vector<PlanNode> nodes;  // never empty
  std::vector<FilterEntry> filters;
  std::vector<std::uint32_t> projection;  // variable indices, in SELECT order
  std::uint64_t offset = 0;
  bool distinct = false;

  std::vector<std::string> variables;  // names; blank nodes as "bnode {label}"
  std::vector<rdf::Term> constants;

  // The projected variables' names.
  std::vector<std::string> projection_names() const;
};

}  // namespace quarn::engine::bindjoin
