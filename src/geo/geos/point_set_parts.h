#pragma once
// The point set of a geometry as parts that GEOS relates correctly, each lying wholly in the
// geometry's interior or wholly on its boundary. A geometry other than a collection is its own
// point set. A collection is the unary union of its members (so overlapping and adjacent
// members merge), split by dimension: the areal part A, the lines L outside A, the points P
// outside both. A point of the collection lies where the highest-dimensional part holding it
// puts it: on A's boundary also where a line of L touches it, and L's boundary is the ends of
// its merged lines that an odd number of them share (the mod-2 rule). A MultiLineString whose
// members cross is not merged (that would round the crossings): each member is a part of its
// own, cut where an end of the boundary lies inside it, and the boundary is the ends that an
// odd number of members share.
#include <cstddef>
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

  // The one geometry that GEOS relates as this point set under its own rules (the input when it
  // is no collection, the union when it is a single geometry or empty); null otherwise.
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
  bool split_lines(std::vector<Coord>& interior_points, std::vector<Coord>& boundary_points);

  GEOSContextHandle_t h_;
  const GEOSGeometry* input_;
  const GEOSGeometry* whole_ = nullptr;
  bool failed_ = false;
  bool merged_ = false;  // the union succeeded, so L and P lie outside A's interior
  bool members_cross_ = false;  // L is a MultiLineString as given, its members crossing
  const GEOSGeometry* areal_ = nullptr;
  const GEOSGeometry* linear_ = nullptr;
  const GEOSGeometry* points_ = nullptr;
  std::vector<GeosGeometry> owned_;
  std::vector<const GEOSGeometry*> carriers_;
  std::vector<PointSetPart> parts_;
};

}  // namespace quarn::geo
