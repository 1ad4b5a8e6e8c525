/*
 * Gives parser benchmarks a per-process scratch folder and a timed loop that opens a file, pulls
 * its quads one by one until the reader returns an empty one, and turns the count and file size
 * into rates.
 */
#include "file_read_bench.h"

#include <unistd.h>

#include "io/rdf_input.h"
#include "io/rdf_reader.h"

namespace quarn::bench {

ScratchFolder::ScratchFolder(std::string_view name)
    : path_(std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code does not throw for a failed removal; an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void read_file(benchmark::State& state, const std::string& path, io::RdfFormat format) {
  std::size_t triples = 0;
  for (auto _ : state) {
    auto input = io::open_rdf_input(path);
    if (!input) {
      state.SkipWithError(input.error().message.c_str());
      return;
    }
    io::RdfReader reader(format, std::nullopt, true, std::move(*input));
    // Reset on each pass because the rate counters below multiply one pass's count by the number
    // of iterations themselves.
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

}  // namespace quarn::bench
