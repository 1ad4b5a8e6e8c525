/*
 * Two constant tables pair function IRIs with the functions that answer them, and everything else
 * here reads those tables. One accessor hands out each table as a view, and a third function
 * merges their IRIs into one sorted list. The wrapper turns a table's function into a callable
 * that first tries to rewrite its arguments as CRS84 and then calls the function with whichever
 * arguments apply.
 */
#include "geo/functions/library_table.h"

#include <algorithm>
#include <array>

#include "geo/crs/engine_literals.h"
#include "geo/functions/engine_functions.h"
#include "geo/functions/relation_functions.h"

namespace quarn::geo {

namespace {

// A macro rather than a constant, because adjacent string literals are joined at compile time:
// GEOF "area" becomes one literal. It is undefined again after the tables.
#define GEOF "http://www.opengis.net/def/function/geosparql/"

// The library's own distance and getSRID rows are replaced at registration by the engine's
// functions of the same IRIs; they hold those same functions.
constexpr auto LIBRARY_TABLE = std::to_array<functions::FunctionEntry>({
    {GEOF "area", geof_area},
    {GEOF "asGeoJSON", geof_as_geojson},
    {GEOF "centroid", geof_centroid},
    {GEOF "convexHull", geof_convex_hull},
    {GEOF "coordinateDimension", geof_coordinate_dimension},
    {GEOF "difference", geof_difference},
    {GEOF "dimension", geof_dimension},
    {GEOF "distance", geo_ext_distance},
    {GEOF "ehContains", relation_row<Relation::EhContains>},
    {GEOF "ehCoveredBy", relation_row<Relation::EhCoveredBy>},
    {GEOF "ehCovers", relation_row<Relation::EhCovers>},
    {GEOF "ehDisjoint", relation_row<Relation::EhDisjoint>},
    {GEOF "ehEquals", relation_row<Relation::EhEquals>},
    {GEOF "ehInside", relation_row<Relation::EhInside>},
    {GEOF "ehMeet", relation_row<Relation::EhMeet>},
    {GEOF "ehOverlap", relation_row<Relation::EhOverlap>},
    {GEOF "envelope", geof_envelope},
    {GEOF "getSRID", geo_ext_get_srid},
    {GEOF "intersection", geof_intersection},
    {GEOF "isEmpty", geof_is_empty},
    {GEOF "isSimple", geof_is_simple},
    {GEOF "length", geof_length},
    {GEOF "perimeter", geof_perimeter},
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
    {GEOF "spatialDimension", geof_coordinate_dimension},
    {GEOF "symDifference", geof_sym_difference},
    {GEOF "union", geof_union},
});

// Two IRIs share quarn_transform, so a change to that function shows under both. The four set
// operations here call the library's geof_ functions directly, not through a table, so they still
// reach them when their rows take the place of the library's.
constexpr auto ENGINE_TABLE = std::to_array<functions::FunctionEntry>({
    {GEOF "buffer", geo_ext_buffer},
    {GEOF "boundary", geo_ext_boundary},
    {"urn:quarn:function#transform", quarn_transform},
    {"http://jena.apache.org/function/spatial#transformSRS", quarn_transform},
    {"http://jena.apache.org/function/spatial#transformDatatype", spatial_transform_datatype},
    {"http://jena.apache.org/function/spatial#transform", spatial_transform},
    {GEOF "getSRID", geo_ext_get_srid},
    {GEOF "union", geo_ext_union},
    {GEOF "intersection", geo_ext_intersection},
    {GEOF "difference", geo_ext_difference},
    {GEOF "symDifference", geo_ext_sym_difference},
    {GEOF "distance", geo_ext_distance},
});

#undef GEOF

}  // namespace

// The view refers to a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const functions::FunctionEntry> library_table() { return LIBRARY_TABLE; }
std::span<const functions::FunctionEntry> engine_table() { return ENGINE_TABLE; }

// Copies the IRIs of both tables, sorts them and drops repeats. The 43 library rows and 12 engine
// rows share six IRIs, so 49 remain.
std::vector<std::string> geosparql_functions() {
  std::vector<std::string> iris;
  for (const functions::FunctionEntry& row : LIBRARY_TABLE) iris.emplace_back(row.text);
  for (const functions::FunctionEntry& row : ENGINE_TABLE) iris.emplace_back(row.text);
  // std::string compares its bytes as unsigned values, a prefix first.
  std::sort(iris.begin(), iris.end());
  // std::unique drops only neighbouring equals, so the sort has to come first.
  iris.erase(std::unique(iris.begin(), iris.end()), iris.end());
  return iris;
}

// The callable captures the function by value and nothing else, so it doesn't depend on the table
// it came from.
sparql::CustomFunction library_wrapper(functions::ExtensionFunction function) {
  return [function](std::span<const rdf::Term> args) {
    // The rewritten terms live until the end of this statement, long enough for the call that
    // views them. An empty result means the original arguments are passed on unchanged.
    if (auto reprojected = reproject_args_to_crs84(args)) return function(*reprojected);
    return function(args);
  };
}

}  // namespace quarn::geo
