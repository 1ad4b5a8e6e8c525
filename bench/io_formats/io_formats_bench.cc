// Single-threaded reader throughput on generated files of 1 million triples: RDF/XML (typed
// node elements, property attributes, nested descriptions, collections, language tags) and
// JSON-LD (a context with terms, typed values and lists, nodes in @graph). Each file is read
// through RdfReader as Store.load reads it (fresh blank nodes). Reports triples/s and MB/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/rdf_input.h"
#include "io/rdf_reader.h"

namespace {

constexpr std::size_t TRIPLES = 1'000'000;
constexpr std::size_t TRIPLES_PER_BLOCK = 12;

struct Files {
  std::filesystem::path folder;
  std::string rdfxml;
  std::string jsonld;
  ~Files() { std::filesystem::remove_all(folder); }
};

// One subject: type, next, name@en, count^^integer, detail [label, seeAlso], parts (A B) with
// its four list triples: 12 triples in each syntax.
void write_xml_block(std::size_t i, std::ofstream& out) {
  out << "<ex:Thing rdf:about=\"http://example.org/data/R" << i << "\" ex:count=\"" << i % 1000 << "\">\n"
      << "  <ex:next rdf:resource=\"http://example.org/data/R" << i + 1 << "\"/>\n"
      << "  <ex:name xml:lang=\"en\">Resource number " << i << "</ex:name>\n"
      << "  <ex:detail rdf:parseType=\"Resource\"><ex:label>detail of " << i
      << "</ex:label><ex:seeAlso rdf:resource=\"http://example.org/data/R" << i / 2 << "\"/></ex:detail>\n"
      << "  <ex:parts rdf:parseType=\"Collection\"><rdf:Description rdf:about=\"http://example.org/data/A" << i % 97
      << "\"/><rdf:Description rdf:about=\"http://example.org/data/B" << i % 89 << "\"/></ex:parts>\n"
      << "</ex:Thing>\n";
}

void write_json_block(std::size_t i, std::ofstream& out) {
  out << (i ? ",\n" : "") << "{\"@id\": \"ex:R" << i << "\", \"@type\": \"Thing\", \"next\": \"ex:R" << i + 1
      << "\", \"name\": {\"@value\": \"Resource number " << i << "\", \"@language\": \"en\"}, \"count\": " << i % 1000
      << ", \"detail\": {\"label\": \"detail of " << i << "\", \"seeAlso\": \"ex:R" << i / 2
      << "\"}, \"parts\": [\"ex:A" << i % 97 << "\", \"ex:B" << i % 89 << "\"]}";
}

Files& files() {
  static Files f = [] {
    Files made;
    made.folder = std::filesystem::temp_directory_path() / ("quarn-io-formats-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.folder);
    made.rdfxml = (made.folder / "data.rdf").string();
    made.jsonld = (made.folder / "data.jsonld").string();
    std::ofstream xml(made.rdfxml), json(made.jsonld);
    xml << "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:ex=\"http://example.org/data/\">\n";
    json << "{\"@context\": {\"ex\": \"http://example.org/data/\", \"@vocab\": \"http://example.org/data/\", "
            "\"next\": {\"@type\": \"@id\"}, \"seeAlso\": {\"@type\": \"@id\"}, "
            "\"count\": {\"@type\": \"http://www.w3.org/2001/XMLSchema#integer\"}, "
            "\"parts\": {\"@container\": \"@list\", \"@type\": \"@id\"}},\n\"@graph\": [\n";
    for (std::size_t i = 0; i < TRIPLES / TRIPLES_PER_BLOCK; ++i) {
      write_xml_block(i, xml);
      write_json_block(i, json);
    }
    xml << "</rdf:RDF>\n";
    json << "]}\n";
    return made;
  }();
  return f;
}

void read_file(benchmark::State& state, const std::string& path, quarn::io::RdfFormat format) {
  std::size_t triples = 0;
  for (auto _ : state) {
    auto input = quarn::io::open_rdf_input(path);
    if (!input) {
      state.SkipWithError(input.error().message.c_str());
      return;
    }
    quarn::io::RdfReader reader(format, std::nullopt, true, std::move(*input));
    triples = 0;
    for (;;) {
      auto quad = reader.next_quad();
      if (!quad) {
        state.SkipWithError(quad.error().to_string().c_str());
        return;
      }
      if (!*quad) break;
      ++triples;
    }
  }
  state.counters["triples"] = static_cast<double>(triples);
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(triples) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * state.iterations());
}

void BM_RdfXml(benchmark::State& state) { read_file(state, files().rdfxml, quarn::io::RdfFormat::RdfXml); }
void BM_JsonLd(benchmark::State& state) { read_file(state, files().jsonld, quarn::io::RdfFormat::JsonLd); }

BENCHMARK(BM_RdfXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonLd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
