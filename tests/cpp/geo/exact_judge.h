#pragma once
// Relations of points, lines and areas worked out exactly, for the tests that hold the
// relation functions to them. The judge builds the arrangement of both geometries in rational
// arithmetic: every crossing point computed exactly, every edge (an area's too) cut at every
// point of either geometry on it, and each node and the middle of each piece located in both
// geometries; a node gives a dimension-0 entry, a piece a dimension-1 entry, and an area's
// interior, which no line covers, a dimension-2 entry outside the other geometry. An area must
// be valid (its rings meet in points only) and is located by the parity of its ring edges
// crossed; two areas are not judged.
#include <optional>
#include <string>
#include <vector>

#include "geo/geometry.h"
#include "geo/geos/geometry_cache.h"
#include "geo/geos/geos_context.h"

namespace quarn::geo::testing {

// A geometry: a LINESTRING (one line) or MULTILINESTRING, a POINT (one point) or MULTIPOINT,
// a POLYGON (one polygon) or MULTIPOLYGON, each polygon its closed shell and then its holes.
struct Shape {
  std::vector<std::vector<Coord>> lines;
  std::vector<Coord> points;
  std::vector<std::vector<std::vector<Coord>>> polygons;
  bool multi = false;
};

Shape line(std::vector<Coord> coords);
Shape lines(std::vector<std::vector<Coord>> members);
Shape point(Coord c);
Shape polygon(std::vector<std::vector<Coord>> rings);
Shape polygons(std::vector<std::vector<std::vector<Coord>>> members);

// Coordinates written with 17 significant digits, which read back as the same doubles.
std::string text_of(const Coord& c);
std::string text_of(const Shape& s);

// The exact matrix of A against B, as the nine characters of geof:relate.
std::string judge(const Shape& a, const Shape& b);

// The matrix of A against B as relate() gives it for the GEOS forms of the two WKT texts.
std::optional<std::string> matrix_of(const GeosContext& context, const std::string& a,
                                     const std::string& b);

// The matrix, geof:relate and the eight Simple Features relations through the functions (with
// the caches and prefilters on) against the matrix `want`; empty when all agree, else what
// disagrees.
std::string disagreement(const GeosContext& context, GeometryCache& cache, const std::string& a,
                         const std::string& b, const std::string& want);

// The sign of the orientation of the three points, computed in rationals.
int rational_orientation(const Coord& a, const Coord& b, const Coord& c);

}  // namespace quarn::geo::testing
