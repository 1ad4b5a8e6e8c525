// Both SHACL engines over the shop-like workload, side by side: the data file is loaded into a
// memory store or a fresh persistent store once, then validated against a shapes file as
// Store.validate does, RUNS times by the native engine and then RUNS times by the adapted one.
// Each run prints the time of its phases (storing the shapes in the transient graph, the
// adapted engine's copy of both graphs into its model, compiling, validating) with the result
// count, results per second of validation, the run's CPU time and the process's peak resident
// memory so far (the native runs come first, so the adapted figure is the adapted engine's).
// Given a file of SPARQL-based constraints, the adapted engine then validates it on its own
// and added to SHAPES, and reports the microseconds per pre-bound query execution: the
// validation time of the file on its own over the number of executions (one per focus node
// of each sh:sparql constraint, counted from the store: its shapes use sh:targetClass of
// classes without subclasses).
// Each run is given a cancel flag that stays unset, as Store.validate on the main thread is,
// so that the engines' reads of it are measured too.
//
// Given a file of node-expression shapes (which only the adapted engine reads), the adapted
// engine validates it on its own as well.
//
//   shacl_bench DATA.nt SHAPES.ttl memory|rocks [ROCKS_DIR] [RUNS] [SPARQL_SHAPES.ttl|-]
//               [NODE_EXPR_SHAPES.ttl]
//
// The data comes from bench/workload/gen_bsbm_like.py (1600 products: about 100,000 triples;
// 16000: about 1,000,000); bench/shacl/run_shacl_bench.sh runs the whole matrix.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cpu_time.h"
#include "engine/load/load_file.h"
#include "engine/validate/run_validation.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "rdf/vocab.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"
#include "util/cancel_flag.h"

namespace {

using namespace quarn;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One pre-bound query per focus node of every sh:sparql constraint of the file's shapes: the
// sh:targetClass instances in the store, times the shape's number of constraints.
std::uint64_t sparql_executions(const store::Storage& storage, const std::string& path) {
  const std::string SH = "http://www.w3.org/ns/shacl#";
  io::RdfReader reader(io::RdfFormat::Turtle, std::nullopt, false, io::memory_input(read_file(path)));
  std::map<std::string, std::pair<std::vector<std::string>, std::uint64_t>> shapes;
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) die(path + ": " + quad.error().to_string());
    if (!*quad) break;
    const rdf::Quad& q = **quad;
    if (q.predicate.value() == SH + "targetClass") shapes[q.subject.value()].first.push_back(q.object.value());
    if (q.predicate.value() == SH + "sparql") ++shapes[q.subject.value()].second;
  }
  auto type = storage.lookup(rdf::Term::iri(std::string(rdf::ns::RDF) + "type"));
  if (!type || !*type) die("no rdf:type in the store");
  std::uint64_t executions = 0;
  for (const auto& [shape, targets] : shapes) {
    for (const std::string& cls : targets.first) {
      auto id = storage.lookup(rdf::Term::iri(cls));
      if (!id || !*id) continue;
      auto quads = store::collect_quads(
          storage.quads_for_pattern(std::nullopt, **type, **id, store::GraphSelector::default_graph()));
      if (!quads) die("scan failed");
      executions += quads->size() * targets.second;
    }
  }
  return executions;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    die("usage: shacl_bench DATA.nt SHAPES.ttl memory|rocks [ROCKS_DIR] [RUNS] [SPARQL_SHAPES.ttl|-] "
        "[NODE_EXPR_SHAPES.ttl]");
  }
  std::string data = argv[1], shapes = argv[2], kind = argv[3];
  int runs = argc > 5 ? std::atoi(argv[5]) : 3;

  std::unique_ptr<store::Storage> storage;
  if (kind == "memory") {
    storage = store::MemoryStorage::create();
  } else {
    if (argc < 5) die("rocks needs a directory");
    std::filesystem::remove_all(argv[4]);
    auto opened = store::open_rocks_storage(argv[4]);
    if (!opened) die("cannot open the store: " + opened.error().message);
    storage = std::move(*opened);
  }
  auto format = io::format_from_path(data);
  auto input = io::open_rdf_input(data);
  if (!format || !input) die("cannot open " + data);
  auto start = std::chrono::steady_clock::now();
  auto loaded = engine::load_file(*storage, *format, std::move(*input), std::nullopt, kind == "rocks");
  if (!loaded) die("load failed: " + loaded.error().to_string());
  double load_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s store: %llu quads loaded in %.1f s\n", kind.c_str(),
              static_cast<unsigned long long>(storage->len()), load_seconds);

  auto shapes_format = io::format_from_path(shapes);
  if (!shapes_format) die("no format for " + shapes);
  // The validate phase's time of the last run.
  auto validate = [&](const char* engine, const std::string& file, const char* label) {
    double last = 0;
    for (int run = 0; run < runs; ++run) {
      auto shapes_input = io::open_rdf_input(file);
      if (!shapes_input) die("cannot open " + file);
      engine::ValidationPhases phases;
      util::CancelFlag unset;
      double cpu = process_cpu_seconds();
      auto outcome = engine::run_validation(*storage, std::move(*shapes_input), *shapes_format,
                                            file, engine, &phases, &unset);
      cpu = process_cpu_seconds() - cpu;
      if (!outcome) die("validation failed");
      std::printf(
          "%s run %d: shapes load %.3f s, model copy %.3f s, compile %.4f s, validate %.3f s "
          "(cpu %.3f s total); %llu results, conforms %s, %.0f results/s; peak RSS %.0f MiB\n",
          label, run + 1, phases.load_shapes, phases.model_copy, phases.compile, phases.validate,
          cpu, static_cast<unsigned long long>(outcome->violations),
          outcome->conforms ? "true" : "false",
          static_cast<double>(outcome->violations) / phases.validate, peak_rss_mib());
      last = phases.validate;
    }
    return last;
  };
  for (const char* engine : {"native", "adapted"}) validate(engine, shapes, engine);
  if (argc > 6 && std::string(argv[6]) != "-") {
    std::string sparql = argv[6];
    std::filesystem::path combined =
        std::filesystem::temp_directory_path() / ("shacl_bench_" + std::to_string(getpid()) + ".ttl");
    std::ofstream(combined, std::ios::binary) << read_file(shapes) << "\n" << read_file(sparql);
    validate("adapted", combined.string(), "adapted, with the SPARQL constraints");
    std::filesystem::remove(combined);
    double seconds = validate("adapted", sparql, "adapted, the SPARQL constraints alone");
    std::uint64_t executions = sparql_executions(*storage, sparql);
    std::printf("SPARQL constraints: %llu pre-bound query executions, %.1f us each\n",
                static_cast<unsigned long long>(executions),
                executions ? seconds * 1e6 / static_cast<double>(executions) : 0.0);
  }
  if (argc > 7) validate("adapted", argv[7], "adapted, the node-expression shapes alone");
  return 0;
}
