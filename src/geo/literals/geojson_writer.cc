/*
 * Builds the GeoJSON text by appending to a single string, from a visit over the geometry's
 * alternatives down to arrays, positions and numbers. The helper open starts an object and leaves
 * it unclosed, and write adds the closing brace once the alternative has succeeded. The string is
 * usable only if write returned true and the cancel flag is not set afterwards, so write_geojson
 * tests both before handing it out.
 */
#include "geo/literals/geojson_writer.h"

#include <variant>

#include "geo/literals/number_text.h"
#include "util/cancel_flag.h"
#include "util/overloaded.h"

namespace quarn::geo {

namespace {

void position(std::string& out, const Coord& c) {
  out.push_back('[');
  append_json_number(out, c.x);
  out.push_back(',');
  append_json_number(out, c.y);
  out.push_back(']');
}

// Puts the commas in itself, before every item but the first, so write must append just the item;
// no items give [].
template <class T, class F>
void array(std::string& out, const std::vector<T>& items, F write) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    write(items[i]);
  }
  out.push_back(']');
}

// Stops early once the request's cancel flag says stop (write_geojson then gives nothing).
void positions(std::string& out, const std::vector<Coord>& coords) {
  // After a stop the commas are still written with no positions between them, so the text is no
  // longer JSON and must not leave write_geojson.
  array(out, coords, [&](const Coord& c) {
    if (!util::current_cancelled()) position(out, c);
  });
}

void rings(std::string& out, const Polygon& p) {
  out.push_back('[');
  // The exterior is written even when it has no coordinates, so an empty Polygon gives [[]] and
  // not [].
  positions(out, p.exterior.coords);
  for (const auto& ring : p.interiors) {
    out.push_back(',');
    positions(out, ring.coords);
  }
  out.push_back(']');
}

void open(std::string& out, const char* type) {
  out += "{\"type\":\"";
  out += type;
  out += "\",\"coordinates\":";
}

// The depth is the level of g, starting at 1. A false result leaves a half-written object in out,
// so the caller has to drop the string.
bool write(std::string& out, const Geometry& g, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) return false;
  bool ok = std::visit(
      util::Overloaded{
          [&](const Point& p) {
            open(out, "Point");
            position(out, p.coord);
            return true;
          },
          [&](const Line& l) {
            open(out, "LineString");
            positions(out, {l.start, l.end});
            return true;
          },
          [&](const LineString& l) {
            open(out, "LineString");
            positions(out, l.coords);
            return true;
          },
          [&](const Polygon& p) {
            open(out, "Polygon");
            rings(out, p);
            return true;
          },
          [&](const MultiPoint& m) {
            open(out, "MultiPoint");
            positions(out, m.points);
            return true;
          },
          [&](const MultiLineString& m) {
            open(out, "MultiLineString");
            array(out, m.members, [&](const LineString& l) { positions(out, l.coords); });
            return true;
          },
          [&](const MultiPolygon& m) {
            open(out, "MultiPolygon");
            array(out, m.members, [&](const Polygon& p) { rings(out, p); });
            return true;
          },
          [&](const GeometryCollection& c) {
            // A collection has "geometries" in place of "coordinates" and so cannot use open. The
            // first member that fails ends the loop and the whole write.
            out += "{\"type\":\"GeometryCollection\",\"geometries\":[";
            for (std::size_t i = 0; i < c.members.size(); ++i) {
              if (i) out.push_back(',');
              if (!write(out, c.members[i], depth + 1)) return false;
            }
            out.push_back(']');
            return true;
          },
          [&](const Rect& r) {
            open(out, "Polygon");
            rings(out, rect_polygon(r));
            return true;
          },
          [&](const Triangle& t) {
            open(out, "Polygon");
            rings(out, triangle_polygon(t));
            return true;
          },
      },
      g.value);
  // For a Point at 1, 2 the text is now {"type":"Point","coordinates":[1.0,2.0] and lacks only
  // this brace.
  if (ok) out.push_back('}');
  return ok;
}

}  // namespace

std::optional<std::string> write_geojson(const Geometry& geometry) {
  std::string out;
  // Positions skipped after a stop do not make write return false, so the flag needs its own test,
  // and only once the writing is over.
  if (!write(out, geometry, 1) || util::current_cancel_flag_set()) return std::nullopt;
  return out;
}

}  // namespace quarn::geo
