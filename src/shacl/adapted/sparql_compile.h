#pragma once
// SHACL-SPARQL texts of the shapes graph parsed once, while the shapes compile: the queries of
// sh:sparql constraints, of the validators of SPARQL-based constraint components and of
// SPARQL-based targets, each with the prefix declarations its node reaches. Validation runs
// the parsed queries and never parses them again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/model_paths.h"
#include "shacl/adapted/model_vocab.h"
#include "sparql/algebra/query.h"

namespace quarn::shacl::adapted {

struct EngineCompileContext;
struct EngineConstraint;

// Where the query text was found: sh:select or sh:ask. It decides how answers count, while
// the parsed query's own form decides what the evaluator returns.
enum class SparqlForm : std::uint8_t { Select, Ask };

struct CompiledSparql {
  sparql::Query query;
  std::vector<LocalTermId> messages;  // every sh:message of the node, ascending
  std::optional<LocalTermId> severity;
  LocalTermId node = NONE_ID;
  SparqlForm form = SparqlForm::Select;
};

// A SPARQL-based constraint component as it applies to one shape.
struct ComponentValidator {
  CompiledSparql validator;
  // (variable name without "?" or "$", value), in ascending order of the parameter node.
  std::vector<std::pair<std::string, LocalTermId>> parameters;
  LocalTermId component = NONE_ID;  // the subject of sh:parameter
};

// One "PREFIX p: <ns>\n" line per declaration reached from `node` over
// sh:prefixes/owl:imports*/sh:declare (every declaration of the graph when the node has no
// sh:prefixes), in walk order. A prefix label that is not a SPARQL prefix name, or a namespace
// that cannot stand between "<" and ">", is an error rather than text spliced into a query.
EngineResultOf<std::string> prefix_declarations(LocalTermId node, const ModelGraph& shapes_graph,
                                                const TermTable& terms, const EngineVocab& vocab);

// Compiles one SPARQL node (an sh:sparql value, a validator, a target). With a path, every
// "$PATH" of the text becomes the path's SPARQL form.
EngineResultOf<CompiledSparql> compile_sparql(const EngineCompileContext& context,
                                              LocalTermId node, const EnginePath* path);

// Appends one SparqlComponent constraint per SPARQL-based component that applies to the shape
// (its required parameters all have a value on the shape and a validator of the shape's kind
// exists). `path` is the shape's path: present exactly for property shapes.
EngineResultOf<void> compile_sparql_components(EngineCompileContext& context, LocalTermId shape,
                                               const EnginePath* path,
                                               std::vector<EngineConstraint>& constraints);

}  // namespace quarn::shacl::adapted
