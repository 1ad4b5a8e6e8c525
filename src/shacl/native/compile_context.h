#pragma once
// The shape compiler's working state, shared by shape discovery, constraint compilation and
// path compilation while one compile_shapes call runs, and the readers of parameter values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shacl/native/graph_view.h"
#include "shacl/native/shapes_ir.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {

// A compiled path node and how many levels it nests below itself, so that a node met again at
// another depth is refused exactly when compiling it anew there would be.
struct CompiledPathNode {
  PathIndex index;
  std::uint32_t height;
};

// One rdf:reifies triple of the shapes graph, with the ids of its triple term's parts.
struct Reification {
  TermId reifier;
  TermId subject;
  std::optional<TermId> predicate;
  std::optional<TermId> object;
};

using TermSet = util::HashSet<TermId, core::TermIdHash>;

struct CompileContext {
  GraphView shapes;
  const ShaclVocab& vocab;
  std::vector<Shape> shape_list;
  std::vector<ShapePath> path_list;
  TermMap shape_index;
  // Every path node compiled so far: a path written once and referred to many times is
  // compiled once.
  util::HashMap<TermId, CompiledPathNode, core::TermIdHash> compiled_paths;
  std::uint32_t nesting = 0;  // parse_shape calls under way
  // The reifications whose triple term has a known subject and predicate, read at the first
  // shape that asks.
  std::optional<std::vector<Reification>> reifications;
  // Predicates already checked (SHACL ones against NATIVE_SHAPE_PREDICATES, others against
  // component_parameters): whether a shape may use them.
  util::HashMap<TermId, bool, core::TermIdHash> checked_predicates;
  // The parameters of the constraint components the shapes graph declares, read at the first
  // predicate outside the SHACL namespace.
  std::optional<TermSet> component_parameters;
};

ShaclResult<ShapeIndex> parse_shape(CompileContext& ctx, TermId node);
ShaclResult<std::vector<Constraint>> parse_constraint(CompileContext& ctx, TermId node);
ShaclResult<PathIndex> parse_path(CompileContext& ctx, TermId term, std::uint32_t depth);

// Readers of parameter values. A term without a dictionary entry reads as none; a failure of
// the store is an error (never taken for an absent value, so no constraint silently vanishes).
// A literal whose lexical form is exactly "true", whatever its datatype or language tag.
ShaclResult<bool> is_true_literal(const store::Storage& storage, TermId id);
// A literal whose lexical form is an optional "+" and ASCII digits fitting 64 bits unsigned.
ShaclResult<std::optional<std::uint64_t>> integer_value(const store::Storage& storage, TermId id);
// The text of an IRI or the lexical form of a literal.
ShaclResult<std::optional<std::string>> term_text(const store::Storage& storage, TermId id);
// The refusal of what this engine cannot run: "<what> is not implemented by the incremental
// evaluator; ...", naming the other engine.
ShaclError not_implemented(const std::string& what);
// The term of an id, or none without a dictionary entry.
ShaclResult<std::optional<rdf::Term>> decode_term(const store::Storage& storage, TermId id);

}  // namespace quarn::shacl::native
