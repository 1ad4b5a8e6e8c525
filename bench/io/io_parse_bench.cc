// Single-threaded parser throughput on generated files of 10 million triples: N-Triples, and
// Turtle written with prefixed names, predicate and object lists, collections and blank-node
// property lists. Reports triples/s and MB/s per second of CPU time (the machine is shared).
#include <benchmark/benchmark.h>

#include <fstream>
#include <ostream>
#include <string>

#include "file_read_bench.h"

namespace {

constexpr std::size_t TRIPLES = 10'000'000;

// One subject block: 12 triples, written as N-Triples and as Turtle.
void write_block(std::size_t i, std::ostream& nt, std::ostream& ttl) {
  // Both prefixes leave the angle bracket open; each use appends a local name and the closing
  // bracket.
  const char* ex = "<http://example.org/data/";
  const char* rdf = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  auto s = [&] { nt << ex << 'R' << i << "> "; };
  auto detail = [&] { nt << "_:b" << i << "x "; };
  auto list = [&](char cell) { nt << "_:l" << i << cell << ' '; };
  // The statements from here to the nil line are the block's 12 triples, and the Turtle below must
  // state the same 12: its nested brackets stand for the detail node's two triples, its
  // parentheses for the four first and rest triples of the list.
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

struct Files {
  // Must stay the first member: the two paths are built from it, and members are initialised in
  // order of declaration.
  quarn::bench::ScratchFolder folder{"quarn-io-bench"};
  std::string ntriples = folder.file("data.nt");
  std::string turtle = folder.file("data.ttl");

  Files() {
    // Both streams close when the constructor ends, so the files are complete on disk before a
    // benchmark opens them.
    std::ofstream nt(ntriples), ttl(turtle);
    ttl << "@prefix ex: <http://example.org/data/> .\n";
    // 10,000,000 / 12 rounds down to 833,333; the extra block brings the total to 833,334 * 12 =
    // 10,000,008 triples, just over the target.
    for (std::size_t i = 0; i < TRIPLES / 12 + 1; ++i) write_block(i, nt, ttl);
  }
};

// The first call writes both files and later calls reuse them. Benchmarks call it while building
// the arguments of read_file, so the writing stays outside the timed loop. The folder is removed
// at normal program exit.
Files& files() {
  static Files f;
  return f;
}

void BM_ParseNTriples(benchmark::State& state) {
  quarn::bench::read_file(state, files().ntriples, quarn::io::RdfFormat::NTriples);
}
void BM_ParseTurtle(benchmark::State& state) {
  quarn::bench::read_file(state, files().turtle, quarn::io::RdfFormat::Turtle);
}

// One iteration is fixed because a single pass already reads some ten million triples.
BENCHMARK(BM_ParseNTriples)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ParseTurtle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
