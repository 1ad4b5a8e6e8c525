// Micro benchmarks of the RDF platform pieces that parsers and result writers call per term:
// the N-Triples writer, IRI resolution against a parsed base, IRI validation, language-tag
// checks and the well-known IRI lookup.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/well_known.h"
#include "rdf/iri.h"
#include "rdf/language_tag.h"
#include "rdf/ntriples.h"
#include "rdf/vocab.h"

namespace {

using quarn::rdf::Term;

// One term of each kind, plus a literal with a newline, quotes, a tab and backslashes to exercise
// escaping, and a triple term that makes the writer handle nested terms.
std::vector<Term> sample_terms() {
  return {
      Term::iri("http://example.org/resource/Item12345"),
      Term::blank_node("b1234"),
      Term::literal("A plain literal of ordinary length, without any escapes at all."),
      Term::literal("Line one\nLine \"two\"\twith\\escapes"),
      Term::lang_literal("Bonjour tout le monde", "fr-FR"),
      Term::typed_literal("12345", std::string(quarn::rdf::ns::XSD_INTEGER)),
      Term::triple(Term::iri("http://example.org/s"), Term::iri("http://example.org/p"),
                   Term::literal("o")),
  };
}

// Each iteration writes the full set into one reused string, so the cost of growing the buffer
// falls mainly on the first pass.
void BM_WriteNTriples(benchmark::State& state) {
  auto terms = sample_terms();
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (const Term& t : terms) quarn::rdf::write_ntriples(out, t);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Items are terms, not passes: 100 iterations over the 7 samples report 700.
  state.SetItemsProcessed(state.iterations() * terms.size());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteNTriples);

// The base is parsed once outside the loop, leaving only the resolution in the timing.
void BM_ResolveIri(benchmark::State& state, const char* reference) {
  auto base = quarn::rdf::BaseIri::parse("http://example.org/data/set/file.ttl").value();
  for (auto _ : state) benchmark::DoNotOptimize(base.resolve(reference));
}
BENCHMARK_CAPTURE(BM_ResolveIri, relative_name, "item1234");
BENCHMARK_CAPTURE(BM_ResolveIri, fragment, "#item1234");
BENCHMARK_CAPTURE(BM_ResolveIri, dot_segments, "../other/./item1234");
// Has its own scheme, so nothing is taken from the base.
BENCHMARK_CAPTURE(BM_ResolveIri, absolute, "http://example.org/resource/Item12345");

// The sample has a query and a fragment, so validation covers those parts as well as the path.
void BM_ValidateAbsoluteIri(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        quarn::rdf::validate_absolute_iri("http://example.org/resource/Item12345?x=1#frag"));
}
BENCHMARK(BM_ValidateAbsoluteIri);

// The tag combines language, script and region subtags.
void BM_LanguageTag(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarn::rdf::is_valid_language_tag("zh-Hant-TW"));
}
BENCHMARK(BM_LanguageTag);

void BM_VocabId(benchmark::State& state, const char* iri) {
  for (auto _ : state) benchmark::DoNotOptimize(quarn::core::vocab_id(iri));
}
BENCHMARK_CAPTURE(BM_VocabId, hit, "http://www.w3.org/ns/shacl#minCount");
BENCHMARK_CAPTURE(BM_VocabId, miss_w3c, "http://www.w3.org/ns/shacl#notThere");
BENCHMARK_CAPTURE(BM_VocabId, miss_other, "http://example.org/resource/Item12345");

}  // namespace
