#pragma once
// The seams where extension functions and the GeoSPARQL topology rewrite plug into query
// evaluation. Until those libraries exist, the configuration registers no function and the
// rewrite returns the query unchanged.
#include "sparql/algebra/query.h"
#include "sparql/eval/config.h"

namespace quarn::engine {

// A fresh evaluator configuration with every extension function registered.
sparql::EvaluatorConfig new_evaluator();

// The query with topological-relation triple patterns replaced by filters over geometries.
sparql::Query rewrite_topology(sparql::Query query);

}  // namespace quarn::engine
