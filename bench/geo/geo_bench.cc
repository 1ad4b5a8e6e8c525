// GeoSPARQL figures, run by hand:
//
//   geo_bench join POINTS POLYGONS rewrite|filter cached|uncached
//     A point-in-polygon join over a memory store: POINTS features with a default geometry
//     (points on a grid) against POLYGONS regions with a geometry (squares tiling the grid),
//     through the topology rewrite (?f geo:sfWithin ?r) or through the same question written
//     by hand with FILTER(geof:sfWithin(?a, ?b)), with the relation caches and prefilters on or off. Prints the matches, the CPU
//     time, the relation calls per CPU second and the process's peak memory; run each mode
//     in a process of its own so that the peak is its own.
//
//   geo_bench parse
//     Reading WKT polygon literals of 10, 1,000 and 100,000 vertices: vertices and
//     megabytes per CPU second.
//
//   geo_bench functions
//     Union and intersection of two 10,000-vertex polygons (with snapping), the geodesic
//     area of a 1,000,000-vertex ring, point transforms per second into and out of each
//     reference system.
//
//   geo_bench lines
//     Relations between lines: sfIntersects, sfWithin, sfCrosses and sfTouches through the
//     relation functions (with the request's cache) on every pair of a set of lines of 5, 50
//     and 1,000 vertices, simple (running left to right) or crossing themselves (random
//     walks): relation calls per CPU second.
//
//   geo_bench areas
//     Lines against areas: sfIntersects, sfWithin, sfCrosses and sfTouches through the relation
//     functions (with the request's cache), and geof:relate, for short lines of 5 vertices
//     (inside, across the boundary and outside) against a circle of 10, 100 and 1,000
//     vertices: relation calls per CPU second.
//
//   geo_bench distance POINTS OTHERS
//     A distance join: FILTER(geof:distance(?a, ?b, uom:metre) < 50000) over POINTS × OTHERS
//     points in a memory store.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_time.h"
#include "engine/extensions/request_caches.h"
#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"
#include "geo/crs/crs.h"
#include "geo/functions/engine_functions.h"
#include "geo/functions/relation_functions.h"
#include "geo/geos/geometry_cache.h"
#include "geo/literals/geometry_literal.h"
#include "geo/vocabulary.h"
#include "rdf/vocab.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace {

using namespace quarn;

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const std::string EX = "http://ex.org/";

void add(store::Storage& storage, rdf::Term s, std::string_view p, rdf::Term o) {
  auto done = store::insert_quad(storage, rdf::Quad{std::move(s), rdf::Term::iri(std::string(p)),
                                                    std::move(o), std::nullopt});
  if (!done) std::abort();
}

rdf::Term wkt(std::string text) {
  return rdf::Term::typed_literal(std::move(text), std::string(geo::WKT_LITERAL));
}

int join(int points, int polygons, bool rewrite, bool cached) {
  geo::GeometryCache::set_enabled(cached);
  auto storage = store::MemoryStorage::create();
  // Regions: a side × side grid of 10 × 10 squares.
  int side = static_cast<int>(std::ceil(std::sqrt(polygons)));
  for (int i = 0; i < polygons; ++i) {
    double x = (i % side) * 10.0, y = (i / side) * 10.0;
    char text[160];
    std::snprintf(text, sizeof text, "POLYGON((%g %g,%g %g,%g %g,%g %g,%g %g))", x, y, x + 10, y,
                  x + 10, y + 10, x, y + 10, x, y);
    auto region = rdf::Term::iri(EX + "r" + std::to_string(i));
    auto geometry = rdf::Term::iri(EX + "rg" + std::to_string(i));
    add(*storage, region, rdf::ns::RDF_TYPE, rdf::Term::iri(EX + "Region"));
    add(*storage, region, geo::HAS_GEOMETRY, geometry);
    add(*storage, geometry, geo::AS_WKT, wkt(text));
  }
  // Points spread over the grid (none on a square's edge).
  double extent = side * 10.0;
  for (int i = 0; i < points; ++i) {
    double x = std::fmod(i * 7.31 + 0.5, extent), y = std::fmod(i * 3.77 + 0.25, extent);
    char text[96];
    std::snprintf(text, sizeof text, "POINT(%.4f %.4f)", x, y);
    auto feature = rdf::Term::iri(EX + "p" + std::to_string(i));
    auto geometry = rdf::Term::iri(EX + "pg" + std::to_string(i));
    add(*storage, feature, rdf::ns::RDF_TYPE, rdf::Term::iri(EX + "Point"));
    add(*storage, feature, geo::HAS_DEFAULT_GEOMETRY, geometry);
    add(*storage, geometry, geo::AS_WKT, wkt(text));
  }
  std::string query =
      "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
      "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
      "PREFIX : <http://ex.org/> "
      "SELECT ?f ?r WHERE { ?f a :Point . ?r a :Region . ";
  // The FILTER form binds each operand's WKT the ways the rewrite does.
  query += rewrite ? "?f geo:sfWithin ?r }"
                   : "{ ?f geo:asWKT ?a } UNION { ?f geo:hasDefaultGeometry/geo:asWKT ?a } "
                     "UNION { ?f geo:hasGeometry/geo:asWKT ?a } "
                     "{ ?r geo:asWKT ?b } UNION { ?r geo:hasDefaultGeometry/geo:asWKT ?b } "
                     "UNION { ?r geo:hasGeometry/geo:asWKT ?b } "
                     "FILTER(geof:sfWithin(?a, ?b)) }";
  auto context = engine::AccessContext::prepare(*storage, engine::Principal{}, engine::Policy{});
  if (!context) return 1;
  engine::QueryView view(*storage, context->compiled);
  engine::RequestCaches caches;  // as a request through the store has
  double start = process_cpu_seconds();
  auto outcome = engine::execute_query(view, query, std::nullopt);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().to_string().c_str());
    return 1;
  }
  auto& solutions = std::get<engine::QueryOutcome::Solutions>(outcome->value);
  std::size_t matches = 0;
  while (auto row = solutions.rows->next()) {
    if (!*row) {
      std::fprintf(stderr, "%s\n", row->error().message.c_str());
      return 1;
    }
    ++matches;
  }
  double cpu = process_cpu_seconds() - start;
  double calls = static_cast<double>(points) * polygons;
  std::printf("%-8s %-9s %6d x %4d  matches %7zu  cpu %8.3f s  %10.0f calls/s  peak %7ld KiB\n",
              rewrite ? "rewrite" : "filter", cached ? "cached" : "uncached", points, polygons,
              matches, cpu, calls / cpu, peak_kib());
  return 0;
}

int parse() {
  for (int vertices : {10, 1000, 100000}) {
    std::string text = "POLYGON((";
    for (int i = 0; i < vertices - 1; ++i) {
      double angle = 2 * M_PI * i / (vertices - 1);
      char c[64];
      std::snprintf(c, sizeof c, "%s%.9f %.9f", i ? "," : "", 10 * std::cos(angle),
                    10 * std::sin(angle));
      text += c;
    }
    text += ",10 0))";
    auto literal = wkt(text);
    int runs = std::max(3, 2000000 / vertices);
    double start = process_cpu_seconds();
    std::size_t read = 0;
    for (int r = 0; r < runs; ++r) read += geo::read_geometry_literal(literal).has_value();
    double cpu = process_cpu_seconds() - start;
    if (read != static_cast<std::size_t>(runs)) return 1;
    std::printf("%6d vertices  %8.1f literals/s  %6.2f M vertices/s  %7.1f MB/s\n", vertices,
                runs / cpu, runs * vertices / cpu / 1e6, runs * text.size() / cpu / 1e6);
  }
  return 0;
}

std::string circle(int vertices, double dx) {
  std::string text = "POLYGON((";
  for (int i = 0; i < vertices - 1; ++i) {
    double angle = 2 * M_PI * i / (vertices - 1);
    char c[64];
    std::snprintf(c, sizeof c, "%s%.9f %.9f", i ? "," : "", dx + 10 * std::cos(angle),
                  10 * std::sin(angle));
    text += c;
  }
  char close[64];
  std::snprintf(close, sizeof close, ",%.9f 0))", dx + 10.0);
  return text + close;
}

template <class F>
void timed(const char* what, int runs, F f) {
  double start = process_cpu_seconds();
  for (int r = 0; r < runs; ++r) f();
  double cpu = process_cpu_seconds() - start;
  std::printf("%-44s %10.3f ms per call  %10.1f calls/s\n", what, cpu / runs * 1e3, runs / cpu);
}

int functions() {
  std::vector<rdf::Term> pair = {wkt(circle(10000, 0)), wkt(circle(10000, 5))};
  timed("union of two 10,000-vertex polygons", 10, [&] {
    if (!geo::geo_ext_union(pair)) std::abort();
  });
  timed("intersection of two 10,000-vertex polygons", 10, [&] {
    if (!geo::geo_ext_intersection(pair)) std::abort();
  });
  std::vector<rdf::Term> area = {wkt(circle(1000000, 0)),
                                 rdf::Term::iri(std::string(geo::UOM) + "square_metre")};
  timed("geodesic area of a 1,000,000-vertex ring", 3, [&] {
    if (!geo::geof_area(area)) std::abort();
  });
  struct System {
    const char* name;
    geo::Crs crs;
  };
  const System systems[] = {{"EPSG:4326", {geo::Crs::Kind::Epsg4326, 0}},
                            {"EPSG:27700", {geo::Crs::Kind::Epsg27700, 0}},
                            {"EPSG:3857", {geo::Crs::Kind::Epsg3857, 0}},
                            {"UTM 32630", geo::Crs::utm(32630)}};
  for (const auto& system : systems) {
    const int n = 1000000;
    double start = process_cpu_seconds(), sink = 0;
    for (int i = 0; i < n; ++i) {
      double lon = -3 + (i % 1000) * 1e-3, lat = 50 + (i / 1000) * 1e-3;
      auto out = geo::from_wgs84(system.crs, lon, lat);
      auto back = geo::to_wgs84(system.crs, out->first, out->second);
      sink += back->first;
    }
    double cpu = process_cpu_seconds() - start;
    std::printf("%-12s there and back  %10.0f points/s (checksum %.3f)\n", system.name, n / cpu, sink);
  }
  return 0;
}

int lines() {
  struct Size {
    int vertices, count;
  };
  const geo::Relation relations[] = {geo::Relation::SfIntersects, geo::Relation::SfWithin,
                                     geo::Relation::SfCrosses, geo::Relation::SfTouches};
  for (const Size& size : {Size{5, 60}, Size{50, 24}, Size{1000, 6}}) {
    for (bool crossing : {false, true}) {
      std::mt19937 random(7);
      std::uniform_real_distribution<double> step(-1, 1);
      std::vector<rdf::Term> lines;
      for (int l = 0; l < size.count; ++l) {
        std::string text = "LINESTRING(";
        double x = step(random) * 5, y = step(random) * 5;
        for (int v = 0; v < size.vertices; ++v) {
          // A simple line runs left to right; a random walk of the same reach crosses itself.
          x += crossing ? step(random) * 3 : 10.0 / size.vertices;
          y += step(random) * (crossing ? 3 : 10.0 / size.vertices);
          char c[64];
          std::snprintf(c, sizeof c, "%s%.6f %.6f", v ? "," : "", x, y);
          text += c;
        }
        lines.push_back(wkt(text + ")"));
      }
      geo::GeometryCache cache;
      std::size_t calls = 0, held = 0;
      double start = process_cpu_seconds();
      for (const auto& a : lines)
        for (const auto& b : lines)
          for (geo::Relation relation : relations) {
            std::vector<rdf::Term> args = {a, b};
            auto answer = geo::relation_function(cache, relation, args);
            if (!answer) std::abort();
            held += answer->value() == "true";
            ++calls;
          }
      double cpu = process_cpu_seconds() - start;
      std::printf("lines %5d vertices %-6s %6zu calls  %6zu true  %10.0f calls/s\n", size.vertices,
                  crossing ? "walks" : "simple", calls, held, calls / cpu);
    }
  }
  return 0;
}

int areas() {
  const geo::Relation relations[] = {geo::Relation::SfIntersects, geo::Relation::SfWithin,
                                     geo::Relation::SfCrosses, geo::Relation::SfTouches};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(-14, 14), step(-1, 1);
  std::vector<rdf::Term> lines;
  for (int l = 0; l < 200; ++l) {
    std::string text = "LINESTRING(";
    double x = place(random), y = place(random);
    for (int v = 0; v < 5; ++v) {
      char c[64];
      std::snprintf(c, sizeof c, "%s%.6f %.6f", v ? "," : "", x, y);
      text += c;
      x += step(random) * 2;
      y += step(random) * 2;
    }
    lines.push_back(wkt(text + ")"));
  }
  for (int vertices : {10, 100, 1000}) {
    rdf::Term area = wkt(circle(vertices, 0));
    for (int r = 0; r <= 4; ++r) {
      geo::GeometryCache cache;
      std::size_t calls = 0, held = 0;
      double start = process_cpu_seconds();
      for (int repeat = 0; repeat < 10000 / vertices + 20; ++repeat)
        for (const auto& line : lines) {
          std::vector<rdf::Term> args = {line, area};
          std::optional<rdf::Term> answer;
          if (r < 4) {
            answer = geo::relation_function(cache, relations[r], args);
          } else {
            args.push_back(rdf::Term::literal("T********"));
            answer = geo::geof_relate(cache, args);
          }
          if (!answer) std::abort();
          held += answer->value() == "true";
          ++calls;
        }
      double cpu = process_cpu_seconds() - start;
      std::printf("areas %5d vertices %-12s %7zu calls  %6zu true  %10.0f calls/s\n", vertices,
                  r < 4 ? std::string(geo::relation_name(relations[r])).c_str() : "relate",
                  calls, held, calls / cpu);
    }
  }
  return 0;
}

int distance(int points, int others) {
  auto storage = store::MemoryStorage::create();
  auto add_points = [&](const char* kind, int count, double step) {
    for (int i = 0; i < count; ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "POINT(%.5f %.5f)", std::fmod(i * step, 20.0),
                    std::fmod(i * step * 0.37, 20.0));
      auto node = rdf::Term::iri(EX + kind + std::to_string(i));
      add(*storage, node, rdf::ns::RDF_TYPE, rdf::Term::iri(EX + kind));
      add(*storage, node, geo::AS_WKT, wkt(text));
    }
  };
  add_points("A", points, 0.731);
  add_points("B", others, 1.913);
  std::string query =
      "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
      "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
      "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> PREFIX : <http://ex.org/> "
      "SELECT ?a ?b WHERE { ?a a :A ; geo:asWKT ?wa . ?b a :B ; geo:asWKT ?wb "
      "FILTER(geof:distance(?wa, ?wb, uom:metre) < 50000) }";
  auto context = engine::AccessContext::prepare(*storage, engine::Principal{}, engine::Policy{});
  if (!context) return 1;
  engine::QueryView view(*storage, context->compiled);
  engine::RequestCaches caches;  // as a request through the store has
  double start = process_cpu_seconds();
  auto outcome = engine::execute_query(view, query, std::nullopt);
  if (!outcome) return 1;
  auto& solutions = std::get<engine::QueryOutcome::Solutions>(outcome->value);
  std::size_t matches = 0;
  while (auto row = solutions.rows->next()) {
    if (!*row) return 1;
    ++matches;
  }
  double cpu = process_cpu_seconds() - start;
  double calls = static_cast<double>(points) * others;
  std::printf("distance %6d x %4d  matches %7zu  cpu %8.3f s  %10.0f calls/s  peak %7ld KiB\n",
              points, others, matches, cpu, calls / cpu, peak_kib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "join" && argc == 6)
    return join(std::atoi(argv[2]), std::atoi(argv[3]), std::string_view(argv[4]) == "rewrite",
                std::string_view(argv[5]) == "cached");
  if (mode == "parse") return parse();
  if (mode == "functions") return functions();
  if (mode == "lines") return lines();
  if (mode == "areas") return areas();
  if (mode == "distance" && argc == 4) return distance(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: geo_bench join POINTS POLYGONS rewrite|filter cached|uncached\n"
               "       geo_bench parse\n"
               "       geo_bench functions\n"
               "       geo_bench lines\n"
               "       geo_bench areas\n"
               "       geo_bench distance POINTS OTHERS\n");
  return 2;
}
