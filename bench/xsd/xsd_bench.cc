// Micro benchmarks of the per-literal paths: inline encoding and decoding (run before every
// dictionary access), float text both ways, and the XSD values that expressions compute on.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/inline.h"
#include "rdf/vocab.h"
#include "xsd/datetime.h"
#include "xsd/decimal.h"
#include "xsd/float_format.h"

namespace {

using quarn::rdf::Term;

std::vector<Term> literals(std::string_view datatype, std::vector<std::string> texts) {
  std::vector<Term> out;
  for (auto& t : texts) out.push_back(Term::typed_literal(std::move(t), std::string(datatype)));
  return out;
}

// Cycles through the terms so that accepted and refused literals are averaged into one figure. The
// list must not be empty, as the index is taken modulo its size.
void run_encode(benchmark::State& state, const std::vector<Term>& terms) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarn::core::encode_inline(terms[i]));
    i = (i + 1) % terms.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EncodeInteger(benchmark::State& state) {
  // 576460752303423487 is 2^59 - 1, the largest integer that fits inline. "+5" takes the refusal
  // path, since its plus sign is not canonical.
  run_encode(state, literals(quarn::rdf::ns::XSD_INTEGER, {"0", "42", "-123456789", "576460752303423487", "+5"}));
}
void BM_EncodeFloat(benchmark::State& state) {
  // "1" and "1.0" have the same value but the formatter writes one text per value, so at most one
  // of them is encoded; the other is refused after the full parse and format.
  run_encode(state, literals(quarn::rdf::ns::XSD_FLOAT, {"1", "0.5", "-3.1415927", "16777216", "1.0"}));
}
void BM_EncodeDateTime(benchmark::State& state) {
  // The text with +01:00 is refused on its last character, before any date parsing, so it costs
  // far less than the other three.
  run_encode(state, literals(quarn::rdf::ns::XSD_DATE_TIME,
                             {"2000-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "1969-07-20T20:17:40Z",
                              "2000-01-01T00:00:00+01:00"}));
}
void BM_EncodeString(benchmark::State& state) {
  // "abcdef" has exactly the six bytes that fit; the last text is refused on its length alone.
  run_encode(state, {Term::literal("abc"), Term::literal("abcdef"), Term::literal("too long for inline")});
}
BENCHMARK(BM_EncodeInteger);
BENCHMARK(BM_EncodeFloat);
BENCHMARK(BM_EncodeDateTime);
BENCHMARK(BM_EncodeString);

void BM_DecodeInline(benchmark::State& state) {
  std::vector<quarn::core::TermId> ids;
  // One literal for each inline kind: integer, float, dateTime and small. Each must be encodable,
  // because the result is dereferenced unchecked.
  for (const auto& t : {Term::typed_literal("42", std::string(quarn::rdf::ns::XSD_INTEGER)),
                        Term::typed_literal("0.5", std::string(quarn::rdf::ns::XSD_FLOAT)),
                        Term::typed_literal("2000-01-01T00:00:00Z", std::string(quarn::rdf::ns::XSD_DATE_TIME)),
                        Term::literal("abc")})
    ids.push_back(*quarn::core::encode_inline(t));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarn::core::decode_inline(ids[i]));
    i = (i + 1) % ids.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeInline);

std::vector<double> random_doubles() {
  // Seeded anew on each call, so the values differ between runs and between the two benchmarks
  // that use them.
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  std::vector<double> out(1024);
  for (double& d : out) d = dist(rng);
  return out;
}

void BM_FormatDouble(benchmark::State& state) {
  auto values = random_doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarn::xsd::format_double(values[i]));
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDouble);

void BM_ParseDouble(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are the formatter's own output, prepared outside the timed loop.
  for (double d : random_doubles()) texts.push_back(quarn::xsd::format_double(d));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarn::xsd::parse_double(texts[i]));
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDouble);

// One item covers two parses, an addition and a division, so its rate is not that of a single
// operation.
void BM_DecimalParseAddDivide(benchmark::State& state) {
  for (auto _ : state) {
    auto a = quarn::xsd::Decimal::parse("12345.6789").value();
    auto b = quarn::xsd::Decimal::parse("-0.0042").value();
    benchmark::DoNotOptimize(a.add(b));
    benchmark::DoNotOptimize(a.divide(b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalParseAddDivide);

void BM_DateTimeParseCompare(benchmark::State& state) {
  using quarn::xsd::DateTime;
  using quarn::xsd::Datatype;
  for (auto _ : state) {
    // 15:38:02 at -08:00 is 23:38:02 UTC, half a second before b, so the comparison depends on
    // both the zone and the fraction.
    auto a = DateTime::parse("2010-12-21T15:38:02-08:00", Datatype::DateTime).value();
    auto b = DateTime::parse("2010-12-21T23:38:02.5Z", Datatype::DateTime).value();
    benchmark::DoNotOptimize(compare(a, b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateTimeParseCompare);

}  // namespace
