#pragma once
// The state of one bind-join run (shared by the step kinds' files; callers use executor.h).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "engine/bindjoin/executor.h"
#include "sparql/dataset.h"
#include "sparql/eval/context.h"
#include "util/hash_tables.h"
#include "util/row_set.h"

namespace quarn::engine::bindjoin {

using Status = std::expected<void, ViewError>;
using Steps = std::vector<const PlanNode*>;
using Filters = std::vector<std::uint32_t>;

class JoinExecutor {
 public:
  JoinExecutor(const BindJoinPlan& plan, QueryView& view, const sparql::EvaluatorConfig& config,
               std::optional<std::uint64_t> budget, RowSink sink);

  Status run();
  ExecutionResult take() && { return ExecutionResult{std::move(rows_), stopped_}; }

 private:
  static constexpr std::uint64_t UNBOUND = sparql::UNBOUND;

  // Resolves the plan's constants against the store, once per run.
  Status resolve_constants();
  bool should_stop();
  // The current branch must end: the run stopped, the limit is reached, or a MINUS probe
  // has found its match.
  bool branch_done() const {
    return stopped_ || probe_matched_ || (plan_.limit && kept_ >= *plan_.limit);
  }

  Status execute_node(const Steps& remaining, const Filters& pending);
  Status emit();
  // False when the filter rejects the current bindings (or a term could not be read, which
  // makes the run give up).
  bool filter_holds(const FilterEntry& filter);
  double estimate_cost(const PlanNode& node) const;
  // The share of a step's matches expected to pass the pending filters that the step makes
  // ready: a text match keeps few values (TEXT_MATCH_SHARE), so a scan whose values it tests
  // goes before a join that would only multiply the values to test.
  double filter_share(const TripleStep& step, const Filters& pending) const;
  static constexpr double TEXT_MATCH_SHARE = 0.005;
  // Quads of the first and the largest block whose objects a text match reads, decoded
  // together ahead of it.
  static constexpr std::size_t FIRST_DECODE_BLOCK = 16;
  static constexpr std::size_t MAX_DECODE_BLOCK = 512;
  double estimate_pattern_cost(const TripleStep& step) const;

  Status execute_scan_step(const TripleStep& step, const Steps& remaining, const Filters& pending);
  Status execute_union_step(const UnionStep& step, const Steps& remaining, const Filters& pending);
  Status execute_values_step(const ValuesStep& step, const Steps& remaining,
                             const Filters& pending);
  Status execute_group_step(const GroupStep& step, const Steps& remaining,
                            const Filters& pending);

  // Property paths.
  Status execute_pattern_step(const PathStep& step, const Steps& remaining,
                              const Filters& pending);
  Status execute_path_in(const PathStep& step, store::GraphSelector graph, const Steps& remaining,
                         const Filters& pending);
  // The zero-length match alone (the store does not know the predicate).
  Status execute_bound_step(const PathStep& step, store::GraphSelector graph,
                            std::optional<core::TermId> subject, std::optional<core::TermId> object,
                            const Steps& remaining, const Filters& pending);
  std::expected<bool, ViewError> transitive_closure(core::TermId predicate, bool forwards,
                                                    PathRepeat repeat, store::GraphSelector graph,
                                                    core::TermId start,
                                                    std::optional<core::TermId> target,
                                                    std::vector<core::TermId>& out);
  // Whether a node is a subject or object of a readable quad of the graph.
  std::expected<bool, ViewError> is_graph_node(store::GraphSelector graph, core::TermId node);
  std::expected<bool, ViewError> is_named_graph(core::TermId graph);
  // Binds `variable` to `value` (or checks an existing binding) and recurses.
  Status bind_and_continue(const PatternTerm& end, core::TermId value, const Steps& remaining,
                           const Filters& pending);

  // A variable's binding or the constant's id; nothing for an unbound variable or an
  // unknown constant (`known` tells them apart).
  std::optional<core::TermId> resolve(const PatternTerm& t, bool& known) const;

  const BindJoinPlan& plan_;
  QueryView& view_;
  std::optional<std::uint64_t> budget_;
  util::CancelCheck cancel_{view_.cancel()};
  std::vector<Row> rows_;
  std::uint64_t kept_ = 0;  // rows kept in rows_ or handed to the sink
  Row scratch_;
  util::RowSet distinct_rows_{plan_.projection.size()};
  RowSink sink_;
  std::uint64_t skipped_ = 0;
  std::uint64_t produced_ = 0;
  bool stopped_ = false;
  unsigned probe_depth_ = 0;
  bool probe_matched_ = false;
  sparql::EvalContext context_;  // filters are evaluated in it, over the view
  sparql::Row filter_row_;

  std::vector<std::uint64_t> bindings_;             // per variable; UNBOUND when unbound
  std::vector<std::optional<core::TermId>> constants_;  // per constant; nothing when unknown
  std::vector<std::optional<core::TermId>> range_constants_;  // per filter with a range
  std::optional<std::vector<core::TermId>> named_graphs_;
  util::HashMap<core::TermId, bool, core::TermIdHash> named_graph_known_;
};

}  // namespace quarn::engine::bindjoin
