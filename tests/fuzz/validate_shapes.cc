// Fuzz target: the input is a Turtle shapes graph, compiled and run by the native SHACL engine
// (or, built with QUARN_FUZZ_ADAPTED, by the adapted engine, node expressions and SHACL-SPARQL
// included) against a small data graph of every kind of term (classes and subclasses, numbers,
// dates, language strings, lists, a reified triple). A native run is cut short by a small work
// budget, so an input can be slow only through what the budget does not count; an adapted run
// by its own allowance of shape checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/rdf_reader.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/native/compile_shapes.h"
#include "shacl/native/validate_shapes.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace {

constexpr std::string_view PREFIXES = R"(
@prefix : <http://example.org/> .
@prefix sh: <http://www.w3.org/ns/shacl#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
)";

constexpr std::string_view DATA = R"(
:a a :C ; :p 1, 2.5, "3"^^xsd:double, "x", "y"@en, "z"@en--ltr, :b ; :q :c ; :date "2024-02-29"^^xsd:date .
:b a :D ; :p :c ; :q "x" ; :r ( 1 2 3 ) ; :n -7 ; :s :b .
:C rdfs:subClassOf :D . :D rdfs:subClassOf :E .
:c :p :a ; :q _:x ; :r ( :a :a ) .
_:x :p "true"^^xsd:boolean ; :t "P1Y2M"^^xsd:duration .
:r1 rdf:reifies <<( :a :q :c )>> ; a :C .
:d :time "2024-01-01T10:00:00Z"^^xsd:dateTime ; :p "bad"^^xsd:integer ; sh:shape :S .
)";

constexpr std::uint64_t WORK_BUDGET = 200'000;
constexpr std::uint64_t MODEL_LIMIT = std::uint64_t{64} << 20;

bool fill(quarn::store::Storage& storage, std::string text, const std::optional<quarn::rdf::Term>& graph) {
  quarn::io::RdfReader reader(quarn::io::RdfFormat::Turtle, std::nullopt, false,
                              quarn::io::memory_input(std::move(text)));
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) return false;
    if (!*quad) return true;
    (*quad)->graph_name = graph;
    if (!quarn::store::insert_quad(storage, **quad)) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = quarn::store::MemoryStorage::create();
  if (!fill(*storage, std::string(PREFIXES) + std::string(DATA), std::nullopt)) return 0;
  quarn::rdf::Term shapes_graph = quarn::rdf::Term::iri("urn:shapes");
  std::string shapes(PREFIXES);
  shapes.append(reinterpret_cast<const char*>(data), size);
  if (!fill(*storage, std::move(shapes), shapes_graph)) return 0;
  auto graph = storage->lookup(shapes_graph);
  if (!graph || !*graph) return 0;
  quarn::shacl::ValidationGraphs graphs{quarn::store::GraphSelector::default_graph(),
                                        quarn::store::GraphSelector::named(**graph)};
#ifdef QUARN_FUZZ_ADAPTED
  auto run = quarn::shacl::adapted::EngineRun::create(*storage, graphs, MODEL_LIMIT);
  if (!run) return 0;
  (void)run->run();
#else
  auto compiled = quarn::shacl::native::compile_shapes(*storage, graphs);
  if (!compiled) return 0;
  (void)quarn::shacl::native::validate_shapes(*compiled, *storage, WORK_BUDGET);
#endif
  return 0;
}
