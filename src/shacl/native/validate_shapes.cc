// The validation driver: targeted shapes in order of their node, their focus nodes, the check
// of one node against one shape, the sh:uniqueValuesFor pass, the sh:shape pass, conformance.
#include "shacl/native/validate_shapes.h"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "shacl/native/compile_context.h"
#include "shacl/native/unique_keys.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"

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
  if (work_left < n) {
    return std::unexpected(ShaclError::unsupported(
        "the validation needs more work than its budget allows; simplify the shapes or "
        "validate less data at once"));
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
  PredicateTable& table = predicate_tables[p];
  if (!table.loaded && ++table.point_reads > PREDICATE_TABLE_AFTER &&
      storage().predicate_count(p) <= PREDICATE_TABLE_LIMIT) {
    store::QuadIter scan = storage().quads_for_pattern(std::nullopt, p, std::nullopt, data.graph);
    while (std::optional<store::QuadItem> item = scan->next()) {
      if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
      QUARN_CHECK(step());
      table.objects[(*item)->subject].push_back((*item)->object);
    }
    table.loaded = true;
  }
  if (table.loaded) {
    if (auto found = table.objects.find(s); found != table.objects.end()) {
      out.insert(out.end(), found->second.begin(), found->second.end());
    }
    return {};
  }
  QUARN_TRY(auto objects, data.objects_of(s, p));
  out.insert(out.end(), objects.begin(), objects.end());
  return {};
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
  std::vector<TermId> values;
  if (shape.path_index) {
    QUARN_TRY(values, value_nodes(ctx, *shape.path_index, focus));
  } else {
    values.push_back(focus);
  }
  for (std::size_t i = 0; i < shape.constraints.size(); ++i) {
    const ConstraintAnnotation& annotation = shape.annotations[i];
    if (annotation.deactivated) continue;
    Results::Scope annotated(results, {annotation.messages, annotation.severity});
    QUARN_CHECK(check_constraint(ctx, shape, shape.constraints[i], focus, values, depth, results));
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

ShaclResult<ValidationReport> validate_shapes(const CompiledShapes& shapes,
                                              const store::Storage& storage,
                                              std::uint64_t work_budget,
                                              util::CancelFlag* cancel) {
  ValidationContext ctx{GraphView{shapes.validation_graphs.data, &storage},
                        GraphView{shapes.validation_graphs.shapes, &storage},
                        shapes.ir,
                        shapes.vocab,
                        work_budget};
  ctx.cancel = util::CancelCheck(cancel);
  ctx.data.cancel = &ctx.cancel;
  Results results;
  for (ShapeIndex index : shapes.ir.targeted) {
    const Shape& shape = shapes.ir.shape_list[index];
    QUARN_TRY(auto nodes, focus_nodes(ctx, shape));
    for (TermId node : nodes) QUARN_CHECK(check_shape(ctx, index, node, 0, results));
    if (shape.deactivated) continue;
    for (const Constraint& c : shape.constraints) {
      if (c.kind != ConstraintKind::UniqueValuesFor) continue;
      QUARN_TRY(auto sharing, nodes_sharing_a_key(ctx, nodes, c.terms));
      for (TermId node : sharing) {
        results.push_back(
            new_result(shape, node, std::nullopt, ctx.vocab.UniqueValuesForConstraintComponent));
      }
    }
  }
  // Data nodes that name the shape they are to conform to.
  QUARN_TRY(auto named, ctx.data.quads(std::nullopt, ctx.vocab.shape, std::nullopt));
  for (const store::EncodedQuad& quad : named) {
    auto shape = shapes.ir.shape_index.find(quad.object);
    if (shape == shapes.ir.shape_index.end()) continue;
    QUARN_CHECK(check_shape(ctx, shape->second, quad.subject, 0, results));
  }
  ValidationReport report;
  report.result_count = results.size();
  static_assert(NATIVE_ENGINE.conformance ==
                EngineDifferences::Conformance::AllButDebugAndTrace);
  report.conforms = results.count_if([&](TermId severity) {
                      return severity != ctx.vocab.Debug && severity != ctx.vocab.Trace;
                    }) == 0;
  report.results = std::move(results).take_held();
  return report;
}

}  // namespace quarn::shacl::native
