#pragma once
// The DE-9IM intersection matrix of geometry A against geometry B, and pattern matching.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

struct ParsedGeometry;  // geometry_cache.h

// Entries row-major: II, IB, IE, BI, BB, BE, EI, EB, EE. Each is empty (F, held as 0) or a
// dimension 0, 1 or 2 (held as 1, 2, 3).
struct RelateMatrix {
  enum Entry : std::uint8_t { II, IB, IE, BI, BB, BE, EI, EB, EE };
  std::array<std::uint8_t, 9> entries{};

  std::uint8_t operator[](Entry e) const { return entries[e]; }
  bool empty(Entry e) const { return entries[e] == 0; }
  bool non_empty(Entry e) const { return entries[e] != 0; }

  // From the nine characters F, 0, 1, 2 that GEOS writes; nothing for other text.
  static std::optional<RelateMatrix> parse(std::string_view text);
  std::string text() const;
};

// Whether GEOS's own matrix may be wrong for `g`, so that it is related by the parts of its
// point set (point_set_parts.h): a GeometryCollection (GEOS relates collections wrongly, and
// throws on some), or a LineString or MultiLineString whose edges cross or touch other than
// at the ends they share. GEOS 3.11 rounds such a crossing once for the line and once more
// for each edge of the other geometry through it, and can then find a member outside its own
// multi-curve; it also mislabels edges at crossings on the other geometry's boundary. A line
// that GEOS finds simple goes to GEOS as it is.
bool related_by_parts(const GeosContext& context, const GEOSGeometry* g);

// The matrix of A against B; nothing when GEOS fails. A GeometryCollection counts as the
// point set it covers: its members' union, where each point lies where the
// highest-dimensional part holding it puts it. Two geometries made only of points and lines
// are related exactly from their coordinates (line_relate.h), and so are points and lines
// holding a line against a Polygon or MultiPolygon that GEOS finds valid (line_area_relate.h).
// Against other polygons, lines whose edges cross are related piece by piece, no crossing
// point computed; the boundary of a MultiLineString or LineString is the ends that an odd
// number of its members share (the mod-2 rule). Other geometries go to GEOS as they are.
std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   const GEOSGeometry* b);
// The same for geometries read into the request's cache, with what it holds of them.
std::optional<RelateMatrix> relate(const GeosContext& context, const ParsedGeometry& a,
                                   const ParsedGeometry& b);

// Whether relate() takes A and B as points and lines against an area, decided exactly.
bool lines_against_area(const GeosContext& context, const ParsedGeometry& a,
                        const ParsedGeometry& b);

// Whether A and B share a point, by GEOS for two geometries other than collections and by
// the matrix above otherwise; nothing when GEOS fails.
std::optional<bool> intersects(const GeosContext& context, const GEOSGeometry* a,
                               const GEOSGeometry* b);

// Matches a nine-character pattern against the matrix, entry by entry: "*" any, "T"/"t"
// non-empty, "F"/"f" empty, "0"/"1"/"2" that dimension. The first mismatch answers false;
// a character outside these reached before it, or a pattern that is not nine bytes long,
// gives nothing.
std::optional<bool> matches_pattern(const RelateMatrix& matrix, std::string_view pattern);

}  // namespace quarn::geo
