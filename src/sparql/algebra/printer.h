#pragma once
// A compact S-expression form of the algebra, for tests and messages, e.g.
//   (project (?s) (filter (> ?o 5) (bgp (triple ?s <http://e/p> ?o))))
// Terms are written in N-Triples form, variables as ?name, blank nodes as _:label.
#include <string>

#include "sparql/algebra/expression.h"
#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/query.h"
#include "sparql/algebra/update.h"

namespace quarn::sparql {

std::string to_sse(const Expression& expression);
std::string to_sse(const GraphPattern& pattern);
std::string to_sse(const PathExpression& path);
std::string to_sse(const TermPattern& term);
// The query form with its dataset, template or targets around the pattern.
std::string to_sse(const Query& query);
std::string to_sse(const Update& update);

}  // namespace quarn::sparql
