// Expression evaluation throughput: a FILTER over 10 million rows, each binding ?n to a
// number and ?s to a string. The rows come from a generated dataset (no storage), so the
// figures measure the scan operator, the decode cache and the expression evaluator.
#include <benchmark/benchmark.h>

#include <string>

#include "rdf/vocab.h"
#include "sparql/eval/evaluator.h"
#include "sparql/parser/parse.h"

namespace quarn::sparql {
namespace {

constexpr std::uint64_t ROWS = 10'000'000;
constexpr std::uint64_t DISTINCT_VALUES = 1000;

// Ids: 0 the predicate :n, 1 the predicate :s, 2 + k the integer k, 2 + DISTINCT_VALUES + k
// the string "v{k}", and subjects above those. Quad i is (subject i, :n, number i % 1000)
// or (subject i, :s, string i % 1000).
class GeneratedDataset final : public Dataset {
 public:
  static constexpr Id N = 0, S = 1, FIRST_NUMBER = 2, FIRST_STRING = 2 + DISTINCT_VALUES,
                      FIRST_SUBJECT = 2 + 2 * DISTINCT_VALUES;

  std::expected<Id, DatasetError> internalize(const rdf::Term& t) override {
    if (t == rdf::Term::iri("http://e/n")) return N;
    if (t == rdf::Term::iri("http://e/s")) return S;
    return ~Id{0} - 1;  // matches nothing
  }
  std::expected<rdf::Term, DatasetError> externalize(Id id) override {
    if (id == N) return rdf::Term::iri("http://e/n");
    if (id == S) return rdf::Term::iri("http://e/s");
    if (id < FIRST_STRING)
      return rdf::Term::typed_literal(std::to_string(id - FIRST_NUMBER), std::string(rdf::ns::XSD_INTEGER));
    if (id < FIRST_SUBJECT) return rdf::Term::literal("v" + std::to_string(id - FIRST_STRING));
    return rdf::Term::iri("http://e/x" + std::to_string(id - FIRST_SUBJECT));
  }
  std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> s, std::optional<Id> p,
                                                  std::optional<Id> o, GraphSelector g) override {
    struct It final : QuadIterator {
      Id predicate;
      std::uint64_t i = 0;
      std::optional<QuadItem> next() override {
        if (i >= ROWS) return std::nullopt;
        std::uint64_t k = i % DISTINCT_VALUES;
        Id object = predicate == N ? FIRST_NUMBER + k : FIRST_STRING + k;
        return EncodedQuad{FIRST_SUBJECT + i++, predicate, object, {}};
      }
    };
    auto it = std::make_unique<It>();
    it->predicate = p.value_or(N);
    if (s || o || g.kind != GraphSelector::Kind::DefaultGraph || (p && *p > S)) it->i = ROWS;
    return it;
  }
  std::expected<std::vector<Id>, DatasetError> named_graphs() override { return std::vector<Id>{}; }
  std::expected<bool, DatasetError> contains_graph(Id) override { return false; }
};

void run_filter(benchmark::State& state, const char* text) {
  auto query = parse_query(text);
  if (!query) {
    state.SkipWithError(query.error().to_string().c_str());
    return;
  }
  GeneratedDataset data;
  EvaluatorConfig config;
  std::uint64_t kept = 0;
  for (auto _ : state) {
    auto results = evaluate_query(*query, data, config);
    if (!results) {
      state.SkipWithError(results.error().message.c_str());
      return;
    }
    kept = 0;
    while (auto row = results->solutions->next()) ++kept;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
  state.counters["kept"] = static_cast<double>(kept);
}

void BM_FilterNumbers(benchmark::State& state) {
  run_filter(state, "SELECT ?n { ?x <http://e/n> ?n FILTER(?n > 250 && ?n * 2 < 1500) }");
}
void BM_FilterStrings(benchmark::State& state) {
  run_filter(state, R"(SELECT ?s { ?x <http://e/s> ?s FILTER(STRSTARTS(?s, "v1") || CONTAINS(?s, "99")) })");
}
void BM_FilterRegex(benchmark::State& state) {
  run_filter(state, R"(SELECT ?s { ?x <http://e/s> ?s FILTER(REGEX(?s, "^v[1-3]9", "i")) })");
}

BENCHMARK(BM_FilterNumbers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FilterStrings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FilterRegex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quarn::sparql
