#pragma once
// What one validation run hands to every routine: the two graph views, the compiled shapes,
// the vocabulary, the memo of nested conformance checks, the work budget and the cancel flag.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "shacl/native/graph_view.h"
#include "shacl/native/validate_shapes.h"

namespace quarn::shacl::native {

// The outcome of one nested check, and how many levels it nested below itself, so that a
// repeat at another depth fails with TooDeep exactly where checking anew would.
struct NestedOutcome {
  bool conforms;
  std::uint32_t height;
};

// The objects of one predicate in the data graph, by subject: read in one scan once a run has
// asked for the predicate's objects of enough subjects one by one.
struct PredicateTable {
  std::uint64_t point_reads = 0;
  bool loaded = false;
  absl::flat_hash_map<TermId, std::vector<TermId>, core::TermIdHash> objects;
};

// A predicate is read whole after this many one-subject reads in a run, when it has at most
// PREDICATE_TABLE_LIMIT quads: one sequential scan instead of a seek per focus node.
inline constexpr std::uint64_t PREDICATE_TABLE_AFTER = 256;
inline constexpr std::uint64_t PREDICATE_TABLE_LIMIT = std::uint64_t{1} << 22;

struct ValidationContext {
  GraphView data;
  GraphView shapes;
  const ShapesIr& ir;
  const ShaclVocab& vocab;
  std::uint64_t work_left;
  std::uint32_t deepest = 0;  // the deepest shape check entered so far
  // Nested conformance per (shape, node), so that shapes referring to shared shapes many
  // times over (sh:and, sh:or, sh:xone, sh:node fan-out) are checked once per node.
  absl::flat_hash_map<std::pair<ShapeIndex, std::uint64_t>, NestedOutcome> nested;
  // Class membership per (node, class): the store does not change during a run, and a node
  // is often the value of many focus nodes (a producer of many products).
  absl::flat_hash_map<std::pair<std::uint64_t, std::uint64_t>, bool> instances;
  // The last terms decoded from the dictionary, by id: a value node's constraints decode it
  // one after the other.
  std::array<std::pair<TermId, std::optional<rdf::Term>>, 64> decoded{};

  absl::flat_hash_map<TermId, PredicateTable, core::TermIdHash> predicate_tables;
  util::CancelCheck cancel{nullptr};

  const store::Storage& storage() const { return *data.storage; }
  // Spends n units of the work budget; a step of the cancel check as well.
  ShaclResult<void> spend(std::uint64_t n = 1);
  // A step of work the budget does not count (one value of a long value list): fails once the
  // run is cancelled.
  ShaclResult<void> step() {
    if (cancel.step()) [[unlikely]] return std::unexpected(ShaclError::interrupted());
    return {};
  }

  // The term of an id, or none without a dictionary entry.
  ShaclResult<std::optional<rdf::Term>> decode(TermId id);
  // Appends the objects of (s, p) in the data graph (in no particular order).
  ShaclResult<void> objects_along(TermId s, TermId p, std::vector<TermId>& out);
};

using Results = ResultList<ValidationResult, TermId>;

ShaclResult<void> check_shape(ValidationContext& ctx, ShapeIndex shape, TermId focus,
                              std::uint32_t depth, Results& results);
// Whether x conforms to the shape, checked one level below `depth`.
ShaclResult<bool> conforms_to(ValidationContext& ctx, ShapeIndex shape, TermId x,
                              std::uint32_t depth);
// Whether x conforms to the shape, checked at `check_depth` (0 for a top-level check).
ShaclResult<bool> conforms_at(ValidationContext& ctx, ShapeIndex shape, TermId x,
                              std::uint32_t check_depth);
ShaclResult<void> check_constraint(ValidationContext& ctx, const Shape& shape,
                                   const Constraint& constraint, TermId focus,
                                   const std::vector<TermId>& values, std::uint32_t depth,
                                   Results& results);
ValidationResult new_result(const Shape& shape, TermId focus, std::optional<TermId> value,
                            TermId component);

// Property paths: the value nodes of a path from a focus node, ascending without repeats.
ShaclResult<std::vector<TermId>> value_nodes(ValidationContext& ctx, PathIndex path, TermId focus);

// The components evaluated in their own files.
ShaclResult<void> check_term_constraint(ValidationContext& ctx, const Shape& shape,
                                        const Constraint& c, TermId focus,
                                        const std::vector<TermId>& values, Results& results);
ShaclResult<void> check_comparison(ValidationContext& ctx, const Shape& shape, const Constraint& c,
                                   TermId focus, const std::vector<TermId>& values,
                                   Results& results);
ShaclResult<void> check_shape_based(ValidationContext& ctx, const Shape& shape,
                                    const Constraint& c, TermId focus,
                                    const std::vector<TermId>& values, std::uint32_t depth,
                                    Results& results);
bool is_term_constraint(ConstraintKind kind);
bool is_comparison(ConstraintKind kind);

// Class membership through rdf:type and rdfs:subClassOf.
ShaclResult<bool> is_instance_of(ValidationContext& ctx, TermId node, TermId cls);

}  // namespace quarn::shacl::native
