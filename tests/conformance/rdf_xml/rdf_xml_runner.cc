// Runs the W3C RDF/XML suites (RDF 1.2, which includes RDF 1.1): evaluation tests (the result
// isomorphic to the expected N-Triples) and negative syntax tests.
#include <cstdio>
#include <set>
#include <string>

#include "common/isomorphism.h"
#include "common/known_failures.h"
#include "common/manifest.h"
#include "common/summary.h"
#include "rdf/ntriples.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/rdf-tests/";

std::string nquads_text(const std::vector<quarn::rdf::Quad>& quads) {
  std::string out;
  for (const quarn::rdf::Quad& q : quads) out += quarn::rdf::to_nquads(q) + "\n";
  return out;
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(std::string_view type, const conf::ManifestEntry& entry,
                                    const std::string& root_iri, const std::string& root_path) {
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  auto parsed = conf::read_rdf_file(conf::local_path(action_iri, root_iri, root_path), io::RdfFormat::RdfXml,
                                    action_iri);
  if (type == "TestXMLNegativeSyntax") {
    if (parsed) return "accepted a document that must be rejected";
    return std::nullopt;
  }
  if (!parsed) return "rejected: " + parsed.error();
  if (!entry.result) return "the entry has no result";
  auto expected = conf::read_rdf_file(conf::local_path(entry.result->value(), root_iri, root_path),
                                      io::RdfFormat::NTriples, entry.result->value());
  if (!expected) return "expected result unreadable: " + expected.error();
  if (!conf::isomorphic(*parsed, *expected))
    return "result differs:\n" + nquads_text(*parsed) + "expected:\n" + nquads_text(*expected);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <conformance folder> <known failures file>\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  auto known = conf::KnownFailures::load(argv[2]);
  if (!known) {
    std::fprintf(stderr, "%s\n", known.error().c_str());
    return 2;
  }
  conf::Summary summary(std::move(*known));
  std::set<std::string> seen;
  for (const char* version : {"rdf12", "rdf11"}) {
    std::string relative = std::string("rdf/") + version + "/rdf-xml/manifest.ttl";
    std::string root_path = folder + "/rdf-tests/" + relative;
    std::string root_iri = std::string(PUBLISHED) + relative;
    auto manifests = conf::read_manifests(root_path, root_iri);
    if (!manifests) {
      std::fprintf(stderr, "reading %s: %s\n", root_path.c_str(), manifests.error().c_str());
      return 2;
    }
    for (const conf::Manifest& manifest : *manifests) {
      if (!seen.insert(manifest.iri).second) continue;
      std::string suite = manifest.iri.substr(PUBLISHED.size() + 4);
      if (suite.ends_with("/manifest.ttl")) suite.resize(suite.size() - 13);
      for (const conf::ManifestEntry& entry : manifest.entries) {
        std::string_view type = entry.type;
        if (!type.starts_with(conf::RDFT) ||
            (type.substr(conf::RDFT.size()) != "TestXMLEval" &&
             type.substr(conf::RDFT.size()) != "TestXMLNegativeSyntax")) {
          summary.skip(suite, entry.id, entry.name, "test type " + entry.type + " not run here");
          continue;
        }
        if (auto failure = run_test(type.substr(conf::RDFT.size()), entry, root_iri, root_path))
          summary.fail(suite, entry.id, entry.name, *failure);
        else
          summary.pass(suite, entry.id, entry.name);
      }
    }
  }
  return summary.finish();
}
