/*
 * Turns a Geometry into WKT by appending to one string that the helpers pass along. write_wkt
 * starts the recursion at depth 1; write picks the case for the held type, puts the tag word and
 * leaves the coordinates to coord_list, polygon_body or members. A collection calls write again
 * for its members, and a false from any level gives up the whole text. The text may be left half
 * written on the way, so only write_wkt decides whether it is handed out.
 */
#include "geo/literals/wkt_writer.h"

#include <variant>

#include "geo/literals/number_text.h"
#include "util/cancel_flag.h"
#include "util/overloaded.h"

namespace quarn::geo {

namespace {

void coord(std::string& out, const Coord& c) {
  append_wkt_number(out, c.x);
  out.push_back(' ');
  append_wkt_number(out, c.y);
}

// "(x y,x y)", or EMPTY for a member without coordinates.
void coord_list(std::string& out, const std::vector<Coord>& coords) {
  if (coords.empty()) {
    out += "EMPTY";
    return;
  }
  out.push_back('(');
  for (std::size_t i = 0; i < coords.size(); ++i) {
    if (i) out.push_back(',');
    // Stops early once the request's cancel flag says stop (write_wkt then gives nothing).
    if (util::current_cancelled()) break;
    coord(out, coords[i]);
  }
  out.push_back(')');
}

void polygon_body(std::string& out, const Polygon& p) {
  // An empty exterior makes the whole polygon EMPTY, whatever interiors holds; without this test
  // coord_list would give "(EMPTY)". An empty interior ring is still written, as in "((0 0,1 0,1
  // 1,0 0),EMPTY)".
  if (p.exterior.coords.empty()) {
    out += "EMPTY";
    return;
  }
  out.push_back('(');
  coord_list(out, p.exterior.coords);
  for (const auto& ring : p.interiors) {
    out.push_back(',');
    coord_list(out, ring.coords);
  }
  out.push_back(')');
}

// Callers must handle an empty vector first, since this would write "()" for it.
template <class T, class F>
void members(std::string& out, const std::vector<T>& items, F write) {
  out.push_back('(');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    write(items[i]);
  }
  out.push_back(')');
}

bool write(std::string& out, const Geometry& g, std::size_t depth) {
  // Only collections add to the depth, so this bounds the recursion. A Rect or Triangle goes
  // through write again at the same depth, as its polygon adds no nesting.
  if (depth > MAX_GEOMETRY_NESTING) return false;
  return std::visit(
      util::Overloaded{
          [&](const Point& p) {
            out += "POINT(";
            coord(out, p.coord);
            out.push_back(')');
            return true;
          },
          [&](const Line& l) {
            out += "LINESTRING";
            coord_list(out, {l.start, l.end});
            return true;
          },
          [&](const LineString& l) {
            // The blank belongs only before EMPTY: "LINESTRING EMPTY", but "LINESTRING(0 0,1 1)".
            // The test must agree with the one in coord_list.
            out += l.coords.empty() ? "LINESTRING " : "LINESTRING";
            coord_list(out, l.coords);
            return true;
          },
          [&](const Polygon& p) {
            out += p.exterior.coords.empty() ? "POLYGON " : "POLYGON";
            polygon_body(out, p);
            return true;
          },
          [&](const MultiPoint& m) {
            if (m.points.empty()) {
              out += "MULTIPOINT EMPTY";
              return true;
            }
            out += "MULTIPOINT";
            members(out, m.points, [&](const Coord& c) {
              out.push_back('(');
              coord(out, c);
              out.push_back(')');
            });
            return true;
          },
          [&](const MultiLineString& m) {
            if (m.members.empty()) {
              out += "MULTILINESTRING EMPTY";
              return true;
            }
            out += "MULTILINESTRING";
            members(out, m.members, [&](const LineString& l) { coord_list(out, l.coords); });
            return true;
          },
          [&](const MultiPolygon& m) {
            if (m.members.empty()) {
              out += "MULTIPOLYGON EMPTY";
              return true;
            }
            out += "MULTIPOLYGON";
            members(out, m.members, [&](const Polygon& p) { polygon_body(out, p); });
            return true;
          },
          [&](const GeometryCollection& c) {
            if (c.members.empty()) {
              out += "GEOMETRYCOLLECTION EMPTY";
              return true;
            }
            out += "GEOMETRYCOLLECTION(";
            for (std::size_t i = 0; i < c.members.size(); ++i) {
              if (i) out.push_back(',');
              // Leaves an unclosed "GEOMETRYCOLLECTION(" in out, which is harmless only because
              // false makes write_wkt drop the text.
              if (!write(out, c.members[i], depth + 1)) return false;
            }
            out.push_back(')');
            return true;
          },
          [&](const Rect& r) { return write(out, Geometry{rect_polygon(r)}, depth); },
          [&](const Triangle& t) { return write(out, Geometry{triangle_polygon(t)}, depth); },
      },
      g.value);
}

}  // namespace

std::optional<std::string> write_wkt(const Geometry& geometry) {
  std::string out;
  // The flag is tested after write because a cancelled coord_list still closes its parenthesis and
  // write still returns true; without this test a shortened geometry would pass for a complete
  // one.
  if (!write(out, geometry, 1) || util::current_cancel_flag_set()) return std::nullopt;
  return out;
}

}  // namespace quarn::geo
