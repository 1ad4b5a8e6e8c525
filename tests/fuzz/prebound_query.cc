// Fuzz target: a SHACL-SPARQL query run with pre-bound variables over a small engine model of
// every kind of term, once per binding set: none, IRI and literal values, and a blank node
// and a triple term (the evaluator's fixed bindings), with and without the shapes graph.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/rdf_reader.h"
#include "shacl/adapted/sparql_exec.h"
#include "util/cancel_flag.h"

namespace {

using namespace quarn::shacl::adapted;

constexpr std::string_view PREFIXES = "PREFIX : <http://example.org/>\n";

constexpr std::string_view DATA = R"(
@prefix : <http://example.org/> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
:a :p 1, 2.5, "3"^^xsd:double, "x", "y"@en, "z"@en--ltr, :b ; :q :c ; :date "2024-02-29"^^xsd:date .
:b :p :c ; :q "x" ; :r ( 1 2 3 ) ; :n -7 .
:c :p :a ; :q _:x .
_:x :p "true"^^xsd:boolean ; :q :a .
:r1 :reifies <<( :a :p :b )>> .
)";

struct Model {
  TermTable terms;
  ModelGraph data, shapes;
  std::vector<std::vector<PreBinding>> binding_sets;
};

const Model& model() {
  static const Model* m = [] {
    auto* out = new Model;
    std::vector<TripleIds> triples;
    quarn::io::RdfReader reader(quarn::io::RdfFormat::Turtle, std::nullopt, false,
                                quarn::io::memory_input(std::string(DATA)));
    while (auto quad = reader.next_quad()) {
      if (!*quad) break;
      const auto& q = **quad;
      triples.push_back(TripleIds{*out->terms.intern_term(q.subject, 0), *out->terms.intern_term(q.predicate, 0),
                                  *out->terms.intern_term(q.object, 0)});
    }
    out->data = ModelGraph::from_triples(triples);
    triples.resize(2);
    out->shapes = ModelGraph::from_triples(triples);
    auto term = [&](const quarn::rdf::Term& t) { return out->terms.to_rdf_term(*out->terms.intern_term(t, 0)); };
    auto ex = [](const char* local) { return quarn::rdf::Term::iri(std::string("http://example.org/") + local); };
    out->binding_sets = {
        {},
        {{"this", ex("a")}, {"value", quarn::rdf::Term::literal("x")}, {"currentShape", ex("b")}},
        {{"this", term(quarn::rdf::Term::blank_node("x"))},
         {"value", quarn::rdf::Term::triple(ex("a"), ex("p"), ex("b"))},
         {"shapesGraph", quarn::rdf::Term::iri("urn:x-shacl:shapes-graph")}},
    };
    return out;
  }();
  return *m;
}

// An evaluation still running after this is cancelled: a cross product of a few patterns can
// run for hours without being at fault.
constexpr std::chrono::milliseconds TIME_LIMIT{200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto query = parse_prefixed_query(PREFIXES, text);
  if (!query) return 0;
  const Model& m = model();
  for (std::size_t i = 0; i < m.binding_sets.size(); ++i) {
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    quarn::util::CancelFlag cancel([deadline] { return std::chrono::steady_clock::now() > deadline; },
                                   std::chrono::steady_clock::duration::zero());
    auto result = run_prebound_query(*query, m.binding_sets[i], m.data, m.terms, i == 2 ? &m.shapes : nullptr, &cancel);
    if (!result && result.error().kind != EngineError::Kind::Sparql &&
        result.error().kind != EngineError::Kind::Interrupted) {
      __builtin_trap();
    }
  }
  return 0;
}
