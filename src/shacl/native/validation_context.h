#pragma once
// What one validation run hands to every routine: the two graph views, the compiled shapes,
// the vocabulary, the memo of nested conformance checks, the work budget and the cancel flag.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <new>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "shacl/common/work_budget.h"
#include "shacl/native/graph_view.h"
#include "shacl/native/validate_shapes.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {

// The outcome of one nested check, and how many levels it nested below itself, so that a
// repeat at another depth fails with TooDeep exactly where checking anew would.
struct NestedOutcome {
  bool conforms;
  std::uint32_t height;
};

// The objects of one predicate in the data graph, by subject: read in one scan once a run has
// asked for the predicate's objects of enough subjects one by one. The threads of a run share
// it: the first to want it reads it under `loading` and then sets `loaded`, after which
// `objects` is only read; the others read subject by subject until then.
struct PredicateTable {
  std::atomic<std::uint64_t> point_reads{0};  // by every thread of the run
  absl::Mutex loading;
  std::atomic<bool> loaded{false};
  // The objects of each subject, in scan order: objects[begin, begin + count) of its entry in
  // `by_subject` (one array, so that reading a table allocates nothing per subject).
  util::HashMap<TermId, std::pair<std::uint32_t, std::uint32_t>, core::TermIdHash> by_subject;
  std::vector<TermId> objects;
};

// A predicate is read whole after this many one-subject reads in a run, when it has at most
// PREDICATE_TABLE_LIMIT quads: one sequential scan instead of a seek per focus node.
inline constexpr std::uint64_t PREDICATE_TABLE_AFTER = 256;
inline constexpr std::uint64_t PREDICATE_TABLE_LIMIT = std::uint64_t{1} << 22;

// The predicate tables of a run, by predicate; a table once made stays at its address.
class PredicateTables {
 public:
  PredicateTable& of(TermId p) ABSL_LOCKS_EXCLUDED(mutex_) {
    absl::MutexLock lock(&mutex_);
    std::unique_ptr<PredicateTable>& table = tables_[p];
    if (!table) table = std::make_unique<PredicateTable>();
    return *table;
  }

 private:
  absl::Mutex mutex_;
  util::HashMap<TermId, std::unique_ptr<PredicateTable>, core::TermIdHash> tables_
      ABSL_GUARDED_BY(mutex_);
};

struct ValidationContext;

// A list of terms lent by the context for one check and handed back, kept with its room, when
// the guard goes: the checks of a run reuse a few lists instead of allocating one each.
class TermBuffer {
 public:
  explicit TermBuffer(ValidationContext& ctx);
  ~TermBuffer();
  TermBuffer(const TermBuffer&) = delete;
  TermBuffer& operator=(const TermBuffer&) = delete;

  std::vector<TermId>& operator*() { return terms_; }
  std::vector<TermId>* operator->() { return &terms_; }

 private:
  ValidationContext& ctx_;
  std::vector<TermId> terms_;
};

struct ValidationContext {
  GraphView data;
  GraphView shapes;
  const ShapesIr& ir;
  const ShaclVocab& vocab;
  WorkBudget& budget;
  PredicateTables& tables;
  std::uint64_t work_left = 0;  // taken from the budget, not yet spent
  std::uint32_t deepest = 0;  // the deepest shape check entered so far
  // Nested conformance per (shape, node), so that shapes referring to shared shapes many
  // times over (sh:and, sh:or, sh:xone, sh:node fan-out) are checked once per node.
  util::HashMap<std::pair<ShapeIndex, std::uint64_t>, NestedOutcome> nested;
  // Class membership per (node, class): the store does not change during a run, and a node
  // is often the value of many focus nodes (a producer of many products).
  util::HashMap<std::pair<std::uint64_t, std::uint64_t>, bool> instances;
  // The last terms decoded from the dictionary, by id: a value node's constraints decode it
  // one after the other.
  std::array<std::pair<TermId, std::optional<rdf::Term>>, 64> decoded{};

  // The run's table of each predicate this thread has read: `table` once it is there to use.
  struct PredicateUse {
    PredicateTable* shared = nullptr;
    PredicateTable* table = nullptr;
  };
  util::HashMap<TermId, PredicateUse, core::TermIdHash> predicates;
  util::CancelCheck cancel{nullptr};
  std::vector<std::vector<TermId>> spare_buffers;  // TermBuffer's, empty with their room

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
  // Reads the table of p, unless a thread of the run has: whether it is there to use (not
  // while another thread reads it).
  ShaclResult<bool> load_table(PredicateTable& table, TermId p);
  ShaclResult<bool> read_table(PredicateTable& table, TermId p);
};

using Results = ResultList<ValidationResult, TermId>;

// The focus nodes of a targeted shape, ascending without repeats.
ShaclResult<std::vector<TermId>> focus_nodes(ValidationContext& ctx, const Shape& shape);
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

inline TermBuffer::TermBuffer(ValidationContext& ctx) : ctx_(ctx) {
  if (!ctx.spare_buffers.empty()) {
    terms_ = std::move(ctx.spare_buffers.back());
    ctx.spare_buffers.pop_back();
  }
}

inline TermBuffer::~TermBuffer() {
  terms_.clear();
  // Kept for the next buffer; where the list cannot grow (an allocation failed, perhaps while
  // one unwinds) the buffer is freed instead, as nothing may leave a destructor.
  try {
    ctx_.spare_buffers.push_back(std::move(terms_));
  } catch (const std::bad_alloc&) {
  }
}

// Property paths: the value nodes of a path from a focus node, ascending without repeats, in
// `out` (emptied first).
ShaclResult<void> value_nodes(ValidationContext& ctx, PathIndex path, TermId focus,
                              std::vector<TermId>& out);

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
