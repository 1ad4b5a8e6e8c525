#pragma once
// What the parser hands to the translation: the pieces of a group graph pattern and of a
// SELECT (or CONSTRUCT / ASK / DESCRIBE) query before the standard's translation rules
// turn them into algebra.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql::parser {

// subject verb object, the verb a variable, an IRI or a property path.
struct TripleSyntax {
  TermPattern subject;
  std::variant<TermPattern, PathExpression> verb;
  TermPattern object;
};

struct TriplesElement {
  std::vector<TripleSyntax> triples;
};
struct FilterElement {
  Expression condition;
};
struct OptionalElement {
  GraphPattern pattern;
  std::optional<Expression> condition;  // the FILTERs of the OPTIONAL group itself
};
struct MinusElement {
  GraphPattern pattern;
};
struct BindElement {
  Expression expression;
  Variable variable;
};
// A group, UNION, GRAPH, SERVICE, VALUES or sub-SELECT, already translated.
struct PatternElement {
  GraphPattern pattern;
};

struct GroupElement {
  std::variant<TriplesElement, FilterElement, OptionalElement, MinusElement, BindElement,
               PatternElement>
      node;
  std::size_t offset = 0;  // where it was written, for error positions
};

struct SelectItem {
  Variable variable;
  std::optional<Expression> expression;  // (expression AS variable)
  std::size_t offset = 0;
};

struct SelectClause {
  bool distinct = false;
  bool reduced = false;
  bool star = false;
  std::vector<SelectItem> items;
};

struct GroupKey {
  Expression expression;
  std::optional<Variable> variable;  // (expression AS variable)
};

struct SolutionModifiers {
  bool grouped = false;  // GROUP BY written
  std::vector<GroupKey> group_by;
  std::vector<Expression> having;
  std::vector<OrderCondition> order_by;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> limit;
  std::size_t offset_in_text = 0;  // where the modifiers start, for error positions
};

}  // namespace quarn::sparql::parser
