// The query workload of bench/workload over a generated shop dataset held in memory: each of the
// queries in a folder (q01.rq …) runs with and without the optimiser; the program prints per
// query the median time of several runs after one warm-up, the number of results (which must
// be the same both ways: the results are compared as multisets) and the plan the optimiser
// chose. The data sits in hash indexes
// (indexed_dataset.h), so the figures are the evaluator's.
//
//   python3 gen_bsbm_like.py 16000 data.nt            (about 1 million triples)
//   sparql_eval_bsbm_bench data.nt bench/workload/queries [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexed_dataset.h"
#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "rdf/ntriples.h"
#include "sparql/algebra/printer.h"
#include "sparql/eval/evaluator.h"
#include "sparql/optimizer/optimizer.h"
#include "sparql/parser/parse.h"

namespace sparql = quarn::sparql;
namespace io = quarn::io;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool load(const char* path, sparql::IndexedDataset& data) {
  auto input = io::open_plain_input(path);
  if (!input) {
    std::fprintf(stderr, "%s: %s\n", path, input.error().message.c_str());
    return false;
  }
  io::RdfReader reader(io::RdfFormat::NTriples, std::nullopt, false, std::move(*input));
  std::size_t n = 0;
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) {
      std::fprintf(stderr, "%s: %s\n", path, quad.error().to_string().c_str());
      return false;
    }
    if (!*quad) break;
    data.add(**quad);
    ++n;
  }
  std::printf("loaded %zu triples\n", n);
  return true;
}

// Runs a query to its end; its results in N-Triples form, one string per solution or
// triple, or nothing on an error.
std::optional<std::vector<std::string>> run(const sparql::Query& query, sparql::Dataset& data,
                                            const sparql::EvaluatorConfig& config) {
  auto results = sparql::evaluate_query(query, data, config);
  if (!results) {
    std::fprintf(stderr, "error: %s\n", results.error().message.c_str());
    return std::nullopt;
  }
  std::vector<std::string> out;
  if (results->form == sparql::QueryForm::Ask) {
    out.push_back(results->boolean ? "true" : "false");
    return out;
  }
  auto drain = [&](auto& stream, auto&& text) -> bool {
    while (auto item = stream->next()) {
      if (!*item) {
        std::fprintf(stderr, "error: %s\n", item->error().message.c_str());
        return false;
      }
      out.push_back(text(**item));
    }
    return true;
  };
  bool ok = results->solutions
                ? drain(results->solutions,
                        [](const sparql::Solution& s) {
                          std::string row;
                          for (const auto& t : s) row += (t ? quarn::rdf::to_ntriples(*t) : "-") + " ";
                          return row;
                        })
                : drain(results->triples, [](const quarn::rdf::Triple& t) {
                    return quarn::rdf::to_ntriples(t.subject) + " " + quarn::rdf::to_ntriples(t.predicate) +
                           " " + quarn::rdf::to_ntriples(t.object);
                  });
  if (!ok) return std::nullopt;
  return out;
}

struct Timing {
  double median_ms = 0;
  std::vector<std::string> results;  // sorted
  bool failed = false;
};

Timing measure(const sparql::Query& query, sparql::Dataset& data, bool optimize, int runs) {
  sparql::EvaluatorConfig config;
  config.optimize = optimize;
  Timing t;
  auto first = run(query, data, config);  // warm-up
  t.failed = !first;
  if (first) {
    t.results = std::move(*first);
    std::sort(t.results.begin(), t.results.end());
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    run(query, data, config);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  t.median_ms = times[times.size() / 2];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data.nt> <queries folder> [runs]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  sparql::IndexedDataset data;
  if (!load(argv[1], data)) return 1;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
    if (entry.path().extension() == ".rq") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int status = 0;
  std::printf("%-8s %12s %12s %10s\n", "query", "plain ms", "optimised ms", "results");
  for (const auto& file : files) {
    auto query = sparql::parse_query(read_file(file), "http://bench.example/");
    if (!query) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), query.error().to_string().c_str());
      return 1;
    }
    Timing plain = measure(*query, data, false, runs);
    Timing optimised = measure(*query, data, true, runs);
    bool same = !plain.failed && !optimised.failed && plain.results == optimised.results;
    std::printf("%-8s %12.2f %12.2f %10zu%s\n", file.stem().c_str(), plain.median_ms,
                optimised.median_ms, optimised.results.size(), same ? "" : "  RESULTS DIFFER");
    if (!same) status = 1;
    std::printf("  plan: %s\n", sparql::to_sse(sparql::optimize(query->pattern, sparql::constant_evaluator(sparql::EvaluatorConfig{}), sparql::dataset_counts(data))).c_str());
  }
  return status;
}
