#pragma once
// SHACL-SPARQL at validation time: sh:sparql constraints, SPARQL-based constraint components
// and SPARQL-based targets run their compiled queries with pre-bound variables, and their
// solutions become results or focus nodes.
#include <vector>

#include "shacl/adapted/validate.h"

namespace quarn::shacl::adapted {

// sh:sparql: the query once per focus node with $this, $currentShape and $shapesGraph
// pre-bound; one result per solution (sh:select), or one when an sh:ask query answers false.
EngineResultOf<void> evaluate_sparql_constraint(const EngineContext& context,
                                                const EngineShape& shape,
                                                const EngineConstraint& constraint,
                                                const ValueSet& values,
                                                EngineResults& results);

// A SPARQL-based component: a SELECT validator once per focus node with $this,
// $currentShape, $shapesGraph and the parameters pre-bound, one result per solution; an ASK
// validator once per value node with $value pre-bound too, one result when it answers false.
EngineResultOf<void> evaluate_sparql_component(const EngineContext& context,
                                               const EngineShape& shape,
                                               const EngineConstraint& constraint,
                                               const ValueSet& values,
                                               EngineResults& results);

// The focus nodes of a SPARQL-based target, appended to `out`: per solution the node bound
// to ?this; a solution without ?this gives the node of its variable with the lowest name
// (byte order), so a run gives the same focus nodes every time. Nodes the data graph and
// the shapes graph do not hold are skipped.
EngineResultOf<void> sparql_target_nodes(const EngineContext& context,
                                         const CompiledSparql& target,
                                         std::vector<LocalTermId>& out);

}  // namespace quarn::shacl::adapted
