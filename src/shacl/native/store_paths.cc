// Property paths: compiled from the shapes graph into ShapePath entries, evaluated from a focus
// node over the data graph.
#include <algorithm>

#include "shacl/native/compile_context.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {
namespace {

// The same number is written into the message of too_deep_path, so the two change together.
inline constexpr std::uint32_t PATH_DEPTH_LIMIT = 32;

ShaclError too_deep_path() {
  return ShaclError::ill_formed_shapes("property path nests more than 32 deep");
}

ShaclResult<CompiledPathNode> compile_path(CompileContext& ctx, TermId term, std::uint32_t depth);

PathIndex push_path(std::vector<ShapePath>& list, ShapePath path) {
  list.push_back(std::move(path));
  return static_cast<PathIndex>(list.size() - 1);
}

// The members of a list (or one inner path), each compiled one level down; the height of the
// tallest member.
ShaclResult<std::uint32_t> compile_members(CompileContext& ctx, const std::vector<TermId>& terms,
                                           std::uint32_t depth, std::vector<PathIndex>& out) {
  // Height is 0 for a single predicate and one more than the tallest member's for a path with
  // members: an inverse of a predicate inside a sequence gives 2. compile_path needs it to check a
  // reused path at a new depth.
  std::uint32_t height = 0;
  for (TermId member : terms) {
    QUARN_TRY(CompiledPathNode compiled, compile_path(ctx, member, depth + 1));
    out.push_back(compiled.index);
    height = std::max(height, compiled.height + 1);
  }
  return height;
}

ShaclResult<CompiledPathNode> compile_new_path(CompileContext& ctx, TermId term,
                                               std::uint32_t depth) {
  const ShaclVocab& v = ctx.vocab;
  ShapePath path;
  // Whatever is not a blank node is taken as a predicate, which ends the recursion.
  if (term.kind() != core::TermKind::BlankNode) {
    path.predicate = term;
    return CompiledPathNode{push_path(ctx.path_list, std::move(path)), 0};
  }
  auto list = [&](TermId head) {
    return ctx.shapes.read_list(head, v.first, v.rest, v.nil);
  };
  QUARN_TRY(auto head, ctx.shapes.first_object(term, v.first));
  // rdf:first is looked for before the path properties, so a node carrying both is read as a
  // sequence. Here the node itself is the list head, while an alternative has its list as an
  // object.
  if (head) {
    QUARN_TRY(auto members, list(term));
    path.kind = ShapePath::Kind::Sequence;
    // Repeats stay in a sequence, unlike in an alternative below: p followed by p means two steps.
    QUARN_TRY(std::uint32_t height, compile_members(ctx, members, depth, path.members));
    return CompiledPathNode{push_path(ctx.path_list, std::move(path)), height};
  }
  const std::pair<TermId, ShapePath::Kind> unary[] = {
      {v.inversePath, ShapePath::Kind::Inverse},
      {v.zeroOrMorePath, ShapePath::Kind::ZeroOrMore},
      {v.oneOrMorePath, ShapePath::Kind::OneOrMore},
      {v.zeroOrOnePath, ShapePath::Kind::ZeroOrOne},
  };
  for (auto [predicate, kind] : unary) {
    QUARN_TRY(auto inner, ctx.shapes.first_object(term, predicate));
    if (!inner) continue;
    path.kind = kind;
    QUARN_TRY(std::uint32_t height, compile_members(ctx, {*inner}, depth, path.members));
    return CompiledPathNode{push_path(ctx.path_list, std::move(path)), height};
  }
  QUARN_TRY(auto alternatives, ctx.shapes.first_object(term, v.alternativePath));
  if (alternatives) {
    QUARN_TRY(auto members, list(*alternatives));
    path.kind = ShapePath::Kind::Alternative;
    QUARN_TRY(std::uint32_t height, compile_members(ctx, members, depth, path.members));
    // Every caller keeps each reached node once, so a member written again (one path node
    // named twice) adds nothing: it is kept once, or a chain of such lists would double the
    // work at every level.
    util::HashSet<PathIndex> kept;
    std::erase_if(path.members, [&](PathIndex m) { return !kept.insert(m).second; });
    return CompiledPathNode{push_path(ctx.path_list, std::move(path)), height};
  }
  return std::unexpected(
      ShaclError::ill_formed_shapes("sh:path is a blank node with no recognised path expression"));
}

// A path node is compiled once per compilation; a node met again reuses its entry, which keeps
// shared sub-paths (a list naming one node many times) from multiplying.
ShaclResult<CompiledPathNode> compile_path(CompileContext& ctx, TermId term, std::uint32_t depth) {
  if (depth > PATH_DEPTH_LIMIT) return std::unexpected(too_deep_path());
  if (auto known = ctx.compiled_paths.find(term); known != ctx.compiled_paths.end()) {
    // The entry may have been compiled nearer the top than it is used now. A path of height 5
    // first met at depth 2 is accepted, but met again at depth 28 it would reach 33 and is
    // refused.
    if (depth + known->second.height > PATH_DEPTH_LIMIT) return std::unexpected(too_deep_path());
    return known->second;
  }
  QUARN_TRY(CompiledPathNode compiled, compile_new_path(ctx, term, depth));
  // The entry is added after its members are compiled, so a path that contains itself is not found
  // above; it recurses until the depth limit and ends as an error.
  ctx.compiled_paths.emplace(term, compiled);
  return compiled;
}

// std::unique drops just neighbouring repeats, so the sort has to come first.
void sort_unique(std::vector<TermId>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

// Appends to out without clearing it and may leave repeats; value_nodes, path_closure and the
// Sequence case remove them.
ShaclResult<void> eval_path(ValidationContext& ctx, PathIndex index, TermId node,
                            std::vector<TermId>& out);

// Every node reachable in one or more steps of the inner path, once each, depth first.
ShaclResult<void> path_closure(ValidationContext& ctx, PathIndex inner, TermId start,
                               std::vector<TermId>& out) {
  // start is not marked as reached, because it belongs in the answer only if a step leads back to
  // it: with a to b and b to a, the closure from a is b, a.
  std::vector<TermId> stack{start};
  util::HashSet<TermId, core::TermIdHash> reached;
  std::vector<TermId> step;
  while (!stack.empty()) {
    TermId node = stack.back();
    stack.pop_back();
    step.clear();
    QUARN_CHECK(eval_path(ctx, inner, node, step));
    for (TermId next : step) {
      if (!reached.insert(next).second) continue;
      out.push_back(next);
      stack.push_back(next);
    }
  }
  return {};
}

ShaclResult<void> eval_path(ValidationContext& ctx, PathIndex index, TermId node,
                            std::vector<TermId>& out) {
  const ShapePath& path = ctx.ir.path_list[index];
  QUARN_CHECK(ctx.spend());
  switch (path.kind) {
    case ShapePath::Kind::Predicate:
      return ctx.objects_along(node, path.predicate, out);
    case ShapePath::Kind::Inverse: {
      const ShapePath& inner = ctx.ir.path_list[path.members[0]];
      if (inner.kind != ShapePath::Kind::Predicate) {
        return std::unexpected(ShaclError::unsupported("sh:inversePath over a compound path"));
      }
      QUARN_TRY(auto subjects, ctx.data.subjects_of(inner.predicate, node));
      out.insert(out.end(), subjects.begin(), subjects.end());
      return {};
    }
    case ShapePath::Kind::Sequence: {
      // The frontier holds the nodes reached after the members so far. Removing repeats after each
      // member matters: if ten nodes lead to the same one, the next member is evaluated from it
      // once, not ten times. An empty frontier runs through the remaining members and gives
      // nothing.
      TermBuffer frontier(ctx), next(ctx);
      frontier->push_back(node);
      for (PathIndex member : path.members) {
        next->clear();
        for (TermId from : *frontier) QUARN_CHECK(eval_path(ctx, member, from, *next));
        sort_unique(*next);
        std::swap(*frontier, *next);
      }
      out.insert(out.end(), frontier->begin(), frontier->end());
      return {};
    }
    case ShapePath::Kind::Alternative:
      for (PathIndex member : path.members) QUARN_CHECK(eval_path(ctx, member, node, out));
      return {};
    case ShapePath::Kind::ZeroOrMore:
      // Zero steps reach the node itself. A cycle can add it again through path_closure, and the
      // caller removes the repeat.
      out.push_back(node);
      return path_closure(ctx, path.members[0], node, out);
    case ShapePath::Kind::OneOrMore:
      return path_closure(ctx, path.members[0], node, out);
    case ShapePath::Kind::ZeroOrOne:
      out.push_back(node);
      return eval_path(ctx, path.members[0], node, out);
  }
  return {};
}

}  // namespace

ShaclResult<PathIndex> parse_path(CompileContext& ctx, TermId term, std::uint32_t depth) {
  QUARN_TRY(CompiledPathNode compiled, compile_path(ctx, term, depth));
  return compiled.index;
}

// out is cleared first, so a caller can reuse the buffer; on success it holds each value node
// once, in ascending order, which lets MinCount and MaxCount go by its size.
ShaclResult<void> value_nodes(ValidationContext& ctx, PathIndex path, TermId focus,
                              std::vector<TermId>& out) {
  out.clear();
  QUARN_CHECK(eval_path(ctx, path, focus, out));
  sort_unique(out);
  return {};
}

}  // namespace quarn::shacl::native
