/*
 * Runs the adapted engine on one thread or hands over to the parallel run. For each targeted
 * shape, focus_nodes turns the targets into one sorted list and validate_shape checks that list in
 * a single call; nodes that name their shape in the data follow, one call each. Property shapes
 * are worked off on a frame stack inside the call, while other shape-valued constraints come back
 * through validate_shape or conforms_nested with a result list of their own. These calls share one
 * NestingState, whose depth and in-progress pairs must be left as they were found.
 */
#include "shacl/adapted/validate.h"

#include <algorithm>

#include "shacl/adapted/sparql_constraints.h"
#include "shacl/adapted/sparql_exec.h"
#include "util/hash_tables.h"

namespace quarn::shacl::adapted {
namespace {

// The text spells the limit out (ADAPTED_ENGINE.nesting_says_recursion_limit).
static_assert(SHAPE_NESTING_LIMIT == 48 && ADAPTED_ENGINE.nesting_says_recursion_limit);
constexpr const char* NESTING_MESSAGE =
    "shapes nested more than 48 deep; a recursive shape nests one level per shape-valued "
    "constraint, not per link of data";

// Takes more shape checks from the run's shared allowance; false when it has none left.
bool take_shared_work(NestingState& nesting) {
  // The caller has already counted the present check in `work`, so a share that comes back empty
  // leaves `work` above the limit and the answer is false.
  if (!nesting.shared_work) return false;
  nesting.work_limit += nesting.shared_work->take(WORK_SHARE);
  return nesting.work <= nesting.work_limit;
}

// Without a severity list each severity counts; with an empty list none does.
bool stop_counts(const StopRule& rule, LocalTermId severity) {
  return !rule.severities || std::find(rule.severities->begin(), rule.severities->end(),
                                       severity) != rule.severities->end();
}

// Looks only at the list it is given, so a nested check with its own list is stopped by its own
// results and not by those of the run.
bool stop_test(const StopRule& rule, const EngineResults& results) {
  if (!rule.enabled) return false;
  return results.count_if([&](LocalTermId severity) { return stop_counts(rule, severity); }) >=
         rule.limit;
}

EngineError too_deep() { return EngineError{EngineError::Kind::RecursionLimit, NESTING_MESSAGE}; }

// One shape under way in a validate_shape call. `next` is the constraint to evaluate next, and
// `mark` the number of in-progress pairs before this frame added its own, to which the set is cut
// back when the frame closes.
struct ShapeFrame {
  ValueSet values;
  std::size_t next = 0;
  std::size_t mark = 0;
  ShapeIndex shape = 0;
  // How deep the frame's shape check nests: its validate_shape call's depth, and one more for
  // each property shape between the call's shape and this one, as for any shape-valued
  // constraint.
  std::uint64_t depth = 0;
};

// Pushes a frame for the shape, or nothing when no node is left to check, which the caller sees as
// a shape without results. Pushing may move the frames, so references into `frames` must not be
// used afterwards.
void open_shape_frame(const EngineContext& context, ShapeIndex index, std::uint64_t depth,
                      std::span<const LocalTermId> focus, InProgressSet& in_progress,
                      util::CancelCheck& cancel, std::vector<ShapeFrame>& frames) {
  const EngineShape& shape = context.shapes.shapes[index];
  if (focus.empty() || shape.deactivated) return;
  std::vector<LocalTermId> kept;
  kept.reserve(focus.size());
  for (LocalTermId node : focus) {
    // A node already being checked against this shape further up is dropped, which ends recursion
    // over cyclic data: the inner check adds no result for it and the outer one decides.
    if (!in_progress.contains(index, node)) kept.push_back(node);
  }
  if (kept.empty()) return;
  ShapeFrame frame;
  frame.values = shape.path ? eval_path_batch(*shape.path, kept, context.data_graph, &cancel)
                            : identity_value_set(kept);
  // Taken before the pushes below, so that truncating to it removes exactly this frame's pairs.
  frame.mark = in_progress.pairs.size();
  frame.shape = index;
  frame.depth = depth;
  for (LocalTermId node : kept) in_progress.push(index, node);
  frames.push_back(std::move(frame));
}

// The focus nodes of one target, appended to `out`.
EngineResultOf<void> target_nodes(const EngineContext& context, const EngineTarget& target,
                                  std::vector<LocalTermId>& out, NestingState& nesting) {
  const ModelGraph& data = context.data_graph;
  switch (target.kind) {
    case EngineTarget::Kind::TargetNode: out.push_back(target.value); return {};
    case EngineTarget::Kind::TargetClass:
    case EngineTarget::Kind::ImplicitClass:
      engine_class_instances(data, context.vocab, target.value, out);
      return {};
    case EngineTarget::Kind::TargetSubjectsOf:
      // Triples found by predicate come rotated as (p, o, s), so `t.o` holds the subject here and
      // `t.p`, in the next case, the object.
      for (const TripleIds& t : data.with_predicate(target.value)) out.push_back(t.o);
      return {};
    case EngineTarget::Kind::TargetObjectsOf:
      for (const TripleIds& t : data.with_predicate(target.value)) out.push_back(t.p);
      return {};
    case EngineTarget::Kind::TargetWhere: {
      auto shape = context.shapes.shape_of(target.value);
      if (!shape) return {};
      std::vector<LocalTermId> candidates;
      for (const TripleIds& t : data.spo()) {
        candidates.push_back(t.s);
        candidates.push_back(t.o);
      }
      // A node can occur in many triples; without repeats it costs one shape check from the
      // allowance instead of one per occurrence.
      if (!sort_unique(candidates, nesting.cancel)) {
        return std::unexpected(EngineError::interrupted());
      }
      for (LocalTermId candidate : candidates) {
        EngineResults nested;
        LocalTermId one[1] = {candidate};
        if (auto checked = validate_shape(context, *shape, one, nested, nesting); !checked) {
          return checked;
        }
        // Stricter than conforms_nested: a result of any severity keeps the candidate out.
        if (nested.empty()) out.push_back(candidate);
      }
      return {};
    }
    case EngineTarget::Kind::SparqlTarget: return sparql_target_nodes(context, *target.sparql, out);
  }
  return {};
}

}  // namespace

EngineResultOf<std::vector<LocalTermId>> focus_nodes(const EngineContext& context,
                                                     const EngineShape& shape,
                                                     NestingState& nesting) {
  std::vector<LocalTermId> focus;
  for (const EngineTarget& target : shape.targets) {
    if (auto added = target_nodes(context, target, focus, nesting); !added) {
      return std::unexpected(added.error());
    }
  }
  // Targets may overlap, and a node may be an instance of several classes, so repeats are removed
  // once over all targets.
  if (!sort_unique(focus, nesting.cancel)) return std::unexpected(EngineError::interrupted());
  return focus;
}

bool breaks_conformance(const EngineVocab& vocab, LocalTermId severity) {
  static_assert(ADAPTED_ENGINE.conformance == EngineDifferences::Conformance::ViolationWarningInfo);
  return severity == vocab.Violation || severity == vocab.Warning || severity == vocab.Info;
}

EngineResult new_engine_result(const EngineShape& shape, LocalTermId component, LocalTermId focus) {
  EngineResult result;
  result.result_messages = shape.messages;
  result.result_path = shape.path_node;
  result.source_shape = shape.node;
  result.focus_node = focus;
  result.source_constraint_component = component;
  result.result_severity = shape.severity;
  return result;
}

// The vector is both the result and the queue, walked by index because it grows during the loop.
// `seen` ends cycles: with B below A, C below B and A below C, starting at A gives A, B, C, and
// the second A is refused.
std::vector<LocalTermId> subclass_closure(const ModelGraph& data, const EngineVocab& vocab,
                                          LocalTermId cls) {
  std::vector<LocalTermId> closure{cls};
  util::HashSet<LocalTermId> seen{cls};
  for (std::size_t i = 0; i < closure.size(); ++i) {
    for (const TripleIds& t : data.with_predicate_object(vocab.subClassOf, closure[i])) {
      if (seen.insert(t.o).second) closure.push_back(t.o);
    }
  }
  return closure;
}

// A node typed with two classes of the closure can be appended twice; focus_nodes removes such
// repeats, other callers must allow for them.
void engine_class_instances(const ModelGraph& data, const EngineVocab& vocab, LocalTermId cls,
                            std::vector<LocalTermId>& out) {
  for (LocalTermId k : subclass_closure(data, vocab, cls)) data.subjects(vocab.type, k, out);
}

// Evaluates the constraints depth first: a property constraint opens a frame that is finished
// before its parent's next constraint. On an error, results added so far stay in `results`.
EngineResultOf<void> validate_shape(const EngineContext& context, ShapeIndex shape_index,
                                    std::span<const LocalTermId> focus,
                                    EngineResults& results, NestingState& nesting,
                                    std::vector<ResultSegment>* segments) {
  const std::uint64_t depth = nesting.depth;
  if (depth > SHAPE_NESTING_LIMIT) return std::unexpected(too_deep());
  if (nesting.cancel.stop_step()) return std::unexpected(EngineError::interrupted());
  // On a parallel run a worker starts with a limit of 0, so its first check already draws a share.
  // The message then names the run's total, not the thread's part.
  if (++nesting.work > nesting.work_limit && !take_shared_work(nesting)) {
    std::uint64_t limit = nesting.shared_work ? nesting.shared_work->total() : nesting.work_limit;
    return std::unexpected(EngineError::limit("the validation made more than " +
                                              std::to_string(limit) +
                                              " shape checks; nested shapes fan out too widely"));
  }
  std::vector<ShapeFrame> frames;
  open_shape_frame(context, shape_index, depth, focus, nesting.in_progress, nesting.cancel,
                   frames);
  EngineResultOf<void> outcome;
  while (!frames.empty()) {
    // Comes before the frame is used, since a cancelled path evaluation may have left its values
    // incomplete.
    if (nesting.cancel.stopped()) {
      outcome = std::unexpected(EngineError::interrupted());
      break;
    }
    ShapeFrame& frame = frames.back();
    const EngineShape& shape = context.shapes.shapes[frame.shape];
    if (stop_test(context.stop_rule, results) || frame.next >= shape.constraints.size()) {
      // Once the frame's pairs are gone, a sibling constraint may check the same nodes against the
      // same shape again.
      nesting.in_progress.truncate(frame.mark);
      frames.pop_back();
      continue;
    }
    std::size_t i = frame.next++;
    const EngineConstraint& constraint = shape.constraints[i];
    if (constraint.kind == ConstraintKind::Property) {
      // Without values the property shape has nothing to check, so a recursive shape ends here
      // where the data ends, before the depth test.
      if (frame.values.values.empty()) continue;
      std::uint64_t property_depth = frame.depth + 1;
      if (property_depth > SHAPE_NESTING_LIMIT) {
        outcome = std::unexpected(too_deep());
        break;
      }
      // The values of all focus nodes, in one list, become the focus of the property shape.
      // `frame` may dangle after the call below, hence the `continue`.
      std::vector<LocalTermId> values(frame.values.values.begin(), frame.values.values.end());
      open_shape_frame(context, constraint.shape, property_depth, values, nesting.in_progress,
                       nesting.cancel, frames);
      continue;
    }
    // Annotations run parallel to the constraints, so index `i` must be valid in both.
    const EngineConstraintAnnotation& annotation = shape.annotations[i];
    EngineResults::Scope annotated(results, {annotation.messages, annotation.severity});
    // The checks a constraint starts nest one level below its frame.
    nesting.depth = frame.depth + 1;
    // Only held results have positions; those merely counted lengthen nothing here and get no
    // segment.
    std::size_t begin = results.held().size();
    outcome = evaluate_constraint(context, shape, constraint, frame.values, results, nesting);
    if (!outcome) break;
    if (segments && results.held().size() > begin) {
      std::vector<std::uint32_t> key;
      key.reserve(frames.size());
      // `next` has already moved past the constraint under way, hence the minus one. For the first
      // constraint of a property shape that is the third constraint of the top shape, the frames
      // have `next` 3 and 1 and the key is {2, 0}.
      for (const ShapeFrame& f : frames) key.push_back(static_cast<std::uint32_t>(f.next - 1));
      segments->push_back({std::move(key), begin, results.held().size()});
    }
  }
  // Frames remain only after an error; their pairs are removed so that the set matches its state
  // on entry.
  while (!frames.empty()) {
    nesting.in_progress.truncate(frames.back().mark);
    frames.pop_back();
  }
  // Constraints were evaluated with a deeper value; the caller's next check must start from its
  // own depth again.
  nesting.depth = depth;
  return outcome;
}

EngineResultOf<bool> conforms_nested(const EngineContext& context, ShapeIndex shape,
                                     std::span<const LocalTermId> focus, NestingState& nesting,
                                     EngineResults* kept) {
  EngineResults nested;
  if (auto checked = validate_shape(context, shape, focus, nested, nesting); !checked) {
    return std::unexpected(checked.error());
  }
  // Results of other severities do not spoil conformance, so `kept` can be filled although the
  // answer is true.
  bool conforms = nested.count_if([&](LocalTermId severity) {
                    return breaks_conformance(context.vocab, severity);
                  }) == 0;
  if (kept) *kept = std::move(nested);
  return conforms;
}

EngineResultOf<EngineResults> validate_engine(const ModelGraph& data_graph,
                                              const EngineShapes& shapes,
                                              const ModelGraph& shapes_graph,
                                              TermTable& terms,
                                              const EngineVocab& vocab,
                                              const StopRule& stop_rule,
                                              util::CancelFlag* cancel, std::size_t threads) {
  auto node_expr_terms = NodeExprTerms::intern(terms);
  if (!node_expr_terms) return std::unexpected(node_expr_terms.error());
  NestingState nesting;
  nesting.cancel = util::CancelCheck(cancel);
  QueryBudget queries = QueryBudget::for_data(data_graph.size());
  EngineContext context{stop_rule, data_graph,       shapes,           shapes_graph,
                        vocab,     terms,            *node_expr_terms, &nesting.cancel,
                        &queries};
  // For example, 500 triples allow 1,000,000 + 20 * 500 = 1,010,000 shape checks.
  nesting.work_limit = WORK_ALLOWANCE + WORK_PER_TRIPLE * data_graph.size();
  // A stop rule needs the results in order as they arise, so such a run stays on one thread.
  if (threads > 1 && !stop_rule.enabled && checks_in_parallel(shapes)) {
    return validate_in_parallel(context, nesting, cancel, threads);
  }
  EngineResults results;
  for (ShapeIndex index : shapes.targeted) {
    if (stop_test(stop_rule, results)) break;
    auto focus = focus_nodes(context, shapes.shapes[index], nesting);
    if (!focus) return std::unexpected(focus.error());
    if (auto checked = validate_shape(context, index, *focus, results, nesting); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // In these rotated triples `t.p` is the shape named and `t.o` the data node naming it; names
  // that match no shape are passed over.
  for (const TripleIds& t : data_graph.with_predicate(vocab.shape)) {
    if (stop_test(stop_rule, results)) break;
    auto shape = shapes.shape_of(t.p);
    if (!shape) continue;
    LocalTermId one[1] = {t.o};
    if (auto checked = validate_shape(context, *shape, one, results, nesting); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (stop_rule.enabled) {
    // The results up to the one that reached the limit; a limit reached only among the results
    // counted but not held keeps them all.
    std::uint64_t count = 0;
    // The stop test runs between constraints, so one constraint can overshoot the limit. With
    // limit 2 and only violations counted, violation, info, violation, violation is cut after the
    // third: the info stays but does not count.
    const auto& held = results.held();
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (stop_counts(stop_rule, held[i].result_severity) && ++count >= stop_rule.limit) {
        results.truncate(i + 1);
        break;
      }
    }
  }
  return results;
}

}  // namespace quarn::shacl::adapted
