#pragma once
// The edges of an area (a Polygon or MultiPolygon that GEOS finds valid), each knowing the
// side on which the area's interior lies, indexed by their boxes; and where a point lies, or
// where the points leaving a point of the boundary in a given direction lie, decided with the
// exact orientation test (orientation.h) alone. The rings of a valid area meet only in points,
// so that along an edge the interior lies on one side and the exterior on the other, and
// around a point of the boundary the edges through it part interior from exterior: the first
// edge met turning clockwise from a direction says on which side of it the direction lies.
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/geos/geos_context.h"
#include "geo/geos/line_cover.h"

namespace quarn::geo {

// Where a point lies in an area, numbered as the columns of the DE-9IM matrix.
enum class Place : std::uint8_t { Interior = 0, Boundary = 1, Exterior = 2 };

// A bounding box; the ends of a box may be infinite.
struct EdgeBox {
  double min_x, min_y, max_x, max_y;

  static EdgeBox of(const Segment& s);
  bool meets(const EdgeBox& other) const {
    return min_x <= other.max_x && other.min_x <= max_x && min_y <= other.max_y &&
           other.min_y <= max_y;
  }
};

class AreaEdges {
 public:
  struct Edge {
    Segment segment;
    bool interior_left;  // the interior lies left of the edge, going from `from` to `to`
  };

  // The edges of `g`, a non-empty Polygon or MultiPolygon that GEOS finds valid (the caller
  // asks GEOS); nothing for another geometry, a ring that turns neither way, or when GEOS fails.
  static std::optional<AreaEdges> of(GEOSContextHandle_t h, const GEOSGeometry* g);

  const std::vector<Edge>& edges() const { return edges_; }

  // Appends the indexes of the edges whose boxes meet `box`.
  void edges_meeting(const EdgeBox& box, std::vector<std::uint32_t>& out) const;

  // Where `p` lies.
  Place locate(const Coord& p) const;

  // Where the points next to `p` on the segment from `p` toward `q` lie: along the boundary,
  // in the interior or in the exterior. `p` is a point of the boundary, `through` the edges
  // that hold it (at an end or inside), and `q` another point. Nothing when no edge holds `p`.
  std::optional<Place> leaving(const Coord& p, const Coord& q,
                               const std::vector<std::uint32_t>& through) const;

  // Where the points of a segment crossing edge `index` inside both, next to the crossing on
  // the side of `c`, lie; `c` lies off the edge's line.
  Place side(std::uint32_t index, const Coord& c) const;

 private:
  bool add_ring(GEOSContextHandle_t h, const GEOSGeometry* ring, bool shell);
  void index();

  std::vector<Edge> edges_;
  // levels_[0] holds the box of each edge, levels_[k] the box of each run of FANOUT boxes of
  // levels_[k - 1]; a ring's edges follow one another, so a run is compact.
  std::vector<std::vector<EdgeBox>> levels_;
};

}  // namespace quarn::geo
