// The validation driver: targeted shapes in order of their node, their focus nodes, the check
// of one node against one shape, the sh:uniqueValuesFor pass, the sh:shape pass, conformance.
#include "shacl/native/validate_shapes.h"

#include <algorithm>
#include <memory>
#include <span>

#include <absl/container/flat_hash_set.h>

#include "shacl/common/ordered_results.h"

#include "shacl/native/compile_context.h"
#include "shacl/native/unique_keys.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::native {
namespace {

void sort_unique(std::vector<TermId>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

ShaclError class_walk_too_large() {
  return ShaclError::unsupported("a class hierarchy walk reaches more than " +
                                 std::to_string(CLASS_WALK_LIMIT) + " classes");
}

// The instances of a class and of its subclasses (repeats possible).
ShaclResult<std::vector<TermId>> class_instances(ValidationContext& ctx, TermId cls) {
  std::vector<TermId> classes{cls};
  absl::flat_hash_set<TermId, core::TermIdHash> seen{cls};
  for (std::size_t at = 0; at < classes.size(); ++at) {
    if (classes.size() >= CLASS_WALK_LIMIT) return std::unexpected(class_walk_too_large());
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto subclasses, ctx.data.subjects_of(ctx.vocab.subClassOf, classes[at]));
    for (TermId sub : subclasses) {
      if (seen.insert(sub).second) classes.push_back(sub);
    }
  }
  std::vector<TermId> instances;
  for (TermId c : classes) {
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto members, ctx.data.subjects_of(ctx.vocab.type, c));
    instances.insert(instances.end(), members.begin(), members.end());
  }
  return instances;
}

// The first Class constraint of a shape, when it alone can decide which nodes conform: the
// shape is an active node shape and the constraint is not switched off by an annotation.
const Constraint* deciding_class_constraint(const Shape& shape) {
  if (shape.deactivated || shape.path_index) return nullptr;
  for (std::size_t i = 0; i < shape.constraints.size(); ++i) {
    if (shape.constraints[i].kind != ConstraintKind::Class) continue;
    if (shape.annotations[i].deactivated) return nullptr;
    return &shape.constraints[i];
  }
  return nullptr;
}

// The nodes that conform to the shape of an sh:targetWhere.
ShaclResult<std::vector<TermId>> where_targets(ValidationContext& ctx, ShapeIndex where) {
  const Shape& shape = ctx.ir.shape_list[where];
  std::vector<TermId> candidates;
  if (const Constraint* by_class = deciding_class_constraint(shape)) {
    for (TermId cls : by_class->terms) {
      QUARN_TRY(auto instances, class_instances(ctx, cls));
      candidates.insert(candidates.end(), instances.begin(), instances.end());
    }
  } else {
    QUARN_TRY(auto quads, ctx.data.quads(std::nullopt, std::nullopt, std::nullopt));
    for (const store::EncodedQuad& quad : quads) {
      candidates.push_back(quad.subject);
      candidates.push_back(quad.object);
    }
  }
  sort_unique(candidates);
  std::vector<TermId> out;
  for (TermId candidate : candidates) {
    // A candidate's check is a top-level one, as the targeted shape's own checks are: no
    // other check is active while targets are resolved.
    QUARN_TRY(bool conforms, conforms_at(ctx, where, candidate, 0));
    if (conforms) out.push_back(candidate);
  }
  return out;
}

ShaclResult<std::vector<TermId>> focus_nodes(ValidationContext& ctx, const Shape& shape) {
  std::vector<TermId> nodes;
  for (const Target& target : shape.targets) {
    std::vector<TermId> found;
    switch (target.kind) {
      case Target::Kind::TargetNode: found.push_back(target.term); break;
      case Target::Kind::TargetClass: {
        QUARN_TRY(found, class_instances(ctx, target.term));
        break;
      }
      case Target::Kind::TargetSubjectsOf: {
        QUARN_TRY(found, ctx.data.subjects_of_predicate(target.term));
        break;
      }
      case Target::Kind::TargetObjectsOf: {
        QUARN_TRY(found, ctx.data.objects_of_predicate(target.term));
        break;
      }
      case Target::Kind::TargetWhere: {
        QUARN_TRY(found, where_targets(ctx, target.shape));
        break;
      }
    }
    nodes.insert(nodes.end(), found.begin(), found.end());
  }
  sort_unique(nodes);
  return nodes;
}

}  // namespace

ShaclResult<void> ValidationContext::spend(std::uint64_t n) {
  if (work_left < n) [[unlikely]] {
    work_left += budget.take(std::max(n - work_left, WORK_SHARE));
    if (work_left < n) {
      return std::unexpected(ShaclError::unsupported(
          "the validation needs more work than its budget allows; simplify the shapes or "
          "validate less data at once"));
    }
  }
  work_left -= n;
  return step();
}

ShaclResult<std::optional<rdf::Term>> ValidationContext::decode(TermId id) {
  if (!core::is_dictionary_kind(id.kind())) return decode_term(storage(), id);
  auto& slot = decoded[core::TermIdHash{}(id) % decoded.size()];
  if (slot.first == id && slot.second) return slot.second;
  QUARN_TRY(auto term, decode_term(storage(), id));
  slot = {id, term};
  return term;
}

ShaclResult<void> ValidationContext::objects_along(TermId s, TermId p, std::vector<TermId>& out) {
  PredicateUse& use = predicates[p];
  if (!use.table && ++use.point_reads > PREDICATE_TABLE_AFTER &&
      storage().predicate_count(p) <= PREDICATE_TABLE_LIMIT) {
    PredicateTable& table = tables.of(p);
    QUARN_TRY(bool loaded, load_table(table, p));
    if (loaded) use.table = &table;
  }
  if (use.table) {
    if (auto found = use.table->by_subject.find(s); found != use.table->by_subject.end()) {
      auto first = use.table->objects.begin() + found->second.first;
      out.insert(out.end(), first, first + found->second.second);
    }
    return {};
  }
  QUARN_TRY(auto objects, data.objects_of(s, p));
  out.insert(out.end(), objects.begin(), objects.end());
  return {};
}

// The quads of p counted by subject as they are read, then placed subject by subject.
ShaclResult<bool> ValidationContext::read_table(PredicateTable& table, TermId p) {
  std::vector<std::pair<TermId, TermId>> pairs;
  store::QuadIter scan = storage().quads_for_pattern(std::nullopt, p, std::nullopt, data.graph);
  while (std::optional<store::QuadItem> item = scan->next()) {
    if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
    QUARN_CHECK(step());
    pairs.emplace_back((*item)->subject, (*item)->object);
    ++table.by_subject[(*item)->subject].second;
  }
  std::uint32_t offset = 0;
  for (auto& [subject, place] : table.by_subject) {
    place.first = offset;
    offset += place.second;
    place.second = 0;
  }
  table.objects.resize(pairs.size());
  for (const auto& [subject, object] : pairs) {
    auto& place = table.by_subject[subject];
    table.objects[place.first + place.second++] = object;
  }
  return true;
}

ShaclResult<bool> ValidationContext::load_table(PredicateTable& table, TermId p) {
  if (table.loaded.load(std::memory_order_acquire)) return true;
  // Another thread is reading it: this one reads subject by subject meanwhile.
  if (!table.loading.TryLock()) return false;
  ShaclResult<bool> loaded = true;
  if (!table.loaded.load(std::memory_order_relaxed)) {
    loaded = read_table(table, p);
    if (loaded) {
      table.loaded.store(true, std::memory_order_release);
    } else {
      table.by_subject.clear();  // another thread may read it whole later
      table.objects.clear();
    }
  }
  table.loading.Unlock();
  return loaded;
}

ValidationResult new_result(const Shape& shape, TermId focus, std::optional<TermId> value,
                            TermId component) {
  ValidationResult result;
  result.result_path = shape.path_node;
  result.value = value;
  result.result_messages = shape.messages;
  result.focus_node = focus;
  result.source_shape = shape.node;
  result.source_constraint_component = component;
  result.result_severity = shape.severity;
  return result;
}

ShaclResult<void> check_shape(ValidationContext& ctx, ShapeIndex index, TermId focus,
                              std::uint32_t depth, Results& results) {
  static_assert(!NATIVE_ENGINE.nesting_says_recursion_limit);  // ShaclError::too_deep
  if (depth > SHAPE_NESTING_LIMIT) return std::unexpected(ShaclError::too_deep(SHAPE_NESTING_LIMIT));
  ctx.deepest = std::max(ctx.deepest, depth);
  QUARN_CHECK(ctx.spend());
  const Shape& shape = ctx.ir.shape_list[index];
  if (shape.deactivated) return {};
  TermBuffer values(ctx);
  if (shape.path_index) {
    QUARN_CHECK(value_nodes(ctx, *shape.path_index, focus, *values));
  } else {
    values->push_back(focus);
  }
  for (std::size_t i = 0; i < shape.constraints.size(); ++i) {
    const ConstraintAnnotation& annotation = shape.annotations[i];
    if (annotation.deactivated) continue;
    Results::Scope annotated(results, {annotation.messages, annotation.severity});
    QUARN_CHECK(check_constraint(ctx, shape, shape.constraints[i], focus, *values, depth, results));
  }
  return {};
}

ShaclResult<bool> conforms_to(ValidationContext& ctx, ShapeIndex shape, TermId x,
                              std::uint32_t depth) {
  return conforms_at(ctx, shape, x, depth + 1);
}

ShaclResult<bool> conforms_at(ValidationContext& ctx, ShapeIndex shape, TermId x,
                              std::uint32_t check_depth) {
  auto key = std::make_pair(shape, x.raw());
  if (auto known = ctx.nested.find(key); known != ctx.nested.end()) {
    std::uint32_t reached = check_depth + known->second.height;
    if (reached > SHAPE_NESTING_LIMIT) {
      return std::unexpected(ShaclError::too_deep(SHAPE_NESTING_LIMIT));
    }
    ctx.deepest = std::max(ctx.deepest, reached);
    return known->second.conforms;
  }
  std::uint32_t outer_deepest = ctx.deepest;
  ctx.deepest = check_depth;
  Results nested;
  QUARN_CHECK(check_shape(ctx, shape, x, check_depth, nested));
  NestedOutcome outcome{nested.empty(), ctx.deepest - check_depth};
  ctx.deepest = std::max(outer_deepest, ctx.deepest);
  ctx.nested.emplace(key, outcome);
  return outcome.conforms;
}

namespace {

// A shape's focus nodes are checked in ranges of at least this many nodes, about
// RANGES_PER_THREAD of them per thread, when the run has more than one thread.
constexpr std::size_t MIN_RANGE_NODES = 128;
constexpr std::size_t RANGES_PER_THREAD = 8;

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
                std::uint64_t work_budget, util::CancelFlag* cancel, std::size_t threads)
      : shapes_(shapes), storage_(storage), budget_(work_budget), cancel_(cancel),
        threads_(std::max<std::size_t>(threads, 1)), contexts_(threads_) {}

  std::size_t threads() const { return threads_; }
  util::CancelFlag* cancel() const { return cancel_; }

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
    const Shape& shape = shapes_.ir.shape_list[part.shape];
    switch (part.kind) {
      case Part::Kind::Nodes:
        for (TermId node : part.nodes) QUARN_CHECK(check_shape(ctx, part.shape, node, 0, results));
        return {};
      case Part::Kind::UniqueValues:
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
  util::CancelFlag* cancel_;
  const std::size_t threads_;
  std::vector<std::unique_ptr<ValidationContext>> contexts_;  // by worker
};

// How many nodes each range of `total` takes.
std::size_t range_size(std::size_t total, std::size_t threads) {
  if (threads <= 1) return std::max<std::size_t>(total, 1);
  return std::max(MIN_RANGE_NODES, total / (threads * RANGES_PER_THREAD) + 1);
}

template <class T, class Add>
void add_ranges(std::span<const T> items, std::size_t threads, Add add) {
  std::size_t size = range_size(items.size(), threads);
  for (std::size_t at = 0; at < items.size(); at += size) {
    add(items.subspan(at, std::min(size, items.size() - at)));
  }
}

}  // namespace

ShaclResult<ValidationReport> validate_shapes(const CompiledShapes& shapes,
                                              const store::Storage& storage,
                                              std::uint64_t work_budget,
                                              util::CancelFlag* cancel, std::size_t threads) {
  ValidationRun run(shapes, storage, work_budget, cancel, threads);
  const std::vector<ShapeIndex>& targeted = shapes.ir.targeted;

  // The focus nodes of every targeted shape, a shape per task.
  std::vector<std::optional<ShaclResult<std::vector<TermId>>>> focus(targeted.size());
  bool whole = util::run_parallel_tasks(
      targeted.size(), run.threads(), cancel, [&](std::size_t i, util::TaskSlot slot) {
        ValidationContext& ctx = run.context(slot);
        focus[i] = focus_nodes(ctx, shapes.ir.shape_list[targeted[i]]);
        return focus[i]->has_value();
      });
  if (!whole) return std::unexpected(ShaclError::interrupted());

  // The parts up to the first shape whose focus nodes failed: its error comes after theirs.
  std::vector<Part> parts;
  std::optional<ShaclError> failed_after;
  std::vector<store::EncodedQuad> named;
  for (std::size_t i = 0; i < targeted.size() && !failed_after; ++i) {
    if (!*focus[i]) {
      failed_after = focus[i]->error();
      break;
    }
    const std::vector<TermId>& nodes = **focus[i];
    add_ranges<TermId>(nodes, run.threads(), [&](std::span<const TermId> range) {
      parts.push_back({Part::Kind::Nodes, targeted[i], range, {}});
    });
    const Shape& shape = shapes.ir.shape_list[targeted[i]];
    bool unique = std::any_of(shape.constraints.begin(), shape.constraints.end(),
                              [](const Constraint& c) { return c.kind == ConstraintKind::UniqueValuesFor; });
    if (!shape.deactivated && unique) {
      parts.push_back({Part::Kind::UniqueValues, targeted[i], nodes, {}});
    }
  }
  if (!failed_after) {
    // Data nodes that name the shape they are to conform to.
    util::TaskSlot caller{0, cancel};
    auto read = run.context(caller).data.quads(std::nullopt, shapes.vocab.shape, std::nullopt);
    if (read) {
      named = std::move(*read);
      add_ranges<store::EncodedQuad>(named, run.threads(),
                                     [&](std::span<const store::EncodedQuad> range) {
                                       parts.push_back({Part::Kind::Named, 0, {}, range});
                                     });
    } else {
      failed_after = read.error();
    }
  }

  OrderedResults<Results> ordered(parts.size());
  std::vector<std::optional<ShaclError>> errors(parts.size());
  whole = util::run_parallel_tasks(
      parts.size(), run.threads(), cancel, [&](std::size_t i, util::TaskSlot slot) {
        ValidationContext& ctx = run.context(slot);
        Results results(ordered.hold_limit());
        if (auto checked = run.check(ctx, parts[i], results); !checked) {
          errors[i] = std::move(checked.error());
          return false;
        }
        ordered.finish(i, std::move(results));
        return true;
      });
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
