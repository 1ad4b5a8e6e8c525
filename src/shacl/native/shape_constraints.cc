// The components whose test is another shape (not, and, or, xone, node, property, qualified
// value shapes, someValue, nodeByExpression, reifierShape), an RDF list in the data
// (min/maxListLength, uniqueMembers, memberShape), or the predicates of the focus node (closed).
#include <algorithm>

#include "shacl/native/compile_context.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {
namespace {

using K = ConstraintKind;
using TermSet = util::HashSet<TermId, core::TermIdHash>;

// The members of a well-formed RDF list in the data graph: every node has exactly one rdf:first
// and one rdf:rest, and the chain reaches rdf:nil without coming back to a node. No length
// limit: the list is data.
ShaclResult<std::optional<std::vector<TermId>>> read_strict_list(ValidationContext& ctx,
                                                                 TermId head) {
  const ShaclVocab& v = ctx.vocab;
  std::vector<TermId> members;
  TermSet visited;
  TermId current = head;
  while (current != v.nil) {
    // A failed insert means the chain came back to a node, so a cyclic list ends as not
    // well-formed instead of looping forever. The empty optional is an answer about the data, not
    // an error.
    if (!visited.insert(current).second) return std::nullopt;
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto first, ctx.data.objects_of(current, v.first));
    QUARN_TRY(auto rest, ctx.data.objects_of(current, v.rest));
    // A literal or a node without rdf:first stops here at the first turn, as does a node with two
    // rdf:rest values. A head that is rdf:nil itself skips the loop and gives an empty list, which
    // is well-formed.
    if (first.size() != 1 || rest.size() != 1) return std::nullopt;
    members.push_back(first[0]);
    current = rest[0];
  }
  return members;
}

// The reifiers of the triple (s, p, o) in the data graph.
ShaclResult<std::vector<TermId>> reifiers_of(ValidationContext& ctx, TermId s, TermId p, TermId o) {
  const store::Storage& storage = ctx.storage();
  QUARN_TRY(auto subject, decode_term(storage, s));
  QUARN_TRY(auto predicate, decode_term(storage, p));
  QUARN_TRY(auto object, decode_term(storage, o));
  if (!subject || !predicate || !object) return std::vector<TermId>{};
  if (!(subject->is_iri() || subject->is_blank_node()) || !predicate->is_iri()) {
    return std::vector<TermId>{};
  }
  auto triple = storage.lookup(rdf::Term::triple(*subject, *predicate, *object));
  if (!triple) return std::unexpected(ShaclError::storage(std::move(triple.error())));
  if (!*triple) return std::vector<TermId>{};
  return ctx.data.subjects_of(ctx.vocab.reifies, **triple);
}

// The predicate of a property shape whose path is a single predicate.
std::optional<TermId> single_predicate(const ShapesIr& ir, ShapeIndex index) {
  const Shape& shape = ir.shape_list[index];
  if (!shape.path_index) return std::nullopt;
  const ShapePath& path = ir.path_list[*shape.path_index];
  if (path.kind != ShapePath::Kind::Predicate) return std::nullopt;
  return path.predicate;
}

// Reads just the shape's own Property constraints. A property shape with a compound path, say a
// sequence of two predicates, allows nothing, because single_predicate gives no value for it.
void add_property_predicates(const ShapesIr& ir, const Shape& shape, TermSet& allowed) {
  for (const Constraint& c : shape.constraints) {
    if (c.kind != K::Property) continue;
    if (auto p = single_predicate(ir, c.index)) allowed.insert(*p);
  }
}

// The predicates allowed by the shapes that apply to the focus node through its classes.
ShaclResult<TermSet> allowed_predicates_by_types(ValidationContext& ctx, TermId focus,
                                                 const std::vector<TermId>& ignored) {
  TermSet allowed(ignored.begin(), ignored.end());
  // rdf:type is added here without being listed; in the other branch of check_closed it is allowed
  // only when the ignored properties or a property shape name it.
  allowed.insert(ctx.vocab.type);
  QUARN_TRY(auto classes, ctx.data.objects_of(focus, ctx.vocab.type));
  TermSet seen(classes.begin(), classes.end());
  // The vector grows inside the loop, so it is walked by index: push_back would invalidate
  // iterators. With types [A] and A a subclass of B, B is appended at position 1 and visited next,
  // and seen keeps a cycle from adding A again.
  for (std::size_t at = 0; at < classes.size(); ++at) {
    // The test is on the classes collected so far, not on those visited, so reaching the limit is
    // an error even when the remaining classes have no superclass.
    if (classes.size() >= CLASS_WALK_LIMIT) {
      return std::unexpected(ShaclError::unsupported(
          "a class hierarchy walk reaches more than " + std::to_string(CLASS_WALK_LIMIT) +
          " classes"));
    }
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto supers, ctx.data.objects_of(classes[at], ctx.vocab.subClassOf));
    for (TermId s : supers) {
      if (seen.insert(s).second) classes.push_back(s);
    }
  }
  std::vector<ShapeIndex> walk;
  for (TermId c : classes) {
    if (auto own = ctx.ir.shape_index.find(c); own != ctx.ir.shape_index.end()) {
      walk.push_back(own->second);
    }
    if (auto targeting = ctx.ir.class_targets.find(c); targeting != ctx.ir.class_targets.end()) {
      walk.insert(walk.end(), targeting->second.begin(), targeting->second.end());
    }
  }
  util::HashSet<ShapeIndex> visited;
  while (!walk.empty()) {
    ShapeIndex index = walk.back();
    walk.pop_back();
    if (!visited.insert(index).second) continue;
    const Shape& shape = ctx.ir.shape_list[index];
    add_property_predicates(ctx.ir, shape, allowed);
    for (const Constraint& c : shape.constraints) {
      // Node references are followed transitively, so a predicate declared in a base shape counts.
      // Shapes under And, Or, Xone or Property are not entered, and visited ends a cycle of Node
      // references.
      if (c.kind == K::Node) walk.push_back(c.index);
    }
  }
  return allowed;
}

ShaclResult<void> check_closed(ValidationContext& ctx, const Shape& shape, const Constraint& c,
                               TermId focus, Results& results) {
  TermSet allowed;
  // With the flag set, the predicates come from c.terms, rdf:type and the focus node's classes;
  // this shape's own property shapes count only if the walk reaches it through such a class.
  if (c.flag) {
    QUARN_TRY(allowed, allowed_predicates_by_types(ctx, focus, c.terms));
  } else {
    allowed.insert(c.terms.begin(), c.terms.end());
    add_property_predicates(ctx.ir, shape, allowed);
  }
  QUARN_TRY(auto quads, ctx.data.quads(focus, std::nullopt, std::nullopt));
  for (const store::EncodedQuad& quad : quads) {
    if (allowed.contains(quad.predicate)) continue;
    // One result per quad, not per predicate: a disallowed predicate with three objects gives
    // three results, each with its object as the value and the predicate as the path.
    ValidationResult result = new_result(shape, focus, quad.object, ctx.vocab.ClosedConstraintComponent);
    result.result_path = quad.predicate;
    results.push_back(std::move(result));
  }
  return {};
}

ShaclResult<void> check_list(ValidationContext& ctx, const Shape& shape, const Constraint& c,
                             TermId focus, TermId value, std::uint32_t depth, Results& results) {
  const ShaclVocab& v = ctx.vocab;
  // A value that is not a well-formed list fails all four kinds below, the upper length bound
  // included, so each case tests list before using it.
  QUARN_TRY(auto list, read_strict_list(ctx, value));
  switch (c.kind) {
    case K::MinListLength:
      if (!list || list->size() < c.count) {
        results.push_back(new_result(shape, focus, value, v.MinListLengthConstraintComponent));
      }
      return {};
    case K::MaxListLength:
      if (!list || list->size() > c.count) {
        results.push_back(new_result(shape, focus, value, v.MaxListLengthConstraintComponent));
      }
      return {};
    case K::UniqueMembers: {
      ValidationResult result = new_result(shape, focus, value, v.UniqueMembersConstraintComponent);
      if (list) {
        TermSet seen;
        std::vector<TermId> duplicates;
        for (TermId member : *list) {
          // A member goes into duplicates at its second occurrence and not again: for [a, b, a, a]
          // the one detail result is for a.
          if (!seen.insert(member).second &&
              std::find(duplicates.begin(), duplicates.end(), member) == duplicates.end()) {
            duplicates.push_back(member);
          }
        }
        if (duplicates.empty()) return {};
        for (TermId d : duplicates) {
          result.details.push_back(new_result(shape, focus, d, v.UniqueMembersConstraintComponent));
        }
      }
      results.push_back(std::move(result));
      return {};
    }
    default: {  // MemberShape
      ValidationResult result = new_result(shape, focus, value, v.MemberShapeConstraintComponent);
      if (list) {
        Results nested;
        for (TermId member : *list) {
          // Nested results are collected apart from the caller's, so that failing members appear
          // as details of one result for the list.
          QUARN_CHECK(check_shape(ctx, c.index, member, depth + 1, nested));
        }
        if (nested.empty()) return {};
        result.details = std::move(nested).take_held();
      }
      results.push_back(std::move(result));
      return {};
    }
  }
}

}  // namespace

ShaclResult<void> check_shape_based(ValidationContext& ctx, const Shape& shape,
                                    const Constraint& c, TermId focus,
                                    const std::vector<TermId>& values, std::uint32_t depth,
                                    Results& results) {
  const ShaclVocab& v = ctx.vocab;
  auto fail = [&](std::optional<TermId> value, TermId component) {
    results.push_back(new_result(shape, focus, value, component));
  };
  switch (c.kind) {
    case K::Not:
    case K::Node:
      for (TermId value : values) {
        QUARN_TRY(bool conforms, conforms_to(ctx, c.index, value, depth));
        if (c.kind == K::Not && conforms) fail(value, v.NotConstraintComponent);
        if (c.kind == K::Node && !conforms) fail(value, v.NodeConstraintComponent);
      }
      return {};
    case K::And:
    case K::Or:
      for (TermId value : values) {
        // And fails at the first member the value does not conform to; Or passes at the first
        // it does.
        bool wanted = c.kind == K::Or;
        // decided means that a member gave the deciding answer. For Or, wanted is true: answers
        // no, yes stop at the second member and the value passes. For And, wanted is false: yes,
        // no stop at the second and the value fails. An empty member list passes And and fails Or.
        bool decided = false;
        for (ShapeIndex member : c.shapes) {
          QUARN_TRY(bool conforms, conforms_to(ctx, member, value, depth));
          if (conforms == wanted) {
            decided = true;
            break;
          }
        }
        if (c.kind == K::And && decided) fail(value, v.AndConstraintComponent);
        if (c.kind == K::Or && !decided) fail(value, v.OrConstraintComponent);
      }
      return {};
    case K::Xone:
      for (TermId value : values) {
        std::size_t count = 0;
        for (ShapeIndex member : c.shapes) {
          QUARN_TRY(bool conforms, conforms_to(ctx, member, value, depth));
          count += conforms ? 1 : 0;
        }
        if (count != 1) fail(value, v.XoneConstraintComponent);
      }
      return {};
    case K::Property:
      // The property shape's results go straight into results and the parent adds none of its own,
      // unlike Node, which reports one result for a failing value and not the causes.
      for (TermId value : values) QUARN_CHECK(check_shape(ctx, c.index, value, depth + 1, results));
      return {};
    case K::SomeValue: {
      for (TermId value : values) {
        QUARN_TRY(bool conforms, conforms_to(ctx, c.index, value, depth));
        // One conforming value settles it, so later values are not tested. With no values the loop
        // is skipped and the constraint fails.
        if (conforms) return {};
      }
      fail(std::nullopt, v.SomeValueConstraintComponent);
      return {};
    }
    case K::QualifiedValueShape: {
      const QualifiedShape& q = c.qualified;
      std::uint64_t count = 0;
      for (TermId value : values) {
        QUARN_TRY(bool conforms, conforms_to(ctx, q.shape, value, depth));
        if (!conforms) continue;
        bool disqualified = false;
        // A value that also conforms to a sibling does not count. With five values, three
        // conforming to q.shape and one of those also to a sibling, count is 2: a minimum of 3
        // fails, a maximum of 2 passes.
        if (q.disjoint) {
          for (ShapeIndex sibling : q.siblings) {
            QUARN_TRY(disqualified, conforms_to(ctx, sibling, value, depth));
            if (disqualified) break;
          }
        }
        if (!disqualified) ++count;
      }
      // The bound concerns the set of values, so the result carries no value.
      if (q.min_count && count < *q.min_count) fail(std::nullopt, v.QualifiedMinCountConstraintComponent);
      if (q.max_count && count > *q.max_count) fail(std::nullopt, v.QualifiedMaxCountConstraintComponent);
      return {};
    }
    case K::NodeByExpression: {
      // The shape is tested against the focus node, not the values, so this kind adds at most one
      // result per call.
      QUARN_TRY(bool conforms, conforms_to(ctx, c.index, focus, depth));
      if (!conforms) {
        ValidationResult result = new_result(shape, focus, focus, v.NodeByExpressionConstraintComponent);
        result.source_constraint = c.term;
        results.push_back(std::move(result));
      }
      return {};
    }
    case K::ReifierShape: {
      if (!shape.path_index) return {};
      const ShapePath& path = ctx.ir.path_list[*shape.path_index];
      if (path.kind != ShapePath::Kind::Predicate) return {};
      for (TermId value : values) {
        QUARN_TRY(auto reifiers, reifiers_of(ctx, focus, path.predicate, value));
        if (reifiers.empty()) {
          if (c.flag) fail(value, v.ReifierShapeConstraintComponent);
          continue;
        }
        // The first failing reifier ends the search, so a value gives one result however many
        // reifiers fail.
        for (TermId reifier : reifiers) {
          QUARN_TRY(bool conforms, conforms_to(ctx, c.index, reifier, depth));
          if (!conforms) {
            fail(value, v.ReifierShapeConstraintComponent);
            break;
          }
        }
      }
      return {};
    }
    case K::Closed: return check_closed(ctx, shape, c, focus, results);
    case K::MinListLength:
    case K::MaxListLength:
    case K::UniqueMembers:
    case K::MemberShape:
      for (TermId value : values) QUARN_CHECK(check_list(ctx, shape, c, focus, value, depth, results));
      return {};
    // A kind without a case passes silently, so a kind that check_constraint sends here needs its
    // own case above.
    default: return {};
  }
}

}  // namespace quarn::shacl::native
