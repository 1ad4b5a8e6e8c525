/*
 * Turns GeoJSON text into a Geometry in three steps that must keep their order: a scan of the raw
 * characters bounds the nesting, the text is parsed into a JSON value, and recursive readers walk
 * that value from the outer object down to single positions. A failure is an empty optional that
 * callers pass straight up, so one bad position discards the whole result. Depth is 1 at the outer
 * object and grows by one with each collection entered. The only state shared between the steps is
 * the calling thread's cancel flag, tested at each position and, for large texts, during the
 * parse.
 */
#include "geo/literals/geojson_reader.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/cancel_flag.h"

namespace quarn::geo {

namespace {

using Json = nlohmann::json;

// Each collection level takes two JSON levels (its object and its "geometries" array); a
// FeatureCollection and the deepest coordinate arrays add a few more.
constexpr std::size_t MAX_JSON_NESTING = 2 * MAX_GEOMETRY_NESTING + 16;

// True when no array or object nests deeper than MAX_JSON_NESTING; checked before the text
// is parsed so that no deep document is ever built.
bool nesting_within_bound(std::string_view text) {
  // Brackets inside strings do not count, so the scan has to follow strings too. It does not pair
  // bracket kinds: for [[}] the depth goes 1, 2, 1, 0, and refusing such text is left to the
  // parser.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The escaped character is skipped so that \" does not end the string; a backslash as the
      // last character just ends the loop.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_NESTING) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for a depth above zero keeps a surplus closing bracket from wrapping the unsigned
      // count.
      --depth;
    }
  }
  return true;
}

// Every coordinate passes through here, which makes it the place where a long conversion notices a
// stop; the empty result then unwinds all the callers.
std::optional<Coord> position(const Json& j) {
  if (util::current_cancelled()) return std::nullopt;
  if (!j.is_array() || j.size() < 2 || !j[0].is_number() || !j[1].is_number())
    return std::nullopt;
  return Coord{j[0].get<double>(), j[1].get<double>()};
}

std::optional<LineString> positions(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  LineString line;
  line.coords.reserve(j.size());
  for (const auto& p : j) {
    auto c = position(p);
    if (!c) return std::nullopt;
    line.coords.push_back(*c);
  }
  return line;
}

std::optional<Polygon> polygon(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<LineString> rings;
  for (const auto& r : j) {
    auto ring = positions(r);
    if (!ring || !is_closed_ring(*ring)) return std::nullopt;
    rings.push_back(std::move(*ring));
  }
  if (rings.empty()) return Polygon{};
  // The first ring is the exterior. It is moved out before erase shifts the remaining rings down
  // to become the interiors.
  LineString exterior = std::move(rings.front());
  rings.erase(rings.begin());
  return Polygon{std::move(exterior), std::move(rings)};
}

// Calls read on each element in order; one element without a result fails the whole array, while
// [] gives an empty vector.
template <class Member, class Read>
std::optional<std::vector<Member>> members(const Json& j, Read read) {
  if (!j.is_array()) return std::nullopt;
  std::vector<Member> out;
  out.reserve(j.size());
  for (const auto& m : j) {
    auto member = read(m);
    if (!member) return std::nullopt;
    out.push_back(std::move(*member));
  }
  return out;
}

// The pointer leads into the object's own storage, so it is valid only while the parsed document
// lives unchanged. Null means that the name is absent; a JSON null gives a pointer to that null
// value.
const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Knows the seven geometry types only. Feature and FeatureCollection end in nothing here, so
// neither can stand inside a GeometryCollection or as a Feature's geometry. The depth is the level
// of this object itself.
std::optional<Geometry> geometry_object(const Json& j, const std::string& type,
                                        std::size_t depth) {
  if (type == "GeometryCollection") {
    const Json* g = member(j, "geometries");
    // At the deepest permitted level a collection has to be empty, since its members would be at
    // MAX_GEOMETRY_NESTING + 1.
    if (!g || !g->is_array() || (!g->empty() && depth >= MAX_GEOMETRY_NESTING))
      return std::nullopt;
    auto m = members<Geometry>(*g, [&](const Json& x) -> std::optional<Geometry> {
      if (!x.is_object()) return std::nullopt;
      auto t = member(x, "type");
      if (!t || !t->is_string()) return std::nullopt;
      return geometry_object(x, t->get<std::string>(), depth + 1);
    });
    if (!m) return std::nullopt;
    return Geometry{GeometryCollection{std::move(*m)}};
  }
  const Json* c = member(j, "coordinates");
  if (!c) return std::nullopt;
  if (type == "Point") {
    auto p = position(*c);
    if (!p) return std::nullopt;
    return Geometry{Point{*p}};
  }
  if (type == "LineString") {
    auto l = positions(*c);
    if (!l) return std::nullopt;
    return Geometry{std::move(*l)};
  }
  if (type == "Polygon") {
    auto p = polygon(*c);
    if (!p) return std::nullopt;
    return Geometry{std::move(*p)};
  }
  if (type == "MultiPoint") {
    auto l = positions(*c);
    if (!l) return std::nullopt;
    return Geometry{MultiPoint{std::move(l->coords)}};
  }
  if (type == "MultiLineString") {
    auto m = members<LineString>(*c, positions);
    if (!m) return std::nullopt;
    return Geometry{MultiLineString{std::move(*m)}};
  }
  if (type == "MultiPolygon") {
    auto m = members<Polygon>(*c, polygon);
    if (!m) return std::nullopt;
    return Geometry{MultiPolygon{std::move(*m)}};
  }
  return std::nullopt;
}

// A Feature's geometry: nothing when it is missing, null or does not convert.
std::optional<Geometry> feature_geometry(const Json& feature, std::size_t depth) {
  if (!feature.is_object()) return std::nullopt;
  const Json* g = member(feature, "geometry");
  if (!g || !g->is_object()) return std::nullopt;
  const Json* t = member(*g, "type");
  if (!t || !t->is_string()) return std::nullopt;
  return geometry_object(*g, t->get<std::string>(), depth);
}

std::optional<Geometry> object(const Json& j, std::size_t depth) {
  if (!j.is_object()) return std::nullopt;
  const Json* t = member(j, "type");
  if (!t || !t->is_string()) return std::nullopt;
  const std::string& type = t->get_ref<const std::string&>();
  if (type == "Feature") return feature_geometry(j, depth);
  if (type == "FeatureCollection") {
    const Json* features = member(j, "features");
    if (!features || !features->is_array()) return std::nullopt;
    GeometryCollection collection;
    for (const auto& f : *features) {
      if (!f.is_object()) return std::nullopt;
      // Null and missing part ways here: a null geometry drops the feature, while a missing one
      // goes on to feature_geometry and fails the whole collection.
      const Json* g = member(f, "geometry");
      if (g && g->is_null()) continue;  // features without a geometry are left out
      // The result is itself a GeometryCollection and uses up a level: with the FeatureCollection
      // at depth 1, its features' geometries are read at depth 2.
      if (depth >= MAX_GEOMETRY_NESTING) return std::nullopt;
      auto geometry = feature_geometry(f, depth + 1);
      if (!geometry) return std::nullopt;
      collection.members.push_back(std::move(*geometry));
    }
    return Geometry{std::move(collection)};
  }
  return geometry_object(j, type, depth);
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  Json j;
  if (text.size() < WATCHED_PARSE_BYTES) {
    j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  } else {
    // The parse's callback sees every value; throwing is the one way to end the parse there.
    struct Stopped {};
    auto watch = [](int, Json::parse_event_t, Json&) {
      if (util::current_cancelled()) throw Stopped{};
      return true;
    };
    try {
      // Switching exceptions off covers only the parser's own errors; one thrown by the callback
      // still passes through and is caught below.
      j = Json::parse(text, watch, /*allow_exceptions=*/false);
    } catch (const Stopped&) {
      return std::nullopt;
    }
  }
  // With exceptions off, a syntax error comes back as a discarded value, which must not reach the
  // readers.
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<Geometry> read_geojson(std::string_view text) {
  if (!nesting_within_bound(text)) return std::nullopt;
  auto j = parse_json(text);
  if (!j) return std::nullopt;
  return object(*j, 1);
}

}  // namespace quarn::geo
