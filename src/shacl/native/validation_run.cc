// The validation driver: the focus nodes of the targeted shapes in order of their node, then
// the check of each focus node, the sh:uniqueValuesFor pass of each shape and the sh:shape pass,
// on the run's threads, and the results put together in the order one thread finds them in.
#include <algorithm>
#include <memory>
#include <span>

#include "shacl/common/focus_ranges.h"
#include "shacl/common/ordered_results.h"
#include "shacl/native/unique_keys.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::native {
namespace {

// One part of a run, in the order one thread would do them: a range of a targeted shape's
// focus nodes, the shape's sh:uniqueValuesFor checks after its last range, and ranges of the
// data nodes that name their shape (sh:shape) last.
struct Part {
  enum class Kind { Nodes, UniqueValues, Named };
  Kind kind;
  ShapeIndex shape;  // of the targeted shape (Nodes, UniqueValues)
  std::span<const TermId> nodes;  // Nodes: the range; UniqueValues: every focus node
  std::span<const store::EncodedQuad> named;  // Named: the range
};

// A run's threads, each with its own context (memos, decoded terms, cancel check), and what
// they share: the compiled shapes, the work budget and the predicate tables.
class ValidationRun {
 public:
  ValidationRun(const CompiledShapes& shapes, const store::Storage& storage,
                std::uint64_t work_budget, std::size_t threads)
      : shapes_(shapes), storage_(storage), budget_(work_budget),
        threads_(std::max<std::size_t>(threads, 1)), contexts_(threads_) {}

  std::size_t threads() const { return threads_; }

  // The context of the thread in `slot`, made on its first task.
  ValidationContext& context(util::TaskSlot slot) {
    std::unique_ptr<ValidationContext>& ctx = contexts_[slot.worker];
    if (!ctx) {
      ctx = std::make_unique<ValidationContext>(
          ValidationContext{GraphView{shapes_.validation_graphs.data, &storage_},
                            GraphView{shapes_.validation_graphs.shapes, &storage_}, shapes_.ir,
                            shapes_.vocab, budget_, tables_});
      ctx->data.cancel = &ctx->cancel;
    }
    ctx->cancel = util::CancelCheck(slot.cancel);
    return *ctx;
  }

  // The results of one part, checked with `ctx`.
  ShaclResult<void> check(ValidationContext& ctx, const Part& part, Results& results) {
    switch (part.kind) {
      case Part::Kind::Nodes:
        for (TermId node : part.nodes) QUARN_CHECK(check_shape(ctx, part.shape, node, 0, results));
        return {};
      case Part::Kind::UniqueValues: {
        // Only the parts of a targeted shape name one: a Named part's shape index is a
        // placeholder, and a shapes graph may hold no shape at all.
        const Shape& shape = shapes_.ir.shape_list[part.shape];
        for (const Constraint& c : shape.constraints) {
          if (c.kind != ConstraintKind::UniqueValuesFor) continue;
          std::vector<TermId> nodes(part.nodes.begin(), part.nodes.end());
          QUARN_TRY(auto sharing, nodes_sharing_a_key(ctx, nodes, c.terms));
          for (TermId node : sharing) {
            results.push_back(new_result(shape, node, std::nullopt,
                                         ctx.vocab.UniqueValuesForConstraintComponent));
          }
        }
        return {};
      }
      case Part::Kind::Named:
        for (const store::EncodedQuad& quad : part.named) {
          auto named = shapes_.ir.shape_index.find(quad.object);
          if (named == shapes_.ir.shape_index.end()) continue;
          QUARN_CHECK(check_shape(ctx, named->second, quad.subject, 0, results));
        }
        return {};
    }
    return {};
  }

 private:
  const CompiledShapes& shapes_;
  const store::Storage& storage_;
  WorkBudget budget_;
  PredicateTables tables_;
  const std::size_t threads_;
  std::vector<std::unique_ptr<ValidationContext>> contexts_;  // by worker
};

// Store terms for each thread that finds focus nodes: a store of fewer than twice as many has
// the focus nodes of every targeted shape found on the calling thread.
constexpr std::uint64_t FOCUS_TERMS = std::uint64_t{1} << 11;

// Hands `add` the ranges of `items` to check side by side, in their order.
template <class T, class Add>
void add_ranges(std::span<const T> items, std::size_t threads, Add add) {
  std::size_t size = focus_range_size(items.size(), threads);
  for (std::size_t at = 0; at < items.size(); at += size) {
    add(items.subspan(at, std::min(size, items.size() - at)));
  }
}

}  // namespace

ShaclResult<ValidationReport> validate_shapes(const CompiledShapes& shapes,
                                              const store::Storage& storage,
                                              std::uint64_t work_budget,
                                              util::CancelFlag* cancel, std::size_t threads) {
  ValidationRun run(shapes, storage, work_budget, threads);
  const std::vector<ShapeIndex>& targeted = shapes.ir.targeted;

  // The focus nodes of every targeted shape, a shape per task; on the calling thread alone
  // over a store of few terms, whose targets are found in a moment.
  std::vector<std::optional<ShaclResult<std::vector<TermId>>>> focus(targeted.size());
  bool whole = util::run_parallel_tasks(
      targeted.size(), util::threads_worth(storage.term_count(), FOCUS_TERMS, run.threads()),
      cancel, [&](std::size_t i, util::TaskSlot slot) {
        ValidationContext& ctx = run.context(slot);
        focus[i] = focus_nodes(ctx, shapes.ir.shape_list[targeted[i]]);
        return focus[i]->has_value();
      });
  if (!whole) return std::unexpected(ShaclError::interrupted());

  // The parts up to the first shape whose focus nodes failed: its error comes after theirs.
  std::size_t found = 0;
  std::optional<ShaclError> failed_after;
  while (found < targeted.size() && *focus[found]) ++found;
  if (found < targeted.size()) failed_after = focus[found]->error();
  std::vector<store::EncodedQuad> named;
  if (!failed_after) {
    // Data nodes that name the shape they are to conform to.
    util::TaskSlot caller{0, cancel};
    auto read = run.context(caller).data.quads(std::nullopt, shapes.vocab.shape, std::nullopt);
    if (read) {
      named = std::move(*read);
    } else {
      failed_after = read.error();
    }
  }
  // The calling thread checks alone first; threads start by the time that takes.
  const std::size_t check_threads = run.threads();
  std::vector<Part> parts;
  for (std::size_t i = 0; i < found; ++i) {
    const std::vector<TermId>& nodes = **focus[i];
    add_ranges<TermId>(nodes, check_threads, [&](std::span<const TermId> range) {
      parts.push_back({Part::Kind::Nodes, targeted[i], range, {}});
    });
    const Shape& shape = shapes.ir.shape_list[targeted[i]];
    bool unique = std::any_of(shape.constraints.begin(), shape.constraints.end(),
                              [](const Constraint& c) { return c.kind == ConstraintKind::UniqueValuesFor; });
    if (!shape.deactivated && unique) {
      parts.push_back({Part::Kind::UniqueValues, targeted[i], nodes, {}});
    }
  }
  add_ranges<store::EncodedQuad>(named, check_threads,
                                 [&](std::span<const store::EncodedQuad> range) {
                                   parts.push_back({Part::Kind::Named, 0, {}, range});
                                 });

  OrderedResults<Results> ordered(parts.size());
  std::vector<std::optional<ShaclError>> errors(parts.size());
  whole = util::run_parallel_tasks(
      parts.size(), check_threads, cancel, [&](std::size_t i, util::TaskSlot slot) {
        ValidationContext& ctx = run.context(slot);
        Results results(ordered.hold_limit());
        if (auto checked = run.check(ctx, parts[i], results); !checked) {
          errors[i] = std::move(checked.error());
          return false;
        }
        ordered.finish(i, std::move(results));
        return true;
      },
      CHECK_WORK_PER_THREAD);
  if (!whole) return std::unexpected(ShaclError::interrupted());
  for (std::optional<ShaclError>& error : errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  if (failed_after) return std::unexpected(std::move(*failed_after));

  Results results = std::move(ordered).take();
  ValidationReport report;
  report.result_count = results.size();
  static_assert(NATIVE_ENGINE.conformance ==
                EngineDifferences::Conformance::AllButDebugAndTrace);
  const ShaclVocab& vocab = shapes.vocab;
  report.conforms = results.count_if([&](TermId severity) {
                      return severity != vocab.Debug && severity != vocab.Trace;
                    }) == 0;
  report.results = std::move(results).take_held();
  return report;
}

}  // namespace quarn::shacl::native
