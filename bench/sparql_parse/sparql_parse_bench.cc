// Parse + translate throughput: every query (.rq) and update (.ru) of the W3C SPARQL 1.1 and
// 1.2 suites that parses is read once; each benchmark iteration parses 10,000 of them in
// turn. items_per_second is queries (or updates) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sparql/parser/parse.h"

namespace {

constexpr std::size_t BATCH = 10000;
constexpr const char* BASE = "http://example.org/base/";

// The built-in default, which main may replace. It is read when corpus() first runs, so a later
// change has no effect.
std::string suites_dir = QUARN_SUITES_DIR;

struct Corpus {
  std::vector<std::string> queries;
  std::vector<std::string> updates;
};

const Corpus& corpus() {
  // A static local, because the library may call a benchmark function several times while it
  // settles the iteration count; the files are read and test-parsed on the first call only.
  static const Corpus c = [] {
    Corpus out;
    namespace fs = std::filesystem;
    fs::path root = fs::path(suites_dir) / "rdf-tests" / "sparql";
    std::vector<fs::path> files;
    for (const char* suite : {"sparql11", "sparql12"})
      for (const auto& e : fs::recursive_directory_iterator(root / suite))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no specified order; sorting gives each run the same sequence of
    // texts.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      bool update = file.extension() == ".ru";
      if (!update && file.extension() != ".rq") continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      std::string s = text.str();
      // Only texts that parse: the benchmark measures the successful path.
      if (update ? !quarn::sparql::parse_update(s, BASE) : !quarn::sparql::parse_query(s, BASE))
        continue;
      (update ? out.updates : out.queries).push_back(std::move(s));
    }
    // Goes to stderr, which keeps the line out of results written to stdout.
    std::fprintf(stderr, "corpus: %zu queries, %zu updates from %s\n", out.queries.size(),
                 out.updates.size(), root.c_str());
    return out;
  }();
  return c;
}

// The caller fetches the corpus before this function starts its timed loop, so loading is not
// measured.
template <class Parse>
void run(benchmark::State& state, const std::vector<std::string>& texts, Parse parse) {
  if (texts.empty()) {
    state.SkipWithError("no texts found: pass --suites=<conformance folder>");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < BATCH; ++i) {
      // Wraps around a small corpus: with 300 texts, a batch parses each 33 times and the first
      // 100 once more. Each iteration restarts at text 0, so with more than BATCH texts the rest
      // are not reached.
      const std::string& text = texts[i % texts.size()];
      auto parsed = parse(text);
      benchmark::DoNotOptimize(parsed);
      // Summed text by text, since lengths differ and the wrap repeats some texts more than
      // others.
      bytes += text.size();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ParseQueries(benchmark::State& state) {
  run(state, corpus().queries,
      [](const std::string& t) { return quarn::sparql::parse_query(t, BASE); });
}
BENCHMARK(BM_ParseQueries)->Unit(benchmark::kMillisecond);

void BM_ParseUpdates(benchmark::State& state) {
  run(state, corpus().updates,
      [](const std::string& t) { return quarn::sparql::parse_update(t, BASE); });
}
BENCHMARK(BM_ParseUpdates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, because the first of them fixes the corpus.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--suites=", 9) == 0) suites_dir = argv[i] + 9;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
