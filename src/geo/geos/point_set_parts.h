#pragma once
// The point set of a geometry as parts that GEOS relates correctly, each lying wholly in the
// geometry's interior or wholly on its boundary. A geometry other than a collection or a line
// whose edges cross is its own point set. A collection that holds a polygon is the unary union
// of its members (so overlapping and adjacent members merge), split by dimension: the areal
// part A, the lines L outside A, the points P outside both. A point of the collection lies
// where the highest-dimensional part holding it puts it: on A's boundary also where a line of
// L touches it, and L's boundary is the ends of its merged lines that an odd number of them
// share (the mod-2 rule). A collection of lines and points is not merged (that would round the
// lines' crossings): its lines are taken as given, under the same boundary rule, and a point
// on them is left to them. Nor is a MultiLineString or LineString whose edges cross: its
// boundary is the ends that an odd number of its members share. Lines taken as given are cut
// where a point of their boundary lies inside an edge, and split into pieces that GEOS finds
// simple, each a part of its own.
#include <array>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

// The interior (row 0) or the boundary (row 1) of a carrier geometry, as GEOS relates it under
// the endpoint rule (every end of a line lies on its boundary), lying wholly in the interior
// (location 0) or on the boundary (location 1) of the geometry it is part of.
struct PointSetPart {
  std::size_t carrier;
  int row;
  int location;
};

class PointSetParts {
 public:
  // The point set of `g` as it is to be related with `other`, `by_parts` as related_by_parts
  // answers for `g` (relate_matrix.h): the vertices of `other` that lie on the edges of a
  // collection's members are written into them before the union, so that the union's
  // rounding leaves them where they are (edge_vertices.h).
  PointSetParts(GEOSContextHandle_t h, const GEOSGeometry* g, bool by_parts,
                const GEOSGeometry* other);

  bool failed() const { return failed_; }

  // The one geometry that GEOS relates as this point set under its own rules (the input when
  // GEOS relates it as it is, the union when it is a single geometry or empty, a collection's
  // lines when they are simple and all it holds, or its points when they are); null otherwise.
  const GEOSGeometry* whole() const { return whole_; }

  // Makes the parts; false when GEOS fails.
  bool split();
  // The geometries that carry the parts: their closures together are the point set. An empty
  // point set has one empty carrier and no part.
  const std::vector<const GEOSGeometry*>& carriers() const { return carriers_; }
  const std::vector<PointSetPart>& parts() const { return parts_; }

 private:
  void classify(const GEOSGeometry* g);
  const GEOSGeometry* keep(GeosGeometry g);
  void add(const GEOSGeometry* carrier, std::vector<PointSetPart> parts);
  bool group(std::array<std::vector<GeosGeometry>, 3>& members);
  bool split_lines(std::vector<Coord>& interior_points, std::vector<Coord>& boundary_points);
  bool add_simple_groups(const std::vector<std::vector<Coord>>& pieces,
                         std::set<std::pair<double, double>>& ends);

  GEOSContextHandle_t h_;
  const GEOSGeometry* input_;
  const GEOSGeometry* whole_ = nullptr;
  bool failed_ = false;
  bool merged_ = false;  // the union succeeded, so L and P lie outside A's interior
  // L's edges are taken as given and may cross (a MultiLineString or LineString, or a
  // collection's lines, that GEOS finds not simple): split_lines groups its pieces into
  // carriers that GEOS finds simple.
  bool lines_as_given_ = false;
  // L is a collection's lines taken without merging (it has no polygon): its boundary is that
  // of their union, and a point member on them is left to them (line_vertices_).
  bool collection_lines_ = false;
  std::set<std::pair<double, double>> line_vertices_;
  const GEOSGeometry* areal_ = nullptr;
  const GEOSGeometry* linear_ = nullptr;
  const GEOSGeometry* points_ = nullptr;
  std::vector<GeosGeometry> owned_;
  std::vector<const GEOSGeometry*> carriers_;
  std::vector<PointSetPart> parts_;
};

}  // namespace quarn::geo
