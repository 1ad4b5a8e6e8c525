#pragma once
// The 24 GeoSPARQL topological relations (Simple Features, Egenhofer, RCC8) as tests on the
// DE-9IM matrix. The Simple Features tests are the dimension-aware OGC ones; the Egenhofer
// and RCC8 relations follow the GeoSPARQL 1.1 intersection patterns; the three equality
// relations share one test that also treats two empty geometries as equal.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "geo/geos/relate_matrix.h"

namespace quarn::geo {

enum class Relation : std::uint8_t {
  SfEquals, SfDisjoint, SfIntersects, SfTouches, SfCrosses, SfWithin, SfContains, SfOverlaps,
  EhEquals, EhDisjoint, EhMeet, EhOverlap, EhCovers, EhCoveredBy, EhInside, EhContains,
  Rcc8eq, Rcc8dc, Rcc8ec, Rcc8po, Rcc8tppi, Rcc8tpp, Rcc8ntpp, Rcc8ntppi,
};

inline constexpr std::array<std::string_view, 24> RELATION_NAMES = {
    "sfEquals", "sfDisjoint", "sfIntersects", "sfTouches", "sfCrosses",  "sfWithin",
    "sfContains", "sfOverlaps", "ehEquals",   "ehDisjoint", "ehMeet",    "ehOverlap",
    "ehCovers", "ehCoveredBy", "ehInside",    "ehContains", "rcc8eq",    "rcc8dc",
    "rcc8ec",   "rcc8po",      "rcc8tppi",    "rcc8tpp",    "rcc8ntpp",  "rcc8ntppi",
};

inline std::string_view relation_name(Relation r) {
  return RELATION_NAMES[static_cast<std::size_t>(r)];
}

// The relation whose local name follows `namespace_iri` in the IRI (exact comparison).
std::optional<Relation> relation_in_namespace(std::string_view iri,
                                              std::string_view namespace_iri);

// Whether the relation holds for A and B given their matrix.
bool relation_holds(Relation relation, const RelateMatrix& matrix);

// What rectangles that are apart say about the relation: it implies that the geometries
// meet (so it is false), it holds for every pair that does not meet (so it is true), or
// neither (the matrix decides).
enum class ApartAnswer : std::uint8_t { False, True, Unknown };
ApartAnswer answer_when_apart(Relation relation);

}  // namespace quarn::geo
