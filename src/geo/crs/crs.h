#pragma once
// The coordinate reference systems the engine's geometry functions accept: CRS84 (lon, lat),
// EPSG:4326 (lat, lon), the British National Grid EPSG:27700, spherical Web Mercator
// EPSG:3857 and the UTM zones 326xx, 327xx and 258xx; their names, canonical IRIs, and point
// transforms through WGS84 longitude/latitude. Every failure is an absent result.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "geo/geometry.h"

namespace quarn::geo {

struct Crs {
  enum class Kind : std::uint8_t { Crs84, Epsg4326, Epsg27700, Epsg3857, Utm };
  Kind kind = Kind::Crs84;
  std::uint16_t code = 0;  // the EPSG code of a UTM zone

  static Crs crs84() { return {}; }
  static Crs utm(std::uint16_t code) { return {Kind::Utm, code}; }
  friend bool operator==(const Crs&, const Crs&) = default;
};

// The system a text names (exact bytes), or nothing.
std::optional<Crs> parse_crs(std::string_view text);
// The canonical register IRI of a system; parse_crs reads it back.
std::string crs_iri(const Crs& crs);

// A WGS84 longitude/latitude in degrees expressed in the system, and back.
std::optional<std::pair<double, double>> from_wgs84(const Crs& crs, double lon, double lat);
std::optional<std::pair<double, double>> to_wgs84(const Crs& crs, double x, double y);

// The geometry with `step` applied to every coordinate in storage order; a Polygon is rebuilt
// with its rings closed, a Rect or Triangle becomes its Polygon. Nothing when the geometry
// nests deeper than MAX_GEOMETRY_NESTING.
std::optional<Geometry> map_geometry_coords(const Geometry& geometry,
                                            const std::function<Coord(Coord)>& step);

// Every coordinate moved from one system to another; nothing when any coordinate fails
// (out of range, not finite, no convergence), or once the calling thread's cancel flag
// (util/cancel_flag.h) says stop. From a system to itself the coordinates are only tested:
// CRS84 in range, the others finite.
std::optional<Geometry> transform_coordinates(const Geometry& geometry, const Crs& from,
                                              const Crs& to);

}  // namespace quarn::geo
