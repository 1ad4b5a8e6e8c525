#pragma once
// What the reader benchmarks share: a scratch folder for their generated files, and one timed
// read of a file through RdfReader.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "io/rdf_format.h"

namespace quarn::bench {

// A fresh folder under the system's temporary folder (named for `name` and the process), removed
// with its contents when destroyed.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Reads the file through RdfReader as Store.load reads it (fresh blank nodes), once per
// iteration, and reports triples, triples/s and MB/s; a read error ends the benchmark with it.
void read_file(benchmark::State& state, const std::string& path, io::RdfFormat format);

}  // namespace quarn::bench
