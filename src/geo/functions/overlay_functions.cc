/*
 * Runs a library set operation on CRS84 arguments, then pulls the coordinates of its result back
 * onto input values that rounding moved them away from. The x and y values of the arguments go
 * into two separate snappers, which must be finished before they are searched. If nothing can be
 * snapped, the library's result is returned as it is.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "geo/crs/crs.h"
#include "geo/crs/engine_literals.h"
#include "geo/functions/engine_functions.h"

namespace quarn::geo {

namespace {

// Values collected from the arguments, sorted once (with their collection order), so that
// each result coordinate finds its nearest value within the tolerance by binary search.
class Snapper {
 public:
  void add(double v) { values_.push_back({v, values_.size()}); }
  // Must run before snap, whose binary search needs sorted values. Non-finite values go first
  // because a NaN has no place in the sort order.
  void finish() {
    std::erase_if(values_, [](const auto& e) { return !std::isfinite(e.first); });
    std::sort(values_.begin(), values_.end());
  }
  bool empty() const { return values_.empty(); }

  // The nearest value within 1e-9 (the earliest collected among equally near ones), or v.
  double snap(double v) const {
    if (!std::isfinite(v)) return v;
    constexpr double TOLERANCE = 1e-9;
    // Pairs compare by value and then by index, so index 0 makes the search start at the first
    // value not below v - 1e-9.
    auto it = std::lower_bound(values_.begin(), values_.end(),
                               std::pair{v - TOLERANCE, std::size_t{0}});
    const std::pair<double, std::size_t>* best = nullptr;
    double best_distance = 0;
    for (; it != values_.end() && it->first <= v + TOLERANCE; ++it) {
      double d = std::fabs(it->first - v);
      if (!best || d < best_distance || (d == best_distance && it->second < best->second)) {
        best = &*it;
        best_distance = d;
      }
    }
    return best ? best->first : v;
  }

 private:
  std::vector<std::pair<double, std::size_t>> values_;
};

std::optional<rdf::Term> overlay_with_snapping(Args args, std::optional<rdf::Term> (*library)(Args)) {
  auto reprojected = reproject_args_to_crs84(args);
  // A view into reprojected when that exists, so reprojected has to stay alive for the whole
  // function.
  Args used = reprojected ? Args(*reprojected) : args;
  auto result = library(used);
  if (!result) return std::nullopt;
  Snapper xs, ys;
  for (const auto& a : used) {
    auto g = parse_geometry_arg(a);
    if (!g) continue;
    // Used only to visit the coordinates; the copy it builds is dropped.
    map_geometry_coords(*g, [&](Coord c) {
      xs.add(c.x);
      ys.add(c.y);
      return c;
    });
  }
  xs.finish();
  ys.finish();
  auto g = parse_geometry_arg(*result);
  if (xs.empty() || !g) return result;
  // Each axis snaps on its own, so a result may pair the x of one input vertex with the y of
  // another.
  auto snapped = map_geometry_coords(*g, [&](Coord c) { return Coord{xs.snap(c.x), ys.snap(c.y)}; });
  if (!snapped) return result;
  return format_geometry(*snapped, output_as_geojson(used));
}

}  // namespace

std::optional<rdf::Term> geo_ext_union(Args args) { return overlay_with_snapping(args, geof_union); }
std::optional<rdf::Term> geo_ext_intersection(Args args) {
  return overlay_with_snapping(args, geof_intersection);
}
std::optional<rdf::Term> geo_ext_difference(Args args) {
  return overlay_with_snapping(args, geof_difference);
}
std::optional<rdf::Term> geo_ext_sym_difference(Args args) {
  return overlay_with_snapping(args, geof_sym_difference);
}

}  // namespace quarn::geo
