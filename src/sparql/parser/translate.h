#pragma once
// The standard's translation of parsed syntax into algebra: group graph patterns (filter
// scope, OPTIONAL with its filters as the left-join condition, BIND scope), property paths,
// and the query-level steps (grouping and aggregates, HAVING, VALUES, select expressions,
// ORDER BY, projection with SELECT * expanded, DISTINCT / REDUCED, slice).
//
// Scope errors are returned as messages; the parser adds the position.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "sparql/parser/syntax.h"

namespace quarn::sparql::parser {

struct TranslationError {
  std::string message;
  std::size_t offset;
};

// Makes fresh blank-node labels for the intermediate nodes of path sequences.
class LabelSource {
 public:
  virtual ~LabelSource() = default;
  virtual std::string fresh_label() = 0;
};

// A group graph pattern with the conjunction of its own FILTERs kept apart: an OPTIONAL
// makes them its left join's condition, any other place filters the group with them. The
// filters of a group nested inside are part of `pattern`: they see only that group's
// variables.
struct TranslatedGroup {
  GraphPattern pattern;
  std::optional<Expression> filter;

  GraphPattern filtered() &&;
};

std::expected<TranslatedGroup, TranslationError> translate_group(std::vector<GroupElement> elements,
                                                                 LabelSource& labels);

// Triples (with paths) of one block: a BGP, or joins of BGPs and path patterns in order.
GraphPattern translate_triples(const std::vector<TripleSyntax>& triples, LabelSource& labels);

// The modifiers and projection of a query or sub-SELECT around its WHERE pattern.
// `select` is absent for CONSTRUCT and ASK (no projection); `aggregates` are those the
// parser met in the select clause, HAVING and ORDER BY; `values` the trailing VALUES block.
std::expected<GraphPattern, TranslationError> translate_query_pattern(
    GraphPattern where, const std::optional<SelectClause>& select, SolutionModifiers modifiers,
    std::vector<AggregateBinding> aggregates, std::optional<GraphPattern> values);

}  // namespace quarn::sparql::parser
