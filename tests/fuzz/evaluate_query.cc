// Fuzz target: a query parsed and evaluated over a small dataset of every kind of term
// (numbers, dates, language strings, blank nodes, a list, a triple term, named graphs), its
// first answers pulled.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/rdf_reader.h"
#include "sparql/eval/evaluator.h"
#include "sparql/memory_dataset.h"
#include "sparql/parser/parse.h"
#include "util/cancel_flag.h"

namespace {

constexpr std::string_view DATA = R"(
@prefix : <http://example.org/> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
:a :p 1, 2.5, "3"^^xsd:double, "x", "y"@en, "z"@en--ltr, :b ; :q :c ; :date "2024-02-29"^^xsd:date .
:b :p :c ; :q "x" ; :r ( 1 2 3 ) ; :n -7 .
:c :p :a ; :q _:x .
_:x :p "true"^^xsd:boolean ; :t "P1Y2M"^^xsd:duration .
<< :a :p :b >> :says :c .
:d :time "2024-01-01T10:00:00Z"^^xsd:dateTime ; :p "bad"^^xsd:integer .
:g1 { :a :p :e . :e :q 4 . }
:g2 { :e :p :a . _:y :q :g1 . }
)";

quarn::sparql::MemoryDataset& dataset() {
  static quarn::sparql::MemoryDataset* data = [] {
    auto* d = new quarn::sparql::MemoryDataset;
    quarn::io::RdfReader reader(quarn::io::RdfFormat::TriG, std::nullopt, false,
                                quarn::io::memory_input(std::string(DATA)));
    while (auto quad = reader.next_quad()) {
      if (!*quad) break;
      d->add(**quad);
    }
    return d;
  }();
  return *data;
}

// Answers beyond these are not pulled: the evaluation paths are exercised by the first ones.
constexpr int MAX_ITEMS = 256;
// An evaluation still running after this is cancelled: a cross product of a few patterns
// can run for hours without being at fault.
constexpr std::chrono::milliseconds TIME_LIMIT{500};

template <class Stream>
void pull(Stream& stream) {
  for (int i = 0; i < MAX_ITEMS; ++i) {
    auto item = stream.next();
    if (!item || !*item) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarn::sparql;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto query = parse_query(text, "http://example.org/base/");
  if (!query) return 0;
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  quarn::util::CancelFlag cancel([deadline] { return std::chrono::steady_clock::now() > deadline; },
                                 std::chrono::steady_clock::duration::zero());
  EvaluatorConfig config;
  config.cancel = &cancel;
  auto results = evaluate_query(*query, dataset(), config);
  if (!results) return 0;
  if (results->solutions) pull(*results->solutions);
  if (results->triples) pull(*results->triples);
  return 0;
}
