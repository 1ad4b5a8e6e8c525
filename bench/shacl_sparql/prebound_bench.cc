// Pre-bound SHACL-SPARQL query executions over the adapted engine's model, as a SPARQL-based
// constraint runs them: one query per product of the shop-like workload with $this bound to
// the product. The data is loaded into a memory store and copied into a model once; each
// query then runs for every product. Prints per query the executions, wall and CPU time, the
// microseconds per execution, the solutions and solutions per second.
//
//   prebound_bench DATA.nt [RUNS]
//
// The data comes from bench/workload/gen_bsbm_like.py (1600 products: about 100,000 triples;
// 16000: about 1,000,000). With the products made blank nodes, $this takes the road of a
// blank-node focus (bound from the start instead of written into the query):
//   sed -E 's#<http://bsbm.example.org/inst/(Product[0-9]+)>#_:\1#g' DATA.nt > BLANK.nt
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "engine/load/load_file.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/adapted/sparql_exec.h"
#include "store/memory/memory_storage.h"

namespace {

using namespace quarn;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

const char* PREFIXES =
    "PREFIX v: <http://bsbm.example.org/vocab/>\n"
    "PREFIX rdfs: <http://www.w3.org/2000/01/rdf-schema#>\n";

struct BenchQuery {
  const char* name;
  const char* text;
};

const BenchQuery QUERIES[] = {
    // Offers of the product priced above a bound: a join from the bound object.
    {"offer-price", "SELECT $this ?offer ?price WHERE { ?offer v:product $this ; v:price ?price FILTER(?price > 9990) }"},
    // The same with the selective triple written last: the join order has to find it.
    {"offer-late", "SELECT $this ?offer ?price WHERE { ?offer v:price ?price ; v:validTo ?d ; v:product $this FILTER(?price > 9990) }"},
    // A label check as an ASK.
    {"label-ask", "ASK { $this rdfs:label ?l FILTER(STRLEN(?l) > 0) }"},
    // A value no other product shares: NOT EXISTS over the (predicate, object) index.
    {"unique-value",
     "SELECT $this ?n WHERE { $this v:productPropertyNumeric1 ?n "
     "FILTER NOT EXISTS { ?other v:productPropertyNumeric1 ?n FILTER(?other != $this) } }"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: prebound_bench DATA.nt [RUNS]");
  std::string data = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  auto storage = store::MemoryStorage::create();
  auto format = io::format_from_path(data);
  auto input = io::open_rdf_input(data);
  if (!format || !input) die("cannot open " + data);
  auto loaded = engine::load_file(*storage, *format, std::move(*input), std::nullopt, false);
  if (!loaded) die("load failed: " + loaded.error().to_string());
  auto model = shacl::adapted::load_graphs(*storage, shacl::ValidationGraphs{},
                                           shacl::adapted::default_model_memory_limit());
  if (!model) die("model copy failed");
  const auto& terms = (*model)->terms;
  const auto& graph = (*model)->data_graph;

  std::vector<rdf::Term> products;
  auto type = terms.find_iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  auto product = terms.find_iri("http://bsbm.example.org/vocab/Product");
  if (!type || !product) die("no products in the data");
  std::vector<shacl::adapted::LocalTermId> ids;
  graph.subjects(*type, *product, ids);
  for (auto id : ids) products.push_back(terms.to_rdf_term(id));
  std::printf("%zu triples, %zu products\n", graph.size(), products.size());

  for (const BenchQuery& q : QUERIES) {
    auto query = shacl::adapted::parse_prefixed_query(PREFIXES, q.text);
    if (!query) die(std::string(q.name) + ": " + query.error().display());
    for (int run = 0; run < runs; ++run) {
      std::size_t solutions = 0;
      double cpu = process_cpu_seconds();
      auto start = std::chrono::steady_clock::now();
      for (const rdf::Term& focus : products) {
        const shacl::adapted::PreBinding bindings[] = {{"this", focus}};
        auto result = shacl::adapted::run_prebound_query(*query, bindings, graph, terms, nullptr);
        if (!result) die(std::string(q.name) + ": " + result.error().display());
        solutions += result->size();
      }
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu = process_cpu_seconds() - cpu;
      std::printf("%-13s run %d: %zu executions, wall %.3f s, cpu %.3f s, %.1f us/execution, %zu solutions, %.0f solutions/s\n",
                  q.name, run + 1, products.size(), wall, cpu, 1e6 * wall / static_cast<double>(products.size()),
                  solutions, static_cast<double>(solutions) / wall);
    }
  }
  return 0;
}
