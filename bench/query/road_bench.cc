// The evaluation roads side by side: each query of a folder (bench/workload/queries) answered
// on the road the driver chooses (top-k, bind join, or the general evaluator when neither
// takes it) and forced onto the general evaluator, interleaved, on a memory store and on a
// persistent store holding the same data. Printed per query and store: the median CPU time
// of each road after one warm-up, their ratio and the row counts (which must be equal). Two
// queries of our own follow: ORDER BY over every triple with LIMIT 10 (top-k against a full
// sort) and a point query.
//
//   python3 bench/workload/gen_bsbm_like.py 16000 data.nt      (about 1 million triples)
//   road_bench data.nt bench/workload/queries /tmp/empty-dir [runs]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "engine/extensions/extension_hooks.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/query/road_choice.h"
#include "io/rdf_reader.h"
#include "sparql/parser/parse.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace {

using namespace quarn;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool load(const std::string& text, store::Storage& storage) {
  io::RdfReader reader(io::RdfFormat::NTriples, std::nullopt, false, io::memory_input(text));
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) {
      std::fprintf(stderr, "%s\n", quad.error().to_string().c_str());
      return false;
    }
    if (!*quad) return true;
    if (!store::insert_quad(storage, **quad)) return false;
  }
}

// Pulls a whole answer; its row count, or the error.
template <class Stream>
std::string count(Stream& stream) {
  std::size_t n = 0;
  while (auto item = stream.next()) {
    if (!*item) return "error: " + item->error().message;
    ++n;
  }
  return std::to_string(n);
}

struct Run {
  double seconds = 0;
  std::string rows;
};

Run run(const store::Storage& storage, const std::string& query, bool general) {
  const double start = process_cpu_seconds();
  auto context = engine::AccessContext::prepare(storage, engine::Principal{}, engine::Policy{});
  engine::QueryView view(storage, context->compiled);
  std::string rows;
  if (general) {
    auto parsed = sparql::parse_query(query);
    if (!parsed) return {0, "syntax error"};
    sparql::Query rewritten = engine::rewrite_topology(std::move(*parsed));
    auto results = sparql::evaluate_query(rewritten, view, engine::new_evaluator());
    if (!results) {
      rows = "error: " + results.error().message;
    } else if (results->solutions) {
      rows = count(*results->solutions);
    } else if (results->triples) {
      rows = count(*results->triples);
    } else {
      rows = results->boolean ? "true" : "false";
    }
  } else {
    auto outcome = engine::execute_query(view, query, std::nullopt);
    if (!outcome) {
      rows = "error: " + outcome.error().to_string();
    } else if (auto* s = std::get_if<engine::QueryOutcome::Solutions>(&outcome->value)) {
      rows = count(*s->rows);
    } else if (auto* g = std::get_if<engine::QueryOutcome::Graph>(&outcome->value)) {
      rows = count(*g->triples);
    } else {
      rows = std::get<engine::QueryOutcome::Boolean>(outcome->value).value ? "true" : "false";
    }
  }
  return {process_cpu_seconds() - start, rows};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* road_name(const std::string& query) {
  auto parsed = sparql::parse_query(query);
  if (!parsed) return "-";
  switch (engine::planned_road(engine::rewrite_topology(std::move(*parsed)))) {
    case engine::Road::TopK: return "top-k";
    case engine::Road::BindJoin: return "bind join";
    case engine::Road::General: break;
  }
  return "general";
}

void compare(const char* store_name, const store::Storage& storage,
             const std::vector<std::pair<std::string, std::string>>& queries, int runs) {
  std::printf("\n%s store (%llu quads)\n", store_name, static_cast<unsigned long long>(storage.len()));
  std::printf("%-10s %-10s %12s %12s %7s  %s\n", "query", "road", "chosen ms", "general ms",
              "ratio", "rows");
  for (const auto& [name, query] : queries) {
    run(storage, query, false);  // warm-up
    run(storage, query, true);
    std::vector<double> chosen, general;
    std::string rows_chosen, rows_general;
    for (int i = 0; i < runs; ++i) {
      Run a = run(storage, query, false);
      Run b = run(storage, query, true);
      chosen.push_back(a.seconds);
      general.push_back(b.seconds);
      rows_chosen = a.rows;
      rows_general = b.rows;
    }
    double c = median(chosen) * 1e3;
    double g = median(general) * 1e3;
    std::printf("%-10s %-10s %12.3f %12.3f %7.2f  %s%s\n", name.c_str(), road_name(query), c, g,
                g > 0 ? c / g : 0.0, rows_chosen.c_str(),
                rows_chosen == rows_general ? "" : (" DIFFERS: general " + rows_general).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DATA.nt QUERY_DIR ROCKS_DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
    if (entry.path().extension() == ".rq") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::pair<std::string, std::string>> queries;
  for (const auto& file : files) queries.emplace_back(file.stem().string(), read_file(file));
  queries.emplace_back("sort-all", "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY DESC(?o) LIMIT 10");
  queries.emplace_back("point",
                       "SELECT ?p ?o WHERE { <http://bsbm.example.org/inst/Product100> ?p ?o }");

  const std::string data = read_file(argv[1]);
  auto memory = store::MemoryStorage::create();
  if (!load(data, *memory)) return 1;
  compare("memory", *memory, queries, runs);
  memory.reset();

  auto rocks = store::RocksStorage::open(argv[3]);
  if (!rocks) {
    std::fprintf(stderr, "%s\n", rocks.error().to_string().c_str());
    return 1;
  }
  if (!(*rocks)->begin_bulk() || !load(data, **rocks) || !(*rocks)->end_bulk()) return 1;
  compare("persistent", **rocks, queries, runs);
  return 0;
}
