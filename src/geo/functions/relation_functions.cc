#include "geo/functions/relation_functions.h"

#include <memory>
#include <utility>

#include "geo/geos/line_relate.h"
#include "geo/literals/geometry_literal.h"

namespace quarn::geo {

namespace {

using Parsed = std::shared_ptr<const ParsedGeometry>;

// The answer of a prepared GEOS predicate where it is the relation's own test, for
// non-empty valid geometries other than collections, one of them a polygon; nothing where the
// matrix must decide (on invalid input the prepared predicates and the matrix can disagree;
// points and lines are related exactly, among themselves and against a valid area,
// line_relate.h and line_area_relate.h, so that every relation of such a pair follows from
// its one matrix). Lines whose edges cross (related by parts) take the intersection test,
// which computes no crossing point, but not the containment tests, which GEOS answers from its
// own matrix.
std::optional<bool> prepared_answer(const GeosContext& context, Relation relation,
                                    const ParsedGeometry& a, const ParsedGeometry& b) {
  if (a.envelope.empty || b.envelope.empty || a.geos_is_collection || b.geos_is_collection)
    return std::nullopt;
  auto h = context.handle();
  if ((points_and_lines_only(h, a.geos.get()) && points_and_lines_only(h, b.geos.get())) ||
      lines_against_area(context, a, b))
    return std::nullopt;
  // The prepared side and its predicate: B intersects A, B contains A (within), A contains B.
  const ParsedGeometry *side = &b, *other = &a;
  bool contains = true;
  switch (relation) {
    case Relation::SfIntersects:
    case Relation::SfDisjoint:
    case Relation::EhDisjoint: contains = false; break;
    case Relation::SfWithin: break;
    case Relation::SfContains: std::swap(side, other); break;
    default: return std::nullopt;
  }
  if ((contains && (a.by_parts || b.by_parts)) || !a.valid(context) || !b.valid(context))
    return std::nullopt;
  const auto* p = side->prepared(context);
  if (!p) return std::nullopt;
  char answer = contains ? GEOSPreparedContains_r(h, p, other->geos.get())
                         : GEOSPreparedIntersects_r(h, p, other->geos.get());
  if (answer == 2) return std::nullopt;
  bool disjoint = relation == Relation::SfDisjoint || relation == Relation::EhDisjoint;
  return disjoint ? answer == 0 : answer == 1;
}

std::optional<bool> holds(Relation relation, const ParsedGeometry& a, const ParsedGeometry& b) {
  bool fast = GeometryCache::enabled();
  if (fast && a.envelope.apart_from(b.envelope)) {
    switch (answer_when_apart(relation)) {
      case ApartAnswer::False: return false;
      case ApartAnswer::True: return true;
      case ApartAnswer::Unknown: break;
    }
  }
  if (!a.geos || !b.geos) return std::nullopt;
  const GeosContext& context = thread_geos_context();
  if (fast)
    if (auto answer = prepared_answer(context, relation, a, b)) return answer;
  auto matrix = relate(context, a, b);
  if (!matrix) return std::nullopt;
  return relation_holds(relation, *matrix);
}

}  // namespace

std::optional<rdf::Term> relation_function(GeometryCache& cache, Relation relation,
                                           std::span<const rdf::Term> args) {
  if (args.size() != 2) return std::nullopt;
  Parsed a = cache.get(args[0]);
  if (!a) return std::nullopt;
  Parsed b = cache.get(args[1]);
  if (!b) return std::nullopt;
  auto answer = holds(relation, *a, *b);
  if (!answer) return std::nullopt;
  return boolean_literal(*answer);
}

std::optional<rdf::Term> geof_relate(GeometryCache& cache, std::span<const rdf::Term> args) {
  if (args.size() != 3) return std::nullopt;
  Parsed a = cache.get(args[0]);
  if (!a) return std::nullopt;
  Parsed b = cache.get(args[1]);
  if (!b || !args[2].is_literal() || !a->geos || !b->geos) return std::nullopt;
  auto matrix = relate(thread_geos_context(), *a, *b);
  if (!matrix) return std::nullopt;
  auto answer = matches_pattern(*matrix, args[2].value());
  if (!answer) return std::nullopt;
  return boolean_literal(*answer);
}

namespace {

// The current cache, or a fresh one for this call only.
template <class F>
std::optional<rdf::Term> with_cache(F call) {
  if (GeometryCache* cache = GeometryCache::current()) return call(*cache);
  GeometryCache own;
  return call(own);
}

}  // namespace

std::optional<rdf::Term> relation_function(Relation relation, std::span<const rdf::Term> args) {
  return with_cache([&](GeometryCache& cache) { return relation_function(cache, relation, args); });
}

std::optional<rdf::Term> geof_relate(std::span<const rdf::Term> args) {
  return with_cache([&](GeometryCache& cache) { return geof_relate(cache, args); });
}

}  // namespace quarn::geo
