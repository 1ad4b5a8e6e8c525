// The focus nodes of a targeted shape, the context's reads, and the check of one node against
// one shape (validation_run.cc runs them).
#include "shacl/native/validate_shapes.h"

#include <algorithm>

#include "shacl/native/compile_context.h"
#include "shacl/native/validation_context.h"
#include "util/checked_loops.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {
namespace {

// Sorts ascending without repeats, reading the flag as it goes (a shape may target millions).
ShaclResult<void> sort_unique(ValidationContext& ctx, std::vector<TermId>& nodes) {
  // std::unique below drops only adjacent repeats, so the sort has to run to its end first; a
  // cancelled one gives an error instead of a half-ordered list.
  if (!util::sort_with_checks(nodes.begin(), nodes.end(), ctx.cancel)) {
    return std::unexpected(ShaclError::interrupted());
  }
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return {};
}

ShaclError class_walk_too_large() {
  return ShaclError::unsupported("a class hierarchy walk reaches more than " +
                                 std::to_string(CLASS_WALK_LIMIT) + " classes");
}

// The instances of a class and of its subclasses (repeats possible).
ShaclResult<std::vector<TermId>> class_instances(ValidationContext& ctx, TermId cls) {
  // The list is both queue and result: subclasses are appended while the loop advances by index,
  // which stays valid when push_back moves the storage.
  std::vector<TermId> classes{cls};
  util::HashSet<TermId, core::TermIdHash> seen{cls};
  for (std::size_t at = 0; at < classes.size(); ++at) {
    // Tested before each class is expanded, so one class with many subclasses can push the list
    // past the limit before the walk ends here.
    if (classes.size() >= CLASS_WALK_LIMIT) return std::unexpected(class_walk_too_large());
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto subclasses, ctx.data.subjects_of(ctx.vocab.subClassOf, classes[at]));
    for (TermId sub : subclasses) {
      // A class reached by two routes, or through a cycle of subclasses, is queued once; otherwise
      // a cycle would run on until the limit.
      if (seen.insert(sub).second) classes.push_back(sub);
    }
  }
  // A node typed with two of the classes is appended twice; where_targets and focus_nodes sort
  // such repeats out.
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
  // With a path, the constraint speaks of the values at the path's end and not of the node itself,
  // so class membership could not narrow the candidates.
  if (shape.deactivated || shape.path_index) return nullptr;
  for (std::size_t i = 0; i < shape.constraints.size(); ++i) {
    if (shape.constraints[i].kind != ConstraintKind::Class) continue;
    // The annotations run parallel to the constraints. A switched-off first Class ends the search
    // even when a later one is active; where_targets then starts from the wider set of candidates.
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
    // The instances are just candidates: being in one of the listed classes is enough to get here,
    // and conforms_at below decides on the whole shape.
    for (TermId cls : by_class->terms) {
      QUARN_TRY(auto instances, class_instances(ctx, cls));
      candidates.insert(candidates.end(), instances.begin(), instances.end());
    }
  } else {
    // Without a class to start from, each subject and object of the data graph is a candidate; a
    // term that occurs just as a predicate is not.
    QUARN_TRY(auto quads, ctx.data.quads(std::nullopt, std::nullopt, std::nullopt));
    for (const store::EncodedQuad& quad : quads) {
      candidates.push_back(quad.subject);
      candidates.push_back(quad.object);
    }
  }
  // A term that occurs in many quads is thus checked once, and the output comes out ascending.
  QUARN_CHECK(sort_unique(ctx, candidates));
  std::vector<TermId> out;
  for (TermId candidate : candidates) {
    // A candidate's check is a top-level one, as the targeted shape's own checks are: no
    // other check is active while targets are resolved.
    QUARN_TRY(bool conforms, conforms_at(ctx, where, candidate, 0));
    if (conforms) out.push_back(candidate);
  }
  return out;
}

}  // namespace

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
      // Resolving this target already runs shape checks, which spend from the same budget and
      // leave their outcomes in ctx.nested for later checks.
      case Target::Kind::TargetWhere: {
        QUARN_TRY(found, where_targets(ctx, target.shape));
        break;
      }
    }
    nodes.insert(nodes.end(), found.begin(), found.end());
  }
  // Two targets may find the same node, which would otherwise be listed twice.
  QUARN_CHECK(sort_unique(ctx, nodes));
  return nodes;
}

ShaclResult<void> ValidationContext::spend(std::uint64_t n) {
  // Units are drawn from the run's budget in shares of at least WORK_SHARE, so most calls touch
  // just this context's counter. With 2 left and n = 5 it asks for the larger of 3 and WORK_SHARE;
  // a grant that still leaves less than n ends the run.
  if (work_left < n) [[unlikely]] {
    work_left += budget.take(std::max(n - work_left, WORK_SHARE));
    if (work_left < n) {
      return std::unexpected(ShaclError::unsupported(
          "the validation needs more work than its budget allows; simplify the shapes or "
          "validate less data at once"));
    }
  }
  // The test above guarantees work_left >= n, so the unsigned subtraction cannot wrap.
  work_left -= n;
  return step();
}

ShaclResult<std::optional<rdf::Term>> ValidationContext::decode(TermId id) {
  if (!core::is_dictionary_kind(id.kind())) return decode_term(storage(), id);
  // Each id has one possible slot, so two ids that hash to the same slot evict each other.
  auto& slot = decoded[core::TermIdHash{}(id) % decoded.size()];
  // An empty optional is not a hit: it marks a slot never filled, and an id without a term is
  // looked up again each time.
  if (slot.first == id && slot.second) return slot.second;
  QUARN_TRY(auto term, decode_term(storage(), id));
  slot = {id, term};
  return term;
}

ShaclResult<void> ValidationContext::objects_along(TermId s, TermId p, std::vector<TermId>& out) {
  PredicateUse& use = predicates[p];
  if (!use.table) {
    if (!use.shared) use.shared = &tables.of(p);
    // fetch_add returns the count before this read, so reads 0 to 255 of the run, over its threads
    // together, go to the store and the next one tries the table. The quad count is asked for only
    // after that.
    if (use.shared->point_reads.fetch_add(1, std::memory_order_relaxed) >= PREDICATE_TABLE_AFTER &&
        storage().predicate_count(p) <= PREDICATE_TABLE_LIMIT) {
      QUARN_TRY(bool loaded, load_table(*use.shared, p));
      // When another thread holds the table, this call falls through to a single read below and
      // the next call tries again.
      if (loaded) use.table = use.shared;
    }
  }
  if (use.table) {
    // The table holds the whole predicate, so a subject missing from it has no objects and the
    // store need not be asked.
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

// The quads of p counted by subject as they are read, then placed subject by subject. A scan
// gives a subject's quads one after another as a rule: the entry of the subject before is then
// used again without a lookup (no entry is added meanwhile, so it has not moved).
ShaclResult<bool> ValidationContext::read_table(PredicateTable& table, TermId p) {
  using Place = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<std::pair<TermId, TermId>> pairs;
  store::QuadIter scan = storage().quads_for_pattern(std::nullopt, p, std::nullopt, data.graph);
  Place* counted = nullptr;
  while (std::optional<store::QuadItem> item = scan->next()) {
    if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
    QUARN_CHECK(step());
    const TermId subject = (*item)->subject;
    // Until the scan ends, an entry's second number counts its quads. A subject that turns up
    // again later finds its old entry and goes on counting.
    if (counted == nullptr || pairs.back().first != subject) counted = &table.by_subject[subject];
    pairs.emplace_back(subject, (*item)->object);
    ++counted->second;
  }
  std::uint32_t offset = 0;
  // Counts become start offsets: entries visited with counts 2 and 3 start at 0 and 2. The count
  // is reset to 0 because the next pass uses it as a fill position.
  for (auto& [subject, place] : table.by_subject) {
    place.first = offset;
    offset += place.second;
    place.second = 0;
  }
  table.objects.resize(pairs.size());
  Place* placing = nullptr;
  bool placed = util::for_each_checked(0, pairs.size(), cancel, [&](std::size_t i) {
    // The null test comes first so that i = 0 never reads pairs[i - 1].
    if (placing == nullptr || pairs[i - 1].first != pairs[i].first) {
      placing = &table.by_subject.find(pairs[i].first)->second;
    }
    // The increment advances the fill position, so when the loop is done the second number is the
    // subject's count again, as objects_along expects.
    table.objects[placing->first + placing->second++] = pairs[i].second;
  });
  if (!placed) return std::unexpected(ShaclError::interrupted());
  return true;
}

ShaclResult<bool> ValidationContext::load_table(PredicateTable& table, TermId p) {
  // Pairs with the release store below: a thread that sees true also sees the finished by_subject
  // and objects, without taking the lock.
  if (table.loaded.load(std::memory_order_acquire)) return true;
  // Another thread is reading it: this one reads subject by subject meanwhile.
  if (!table.loading.TryLock()) return false;
  ShaclResult<bool> loaded = true;
  // Another thread may have finished between the first look and TryLock. Reading again would add
  // to its counts and change a table that others are already using. Relaxed is enough, as the lock
  // gives the ordering.
  if (!table.loaded.load(std::memory_order_relaxed)) {
    loaded = read_table(table, p);
    if (loaded) {
      table.loaded.store(true, std::memory_order_release);
    } else {
      // read_table counts on top of what it finds, so partial entries would spoil the next
      // attempt.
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
  // These are the shape's own messages and severity; check_shape passes a constraint's annotation
  // to the results through Results::Scope.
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
  // conforms_at measures a check's height from this mark. It is set before the deactivated test,
  // so a deactivated shape still counts as a level, and it costs a unit of work too.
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
    // Lives for one turn of the loop, so an annotation does not carry over to the next constraint.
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
  // An outcome is stored after its check is done, so a shape that comes back to itself on the same
  // node finds no entry and recurses until check_shape reports it as too deep.
  auto key = std::make_pair(shape, x.raw());
  if (auto known = ctx.nested.find(key); known != ctx.nested.end()) {
    // A check first made at depth 3 that reached depth 5 has height 2; met again at depth 7 it
    // counts as reaching 9, though nothing is run.
    std::uint32_t reached = check_depth + known->second.height;
    if (reached > SHAPE_NESTING_LIMIT) {
      return std::unexpected(ShaclError::too_deep(SHAPE_NESTING_LIMIT));
    }
    ctx.deepest = std::max(ctx.deepest, reached);
    return known->second.conforms;
  }
  // The mark restarts at this check's own depth so that the height covers this check alone; an
  // earlier sibling that went deeper would inflate it. The larger of the two is put back
  // afterwards for the enclosing check.
  std::uint32_t outer_deepest = ctx.deepest;
  ctx.deepest = check_depth;
  // A separate list, so that what fails in here decides conformance without entering the caller's
  // results.
  Results nested;
  // An error returns before the emplace, so an unfinished check is not remembered as an outcome.
  QUARN_CHECK(check_shape(ctx, shape, x, check_depth, nested));
  NestedOutcome outcome{nested.empty(), ctx.deepest - check_depth};
  ctx.deepest = std::max(outer_deepest, ctx.deepest);
  ctx.nested.emplace(key, outcome);
  return outcome.conforms;
}

}  // namespace quarn::shacl::native
