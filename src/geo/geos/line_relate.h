#pragma once
// The DE-9IM matrix of two geometries made only of points and lines, decided exactly from
// their coordinates: with the exact orientation test and comparisons of coordinates along
// collinear edges, and no crossing point ever computed. Two edges that are not collinear meet
// in at most one point, which covers no length: where it lies inside both, it is a point of
// both interiors unless a boundary point of either is there, and a boundary point is a vertex,
// which is located exactly. Edges on one line overlap in a stretch (both interiors, dimension
// 1) or not, and lines cover a line where their collinear edges do (line_cover.h).
#include <optional>
#include <vector>

#include "geo/geos/geos_context.h"
#include "geo/geos/line_cover.h"
#include "geo/geos/relate_matrix.h"

namespace quarn::geo {

// A point set of points and lines as its edges, its point members, every vertex (the edges'
// ends and the points, sorted) and its boundary (sorted).
struct PointsAndLines {
  std::vector<Segment> segments;
  std::vector<Coord> points;
  std::vector<Coord> vertices;
  std::vector<Coord> boundary;

  bool on_boundary(const Coord& c) const;
};

// Whether `g` holds only points and lines (a Point, MultiPoint, LineString, MultiLineString,
// or a collection of these, empty ones included): no polygon.
bool points_and_lines_only(GEOSContextHandle_t h, const GEOSGeometry* g);

// Whether `g` holds only points and lines, a non-empty line among them.
bool lines_without_polygon(GEOSContextHandle_t h, const GEOSGeometry* g);

// The point set of `g`, which holds only points and lines. The boundary of a LineString or
// MultiLineString is the ends that an odd number of its members share (the mod-2 rule); that
// of a collection's lines the vertices where an odd number of their edges meet (the ends of
// their union); points have none, and a collection's point on its lines is left to them.
// Nothing when GEOS fails.
std::optional<PointsAndLines> read_points_and_lines(GEOSContextHandle_t h, const GEOSGeometry* g);

// The matrix of A against B, both holding only points and lines, their boundaries as
// read_points_and_lines takes them; nothing when GEOS fails.
std::optional<RelateMatrix> relate_points_and_lines(GEOSContextHandle_t h, const GEOSGeometry* a,
                                                    const GEOSGeometry* b);

}  // namespace quarn::geo
