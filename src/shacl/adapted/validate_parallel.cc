// The adapted engine's run on several threads. The focus nodes of every targeted shape are
// found first, on the calling thread; then each shape is checked as one task, or as ranges of
// its focus nodes where that gives the same results, and the data nodes that name their shape
// (sh:shape) in ranges after them; too few nodes for two threads are checked on the calling
// one alone. The results of the ranges of one shape are merged by the keys of their
// constraint evaluations (ResultSegment), those of the shapes in their order.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>

#include "shacl/adapted/validate.h"
#include "shacl/common/focus_ranges.h"
#include "shacl/common/ordered_results.h"
#include "util/error.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {
namespace {

// Constraints that intern the terms they compute or run SPARQL queries: the term table and the
// query budget are the run's, and a run with any of them checks on one thread.
bool shares_run_state(ConstraintKind kind) {
  switch (kind) {
    case ConstraintKind::Sparql:
    case ConstraintKind::SparqlComponent:
    case ConstraintKind::Expression:
    case ConstraintKind::NodeByExpression: return true;
    default: return false;
  }
}

// The shapes a constraint checks nodes against.
template <class F>
void for_each_shape_ref(const EngineConstraint& c, F f) {
  switch (c.kind) {
    case ConstraintKind::Not:
    case ConstraintKind::Node:
    case ConstraintKind::Property:
    case ConstraintKind::ReifierShape:
    case ConstraintKind::MemberShape: f(c.shape); return;
    case ConstraintKind::QualifiedValueShape:
      f(c.shape);
      for (ShapeIndex s : c.shapes) f(s);
      return;
    case ConstraintKind::And:
    case ConstraintKind::Or:
    case ConstraintKind::Xone:
      for (ShapeIndex s : c.shapes) f(s);
      return;
    default: return;
  }
}

// Whether the focus nodes of `root` may be checked in ranges: no shape it reaches compares
// focus nodes with one another (sh:uniqueValuesFor), and none reaches a shape on the way to
// it, so that no check skips a (shape, node) pair being checked further up (InProgressSet),
// which a range would not know of.
bool splits(const EngineShapes& shapes, ShapeIndex root) {
  enum Mark : std::uint8_t { Unseen, OnPath, Done };
  std::vector<Mark> marks(shapes.shapes.size(), Unseen);
  struct Step {
    ShapeIndex shape;
    std::vector<ShapeIndex> refs;
    std::size_t next = 0;
  };
  auto enter = [&](ShapeIndex s) {
    Step step{s, {}};
    for (const EngineConstraint& c : shapes.shapes[s].constraints) {
      if (c.kind == ConstraintKind::UniqueValuesFor) return std::optional<Step>();
      for_each_shape_ref(c, [&](ShapeIndex r) { step.refs.push_back(r); });
    }
    marks[s] = OnPath;
    return std::optional<Step>(std::move(step));
  };
  std::vector<Step> path;
  auto first = enter(root);
  if (!first) return false;
  path.push_back(std::move(*first));
  while (!path.empty()) {
    Step& top = path.back();
    if (top.next == top.refs.size()) {
      marks[top.shape] = Done;
      path.pop_back();
      continue;
    }
    ShapeIndex r = top.refs[top.next++];
    if (marks[r] == OnPath) return false;
    if (marks[r] == Done) continue;
    auto step = enter(r);
    if (!step) return false;
    path.push_back(std::move(*step));
  }
  return true;
}

// One range of a group: its results and, for a targeted shape, their segments.
struct RangeRun {
  std::size_t begin, end;
  EngineResults results;
  std::vector<ResultSegment> segments;
  std::optional<EngineError> error;
};

// A targeted shape with its focus nodes, or the data nodes that name their shape.
struct Group {
  std::size_t index = 0;  // in the run's order
  std::optional<ShapeIndex> shape;  // none: the sh:shape pairs
  std::vector<LocalTermId> focus;
  std::vector<RangeRun> ranges;
  std::atomic<std::size_t> unfinished{0};
};

// The results of a targeted shape's ranges in the order of one check of all its focus nodes:
// segments by key, a key's segments in the order of the ranges.
EngineResults merge_ranges(Group& group, std::size_t hold) {
  if (group.ranges.size() == 1) return std::move(group.ranges[0].results);
  struct Piece {
    const ResultSegment* segment;
    std::size_t range;
  };
  std::vector<Piece> pieces;
  for (std::size_t r = 0; r < group.ranges.size(); ++r) {
    std::size_t covered = 0;
    for (const ResultSegment& segment : group.ranges[r].segments) {
      pieces.push_back({&segment, r});
      covered += segment.end - segment.begin;
    }
    if (covered != group.ranges[r].results.held().size()) {
      util::invariant_failure("a range's results are not all in its segments");
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.segment->key < b.segment->key;
  });
  EngineResults merged(hold);
  for (const Piece& piece : pieces) {
    std::vector<EngineResult>& held = group.ranges[piece.range].results.held_for_merge();
    for (std::size_t i = piece.segment->begin; i < piece.segment->end; ++i) {
      merged.push_back(std::move(held[i]));
    }
  }
  for (const RangeRun& range : group.ranges) merged.count_unheld(range.results);
  return merged;
}

// A thread's own nesting state and context.
struct Worker {
  explicit Worker(const EngineContext& run) : context(run) {}
  NestingState nesting;
  EngineContext context;
};

}  // namespace

bool checks_in_parallel(const EngineShapes& shapes) {
  for (const EngineShape& shape : shapes.shapes) {
    for (const EngineConstraint& c : shape.constraints) {
      if (shares_run_state(c.kind)) return false;
    }
  }
  return true;
}

EngineResultOf<EngineResults> validate_in_parallel(const EngineContext& context,
                                                   NestingState& nesting, util::CancelFlag* cancel,
                                                   std::size_t threads) {
  const EngineShapes& shapes = context.shapes;
  WorkBudget work(nesting.work_limit - nesting.work);
  nesting.work_limit = nesting.work;
  nesting.shared_work = &work;

  // The groups in the order of one thread's run, up to the first shape whose targets fail.
  std::vector<std::unique_ptr<Group>> groups;
  std::optional<EngineError> failed_after;
  for (ShapeIndex index : shapes.targeted) {
    auto focus = focus_nodes(context, shapes.shapes[index], nesting);
    if (!focus) {
      failed_after = focus.error();
      break;
    }
    auto group = std::make_unique<Group>();
    group->shape = index;
    group->focus = std::move(*focus);
    groups.push_back(std::move(group));
  }
  if (!failed_after) {
    // The shape node, then the data node, of each sh:shape triple.
    auto group = std::make_unique<Group>();
    for (const TripleIds& t : context.data_graph.with_predicate(context.vocab.shape)) {
      if (!shapes.shape_of(t.p)) continue;
      group->focus.push_back(t.p);
      group->focus.push_back(t.o);
    }
    groups.push_back(std::move(group));
  }

  // The ranges are cut for every thread; the calling thread checks alone first, and threads
  // start by the time that takes.
  struct Task {
    Group* group;
    std::size_t range;
  };
  std::vector<Task> tasks;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Group* group = groups[g].get();
    group->index = g;
    std::size_t total = group->shape ? group->focus.size() : group->focus.size() / 2;
    std::size_t size = group->shape && !splits(shapes, *group->shape)
                           ? std::max<std::size_t>(total, 1)
                           : focus_range_size(total, threads);
    for (std::size_t at = 0; at < total || (at == 0 && total == 0); at += size) {
      group->ranges.push_back({at, std::min(total, at + size), {}, {}, {}});
      tasks.push_back({group, group->ranges.size() - 1});
      if (total == 0) break;
    }
    group->unfinished.store(group->ranges.size(), std::memory_order_relaxed);
  }

  std::vector<std::unique_ptr<Worker>> workers(threads);
  OrderedResults<EngineResults> ordered(groups.size());
  bool whole = util::run_parallel_tasks(
      tasks.size(), threads, cancel, [&](std::size_t t, util::TaskSlot slot) {
        std::unique_ptr<Worker>& worker = workers[slot.worker];
        if (!worker) {
          worker = std::make_unique<Worker>(context);
          worker->nesting.work_limit = 0;
          worker->nesting.shared_work = &work;
          worker->context.cancel = &worker->nesting.cancel;
        }
        worker->nesting.cancel = util::CancelCheck(slot.cancel);
        Group& group = *tasks[t].group;
        RangeRun& range = group.ranges[tasks[t].range];
        range.results = EngineResults(ordered.hold_limit());
        EngineResultOf<void> checked;
        if (group.shape) {
          std::span<const LocalTermId> focus(group.focus);
          checked = validate_shape(worker->context, *group.shape,
                                   focus.subspan(range.begin, range.end - range.begin),
                                   range.results, worker->nesting, &range.segments);
        } else {
          for (std::size_t i = range.begin; i < range.end && checked; ++i) {
            LocalTermId one[1] = {group.focus[2 * i + 1]};
            checked = validate_shape(worker->context, *shapes.shape_of(group.focus[2 * i]), one,
                                     range.results, worker->nesting);
          }
        }
        if (!checked) {
          range.error = std::move(checked.error());
          return false;
        }
        if (group.unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          EngineResults merged;
          if (group.shape) {
            merged = merge_ranges(group, ordered.hold_limit());
          } else {
            for (RangeRun& r : group.ranges) merged.append(std::move(r.results));
          }
          group.ranges.clear();
          ordered.finish(group.index, std::move(merged));
        }
        return true;
      },
      CHECK_WORK_PER_THREAD);
  if (!whole) return std::unexpected(EngineError::interrupted());
  for (const Task& task : tasks) {
    if (task.group->ranges.empty()) continue;  // finished and merged
    if (auto& error = task.group->ranges[task.range].error) return std::unexpected(*error);
  }
  if (failed_after) return std::unexpected(*failed_after);
  return std::move(ordered).take();
}

}  // namespace quarn::shacl::adapted
