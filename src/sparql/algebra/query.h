#pragma once
// A parsed query: its form, dataset clause, base IRI and graph pattern.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/variable_table.h"

namespace quarn::sparql {

// FROM and FROM NAMED (or USING and USING NAMED). named_graphs absent means every named graph
// of the store (only WITH produces that); present, exactly those.
struct QueryDataset {
  std::vector<std::string> default_graphs;
  std::optional<std::vector<std::string>> named_graphs;
};

enum class QueryForm : std::uint8_t { Select, Construct, Describe, Ask };

struct Query {
  QueryForm form = QueryForm::Select;
  std::optional<QueryDataset> dataset;
  std::optional<std::string> base_iri;
  // SELECT: a projection (possibly under DISTINCT/REDUCED, with ORDER BY and slice around
  // or below it as the standard's translation places them). CONSTRUCT, ASK: the WHERE
  // pattern with its modifiers. DESCRIBE: the WHERE pattern projected on the described
  // variables (an empty group when there is no WHERE clause).
  GraphPattern pattern;
  // CONSTRUCT only.
  std::vector<TriplePattern> construct_template;
  // DESCRIBE only: the IRIs and variables to describe (DESCRIBE * lists every variable).
  std::vector<TermPattern> describe_targets;
  // Every variable and pattern blank node (see VariableTable). Rewrites that add variables
  // rebuild it with build_variable_table.
  VariableTable variables;
};

}  // namespace quarn::sparql
