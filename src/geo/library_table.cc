/*
 * Binds the GeoSPARQL relation names to the functions that answer them, and wraps such a function
 * so that its calls run with a geometry cache of the wrapper's own.
 */
#include "geo/library_table.h"

#include <array>
#include <memory>

#include "geo/relation_functions.h"

namespace quarn::geo {

namespace {

// Has to stay a macro holding a bare literal: the compiler joins it to the name beside it, which a
// constant could not do.
#define GEOF "http://www.opengis.net/def/function/geosparql/"

// The size is written out, so a new row must raise it: too many rows fail to compile, while too
// few leave value-initialised entries at the end.
constexpr std::array<functions::FunctionEntry, 25> LIBRARY_TABLE = {{
    {GEOF "ehContains", relation_row<Relation::EhContains>},
    {GEOF "ehCoveredBy", relation_row<Relation::EhCoveredBy>},
    {GEOF "ehCovers", relation_row<Relation::EhCovers>},
    {GEOF "ehDisjoint", relation_row<Relation::EhDisjoint>},
    {GEOF "ehEquals", relation_row<Relation::EhEquals>},
    {GEOF "ehInside", relation_row<Relation::EhInside>},
    {GEOF "ehMeet", relation_row<Relation::EhMeet>},
    {GEOF "ehOverlap", relation_row<Relation::EhOverlap>},
    {GEOF "rcc8dc", relation_row<Relation::Rcc8dc>},
    {GEOF "rcc8ec", relation_row<Relation::Rcc8ec>},
    {GEOF "rcc8eq", relation_row<Relation::Rcc8eq>},
    {GEOF "rcc8ntpp", relation_row<Relation::Rcc8ntpp>},
    {GEOF "rcc8ntppi", relation_row<Relation::Rcc8ntppi>},
    {GEOF "rcc8po", relation_row<Relation::Rcc8po>},
    {GEOF "rcc8tpp", relation_row<Relation::Rcc8tpp>},
    {GEOF "rcc8tppi", relation_row<Relation::Rcc8tppi>},
    {GEOF "relate", geof_relate},
    {GEOF "sfContains", relation_row<Relation::SfContains>},
    {GEOF "sfCrosses", relation_row<Relation::SfCrosses>},
    {GEOF "sfDisjoint", relation_row<Relation::SfDisjoint>},
    {GEOF "sfEquals", relation_row<Relation::SfEquals>},
    {GEOF "sfIntersects", relation_row<Relation::SfIntersects>},
    {GEOF "sfOverlaps", relation_row<Relation::SfOverlaps>},
    {GEOF "sfTouches", relation_row<Relation::SfTouches>},
    {GEOF "sfWithin", relation_row<Relation::SfWithin>},
}};

#undef GEOF

}  // namespace

// The span views static storage, so it stays valid after the call.
std::span<const functions::FunctionEntry> library_table() { return LIBRARY_TABLE; }

sparql::CustomFunction library_wrapper(functions::ExtensionFunction function) {
  // Shared ownership lets copies of the returned closure use one cache, which lives until the last
  // copy is gone.
  auto cache = std::make_shared<GeometryCache>();
  return [cache, function](std::span<const rdf::Term> args) {
    // Declared before the call so that it outlives the evaluation and ends only once the result is
    // built.
    GeometryCache::Scope scope(*cache);
    return function(args);
  };
}

}  // namespace quarn::geo
