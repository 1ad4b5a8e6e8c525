#pragma once
// Validation by the adapted engine: focus nodes from targets, one validate_shape per
// targeted shape with an explicit frame stack, nested checks bounded by one nesting count,
// and the result records.
#include <cstdint>
#include <optional>
#include <vector>

#include "shacl/adapted/engine_error.h"
#include "shacl/common/engine_differences.h"
#include "shacl/common/result_list.h"
#include "shacl/common/validation_result.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/node_expr_terms.h"
#include "shacl/adapted/shapes.h"
#include "shacl/adapted/model_vocab.h"
#include "shacl/common/work_budget.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {

using EngineResult = ValidationResult<LocalTermId>;

// A run's results: every one counted, the first HELD_RESULTS kept whole.
using EngineResults = ResultList<EngineResult, LocalTermId>;

struct StopRule {
  bool enabled = false;
  std::uint64_t limit = 0;
  std::optional<std::vector<LocalTermId>> severities;
};

class QueryBudget;

struct EngineContext {
  StopRule stop_rule;
  const ModelGraph& data_graph;
  const EngineShapes& shapes;
  const ModelGraph& shapes_graph;
  const EngineVocab& vocab;
  // Node expressions intern the literals they make (counts, sums, function results).
  TermTable& terms;
  const NodeExprTerms& node_expr_terms;
  // The run's cancel check (its NestingState's), for work given no NestingState: SPARQL
  // queries step it once each and hand its flag to the evaluator.
  util::CancelCheck* cancel = nullptr;
  // What the run's SHACL-SPARQL queries may still spend.
  QueryBudget* queries = nullptr;
};

// The (shape, node) pairs being validated on the current nesting path.
struct InProgressSet {
  std::vector<std::uint64_t> pairs;
  util::HashSet<std::uint64_t> index;

  static std::uint64_t key(ShapeIndex shape, LocalTermId node) {
    return (std::uint64_t{shape} << 32) | node;
  }
  bool contains(ShapeIndex shape, LocalTermId node) const { return index.contains(key(shape, node)); }
  void push(ShapeIndex shape, LocalTermId node) {
    if (index.insert(key(shape, node)).second) pairs.push_back(key(shape, node));
  }
  void truncate(std::size_t mark) {
    while (pairs.size() > mark) {
      index.erase(pairs.back());
      pairs.pop_back();
    }
  }
};

// Shape checks one run may make: a fixed allowance plus a share per data triple. Nested
// checks that fan out (sh:or or sh:xone naming one shape twice at every level) would
// otherwise take exponential time.
inline constexpr std::uint64_t WORK_ALLOWANCE = 1'000'000;
inline constexpr std::uint64_t WORK_PER_TRIPLE = 20;

struct NestingState {
  InProgressSet in_progress;
  // The depth of the next shape check: 0 at the top, one more below each check under way
  // (a property shape's included, though it runs in its referrer's validate_shape call).
  std::uint64_t depth = 0;
  std::uint64_t work = 0;  // validate_shape calls so far
  std::uint64_t work_limit = WORK_ALLOWANCE;
  // On a run of several threads, the run's allowance of shape checks: a thread's work_limit
  // grows by what it takes from it.
  WorkBudget* shared_work = nullptr;
  // The run's cancel flag: stepped by every shape check, value tested and path node followed.
  // A loop that cannot fail leaves early once it has stopped; validate_shape then fails with
  // Interrupted, so nothing built from the incomplete values is kept.
  util::CancelCheck cancel;
};

// Once `cancel` is set the run stops with an Interrupted error. The shapes, and ranges of the
// focus nodes of a shape, are checked on up to `threads` threads (the calling one included)
// unless the run has a stop rule or a constraint that computes terms or runs SPARQL; the
// results are the same on any number.
EngineResultOf<EngineResults> validate_engine(const ModelGraph& data_graph,
                                              const EngineShapes& shapes,
                                              const ModelGraph& shapes_graph,
                                              TermTable& terms,
                                              const EngineVocab& vocab,
                                              const StopRule& stop_rule,
                                              util::CancelFlag* cancel = nullptr,
                                              std::size_t threads = util::usable_cpus());

// Whether a run of these shapes may check on several threads: no constraint interns terms
// (node expressions) or runs SPARQL, whose state the run shares.
bool checks_in_parallel(const EngineShapes& shapes);

// The parallel run of validate_engine: the same results, its thread count above one.
EngineResultOf<EngineResults> validate_in_parallel(const EngineContext& context,
                                                   NestingState& nesting, util::CancelFlag* cancel,
                                                   std::size_t threads);

// The results one constraint evaluation of a top-level check added (held ones, [begin, end)),
// under the key of the constraint: the place of the constraint in each frame from the
// top-level shape down. The keys of one check ascend; a check of a range of the focus nodes
// gives the same keys, so the results of the ranges merge into those of the whole.
struct ResultSegment {
  std::vector<std::uint32_t> key;
  std::size_t begin, end;
};

// `segments`, when given, receives the segments of this check's results.
EngineResultOf<void> validate_shape(const EngineContext& context, ShapeIndex shape,
                                    std::span<const LocalTermId> focus,
                                    EngineResults& results, NestingState& nesting,
                                    std::vector<ResultSegment>* segments = nullptr);

// The focus nodes of a shape's targets, ascending without repeats.
EngineResultOf<std::vector<LocalTermId>> focus_nodes(const EngineContext& context,
                                                     const EngineShape& shape,
                                                     NestingState& nesting);

// Whether `node` conforms to `shape` in a nested check: no result whose severity breaks
// conformance (sh:Violation, sh:Warning, sh:Info) — the rule of the run as a whole. The
// nested results go to `kept` when it is given.
EngineResultOf<bool> conforms_nested(const EngineContext& context, ShapeIndex shape,
                                     std::span<const LocalTermId> focus, NestingState& nesting,
                                     EngineResults* kept = nullptr);

// Whether a result's severity breaks conformance.
bool breaks_conformance(const EngineVocab& vocab, LocalTermId severity);

EngineResult new_engine_result(const EngineShape& shape, LocalTermId component, LocalTermId focus);

// The class and every class below it over rdfs:subClassOf in the data graph, each once.
std::vector<LocalTermId> subclass_closure(const ModelGraph& data, const EngineVocab& vocab,
                                          LocalTermId cls);
void engine_class_instances(const ModelGraph& data, const EngineVocab& vocab, LocalTermId cls,
                            std::vector<LocalTermId>& out);

// The results one constraint adds for every focus row of the frame.
EngineResultOf<void> evaluate_constraint(const EngineContext& context, const EngineShape& shape,
                                         const EngineConstraint& constraint, const ValueSet& values,
                                         EngineResults& results, NestingState& nesting);

}  // namespace quarn::shacl::adapted
