// Fuzz target: a query answered on the road the driver chooses (top-k, bind join) and on the
// general evaluator over the same small store of every kind of term; the process aborts when
// a bind-join answer without LIMIT or OFFSET differs from the general evaluator's.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bindjoin/planner.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/policy/compiled_policy.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"
#include "io/rdf_reader.h"
#include "rdf/ntriples.h"
#include "sparql/parser/parse.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "util/cancel_flag.h"

namespace {

using namespace quarn;

constexpr std::string_view DATA = R"(
@prefix : <http://example.org/> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
:a :p 1, 2.5, "3"^^xsd:double, "x", "y"@en, :b, "-0"^^xsd:float, "0"^^xsd:float, "NaN"^^xsd:float ;
   :q :c ; :r "a string longer than six bytes" .
:b :p :c ; :q "x" ; :n -7, "5"^^xsd:int .
:c :p :a ; :q _:x .
_:x :p true .
:d :q <<( :a :p :b )>> ; :time "2024-01-01T10:00:00Z"^^xsd:dateTime .
:g1 { :a :p :e . :e :q 4 . :e :p :a . }
:g2 { :e :p :a . :a :q :g1 . }
)";

// The store is built on the first call and shared by all later inputs, so a run must leave it
// unchanged for results to be repeatable.
store::Storage& storage() {
  static store::Storage* s = [] {
    auto memory = store::MemoryStorage::create();
    io::RdfReader reader(io::RdfFormat::TriG, std::nullopt, false,
                         io::memory_input(std::string(DATA)));
    // Two things end the loop: an error from the reader, which makes the outer result false, and
    // the empty item that marks the end of the document.
    while (auto quad = reader.next_quad()) {
      if (!*quad) break;
      (void)store::insert_quad(*memory, **quad);
      // This runs for each quad of a named graph, so it is repeated for the same name: :g1 holds
      // three quads and is created three times.
      if ((*quad)->graph_name) (void)store::create_named_graph(*memory, (*quad)->graph_name);
    }
    // Ownership is given up on purpose: the store lives until the process ends, and no static
    // destructor frees it.
    return memory.release();
  }();
  return *s;
}

constexpr std::size_t MAX_ROWS = 256;
constexpr std::chrono::milliseconds TIME_LIMIT{500};

// The rows as sorted N-Triples lines; nothing on an error or past MAX_ROWS.
template <class Stream>
std::optional<std::vector<std::string>> lines(Stream& stream) {
  std::vector<std::string> out;
  while (auto item = stream.next()) {
    // The limit is tested only once another row has arrived, so an answer of exactly 256 rows is
    // still returned and the 257th gives nothing.
    if (!*item || out.size() == MAX_ROWS) return std::nullopt;
    std::string line;
    // An unbound cell becomes "-", which no N-Triples term starts with, so rows that differ only
    // in which variable is unbound give different lines.
    for (const auto& cell : **item) line += (cell ? rdf::to_ntriples(*cell) : "-") + " ";
    out.push_back(std::move(line));
  }
  // Sorting removes the order of arrival but keeps duplicates, so comparing two results compares
  // multisets.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto query = sparql::parse_query(text, "http://example.org/base/");
  if (!query) return 0;
  // One deadline covers both evaluations: if the chosen road takes 400 ms, the general evaluator
  // has about 100 ms left.
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  util::CancelFlag cancel([deadline] { return std::chrono::steady_clock::now() > deadline; },
                          std::chrono::steady_clock::duration::zero());
  auto policy = engine::CompiledPolicy::compile({}, storage(), {});
  if (!policy) return 0;
  engine::QueryView view(storage(), *policy, &cancel);
  auto chosen = engine::execute_query(view, text, "http://example.org/base/");
  if (!chosen) return 0;
  auto* solutions = std::get_if<engine::QueryOutcome::Solutions>(&chosen->value);
  if (!solutions) return 0;
  // The rows are pulled before the plan is looked at, so roads that are not compared, such as
  // top-k, are still run.
  std::optional<std::vector<std::string>> chosen_rows = lines(*solutions->rows);

  // Compare with the general evaluator where the answer is a fixed multiset.
  sparql::EvaluatorConfig config = engine::new_evaluator();
  auto plan = engine::bindjoin::plan_bind_join(*query, config);
  // With LIMIT or OFFSET, two correct evaluations may return different rows, so only a full answer
  // can be compared.
  if (!chosen_rows || !plan || plan->limit || plan->offset != 0) return 0;
  config.cancel = &cancel;
  auto general = sparql::evaluate_query(*query, view, config);
  if (!general || !general->solutions) return 0;
  std::optional<std::vector<std::string>> general_rows = lines(*general->solutions);
  // A general run that failed or passed MAX_ROWS has no rows to compare and is not counted as a
  // difference.
  if (general_rows && *general_rows != *chosen_rows) {
    std::fprintf(stderr, "the bind join and the general evaluator differ on: %.*s\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return 0;
}
