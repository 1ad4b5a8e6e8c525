// Single-threaded parser throughput on generated files of 10 million triples: N-Triples, and
// Turtle written with prefixed names, predicate and object lists, collections and blank-node
// property lists. Reports triples/s and MB/s per second of CPU time (the machine is shared).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "io/rdf_input.h"
#include "io/rdf_reader.h"

namespace {

constexpr std::size_t TRIPLES = 10'000'000;

struct Files {
  std::filesystem::path folder;
  std::string ntriples;
  std::string turtle;
  ~Files() { std::filesystem::remove_all(folder); }
};

// One subject block: 12 triples, written as N-Triples and as Turtle.
void write_block(std::size_t i, std::ostream& nt, std::ostream& ttl) {
  const char* ex = "<http://example.org/data/";
  const char* rdf = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  auto s = [&] { nt << ex << 'R' << i << "> "; };
  auto detail = [&] { nt << "_:b" << i << "x "; };
  auto list = [&](char cell) { nt << "_:l" << i << cell << ' '; };
  s(), nt << rdf << "type> " << ex << "Thing> .\n";
  s(), nt << ex << "next> " << ex << 'R' << i + 1 << "> .\n";
  s(), nt << ex << "name> \"Resource number " << i << "\"@en .\n";
  s(), nt << ex << "count> \"" << i % 1000 << "\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n";
  s(), nt << ex << "detail> ", detail(), nt << ".\n";
  detail(), nt << ex << "label> \"detail of " << i << "\" .\n";
  detail(), nt << ex << "seeAlso> " << ex << 'R' << i / 2 << "> .\n";
  s(), nt << ex << "parts> ", list('a'), nt << ".\n";
  list('a'), nt << rdf << "first> " << ex << 'A' << i % 97 << "> .\n";
  list('a'), nt << rdf << "rest> ", list('b'), nt << ".\n";
  list('b'), nt << rdf << "first> " << ex << 'B' << i % 89 << "> .\n";
  list('b'), nt << rdf << "rest> " << rdf << "nil> .\n";
  ttl << "ex:R" << i << " a ex:Thing ;\n  ex:next ex:R" << i + 1 << " ;\n  ex:name \"Resource number "
      << i << "\"@en ;\n  ex:count " << i % 1000 << " ;\n  ex:detail [ ex:label \"detail of " << i
      << "\" ; ex:seeAlso ex:R" << i / 2 << " ] ;\n  ex:parts ( ex:A" << i % 97 << " ex:B"
      << i % 89 << " ) .\n";
}

Files& files() {
  static Files f = [] {
    Files made;
    made.folder = std::filesystem::temp_directory_path() /
                  ("quarn-io-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.folder);
    made.ntriples = (made.folder / "data.nt").string();
    made.turtle = (made.folder / "data.ttl").string();
    std::ofstream nt(made.ntriples), ttl(made.turtle);
    ttl << "@prefix ex: <http://example.org/data/> .\n";
    for (std::size_t i = 0; i < TRIPLES / 12 + 1; ++i) write_block(i, nt, ttl);
    return made;
  }();
  return f;
}

void parse_file(benchmark::State& state, const std::string& path, quarn::io::RdfFormat format) {
  std::size_t triples = 0;
  for (auto _ : state) {
    auto input = quarn::io::open_rdf_input(path);
    if (!input) {
      state.SkipWithError(input.error().message.c_str());
      return;
    }
    quarn::io::RdfReader reader(format, std::nullopt, true, std::move(*input));
    triples = 0;
    for (;;) {
      auto quad = reader.next_quad();
      if (!quad) {
        state.SkipWithError(quad.error().to_string().c_str());
        return;
      }
      if (!*quad) break;
      ++triples;
      benchmark::DoNotOptimize(*quad);
    }
  }
  double bytes = static_cast<double>(std::filesystem::file_size(path));
  state.counters["triples"] = static_cast<double>(triples);
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(triples), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseNTriples(benchmark::State& state) {
  parse_file(state, files().ntriples, quarn::io::RdfFormat::NTriples);
}
void BM_ParseTurtle(benchmark::State& state) {
  parse_file(state, files().turtle, quarn::io::RdfFormat::Turtle);
}

BENCHMARK(BM_ParseNTriples)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ParseTurtle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
