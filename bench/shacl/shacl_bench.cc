// Both SHACL engines over the shop-like workload, side by side: the data file is loaded into a
// memory store or a fresh persistent store once, then validated against a shapes file as
// Store.validate does, RUNS times by the native engine and then RUNS times by the adapted one.
// Each run prints the time of its phases (storing the shapes in the transient graph, the
// adapted engine's copy of both graphs into its model, compiling, validating) with the result
// count, results per second of validation, the run's CPU time and the process's peak resident
// memory so far (the native runs come first, so the adapted figure is the adapted engine's).
//
//   shacl_bench DATA.nt SHAPES.ttl memory|rocks [ROCKS_DIR] [RUNS]
//
// The data comes from bench/workload/gen_bsbm_like.py (1600 products: about 100,000 triples;
// 16000: about 1,000,000); bench/shacl/run_shacl_bench.sh runs the whole matrix.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "engine/load/load_file.h"
#include "engine/validate/run_validation.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"

namespace {

using namespace quarn;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: shacl_bench DATA.nt SHAPES.ttl memory|rocks [ROCKS_DIR] [RUNS]");
  std::string data = argv[1], shapes = argv[2], kind = argv[3];
  int runs = argc > 5 ? std::atoi(argv[5]) : 3;

  std::unique_ptr<store::Storage> storage;
  if (kind == "memory") {
    storage = store::MemoryStorage::create();
  } else {
    if (argc < 5) die("rocks needs a directory");
    std::filesystem::remove_all(argv[4]);
    auto opened = store::open_rocks_storage(argv[4]);
    if (!opened) die("cannot open the store: " + opened.error());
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
  for (const char* engine : {"native", "adapted"}) {
    for (int run = 0; run < runs; ++run) {
      auto shapes_input = io::open_rdf_input(shapes);
      if (!shapes_input) die("cannot open " + shapes);
      engine::ValidationPhases phases;
      double cpu = cpu_seconds();
      auto outcome = engine::run_validation(*storage, std::move(*shapes_input), *shapes_format,
                                            shapes, engine, &phases);
      cpu = cpu_seconds() - cpu;
      if (!outcome) die("validation failed");
      std::printf(
          "%s run %d: shapes load %.3f s, model copy %.3f s, compile %.4f s, validate %.3f s "
          "(cpu %.3f s total); %llu results, conforms %s, %.0f results/s; peak RSS %.0f MiB\n",
          engine, run + 1, phases.load_shapes, phases.model_copy, phases.compile, phases.validate,
          cpu, static_cast<unsigned long long>(outcome->violations),
          outcome->conforms ? "true" : "false",
          static_cast<double>(outcome->violations) / phases.validate, peak_rss_mib());
    }
  }
  return 0;
}
