// Single-threaded reader throughput on generated files of 1 million triples: RDF/XML (typed
// node elements, property attributes, nested descriptions, collections, language tags) and
// JSON-LD (a context with terms, typed values and lists, nodes in @graph). Each file is read
// through RdfReader as Store.load reads it (fresh blank nodes). Reports triples/s and MB/s.
// Then RDF/XML documents of one triple whose object is a long token: an attribute value of
// 1, 2, 4 and 8 MiB (which the XML reader holds whole until its tag ends) next to element text
// of the same sizes (which it hands over in pieces); both should grow linearly.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>

#include "../io/file_read_bench.h"

namespace {

constexpr std::size_t TRIPLES = 1'000'000;
constexpr std::size_t TRIPLES_PER_BLOCK = 12;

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

struct Files {
  quarn::bench::ScratchFolder folder{"quarn-io-formats-bench"};
  std::string rdfxml = folder.file("data.rdf");
  std::string jsonld = folder.file("data.jsonld");

  Files() {
    std::ofstream xml(rdfxml), json(jsonld);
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
  }
};

Files& files() {
  static Files f;
  return f;
}

// One triple whose object literal is `mib` MiB long, written as an attribute value or as text.
const std::string& long_token_file(bool attribute, std::int64_t mib) {
  static quarn::bench::ScratchFolder folder{"quarn-io-long-token-bench"};
  static std::map<std::pair<bool, std::int64_t>, std::string> made;
  auto [it, fresh] = made.try_emplace({attribute, mib});
  if (fresh) {
    it->second = folder.file((attribute ? "attribute-" : "text-") + std::to_string(mib) + ".rdf");
    std::ofstream xml(it->second);
    const std::string value(static_cast<std::size_t>(mib) << 20, 'v');
    xml << "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:ex=\"http://e/\">\n";
    if (attribute)
      xml << "<rdf:Description rdf:about=\"http://e/s\" ex:p=\"" << value << "\"/>\n";
    else
      xml << "<rdf:Description rdf:about=\"http://e/s\"><ex:p>" << value << "</ex:p></rdf:Description>\n";
    xml << "</rdf:RDF>\n";
  }
  return it->second;
}

void BM_RdfXmlLongAttribute(benchmark::State& state) {
  quarn::bench::read_file(state, long_token_file(true, state.range(0)), quarn::io::RdfFormat::RdfXml);
}
void BM_RdfXmlLongText(benchmark::State& state) {
  quarn::bench::read_file(state, long_token_file(false, state.range(0)), quarn::io::RdfFormat::RdfXml);
}

void BM_RdfXml(benchmark::State& state) { quarn::bench::read_file(state, files().rdfxml, quarn::io::RdfFormat::RdfXml); }
void BM_JsonLd(benchmark::State& state) { quarn::bench::read_file(state, files().jsonld, quarn::io::RdfFormat::JsonLd); }

BENCHMARK(BM_RdfXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonLd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RdfXmlLongAttribute)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RdfXmlLongText)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
