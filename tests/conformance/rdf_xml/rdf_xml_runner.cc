// Runs the W3C RDF/XML suites (RDF 1.2, which includes RDF 1.1): evaluation tests (the result
// isomorphic to the expected N-Triples) and negative syntax tests.
#include <string>

#include "common/manifest.h"
#include "common/result_check.h"
#include "common/runner.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;

namespace {

// The prefix test has to come first, because remove_prefix is undefined when asked to drop more
// characters than the view holds. The view is passed by value, so trimming it leaves the caller's
// type whole.
bool runs(std::string_view type) {
  if (!type.starts_with(conf::RDFT)) return false;
  type.remove_prefix(conf::RDFT.size());
  return type == "TestXMLEval" || type == "TestXMLNegativeSyntax";
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const conf::ManifestEntry& entry, const conf::ManifestRoot& root) {
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  auto parsed = conf::read_rdf_file(root.local(action_iri), io::RdfFormat::RdfXml, action_iri);
  // The filter in runs admits just two types, so whatever is not the negative syntax test is
  // handled below as an evaluation test. Admitting a third type there needs a branch here as well.
  if (entry.type == std::string(conf::RDFT) + "TestXMLNegativeSyntax") {
    if (parsed) return "accepted a document that must be rejected";
    return std::nullopt;
  }
  if (!parsed) return "rejected: " + parsed.error();
  if (!entry.result) return "the entry has no result";
  // The expected file is N-Triples, not RDF/XML, and a failure to read it is passed on to
  // compare_quads.
  return conf::compare_quads(*parsed, conf::read_rdf_file(root.local(entry.result->value()),
                                                          io::RdfFormat::NTriples,
                                                          entry.result->value()));
}

}  // namespace

int main(int argc, char** argv) {
  auto line = conf::read_command_line(argc, argv, {"known failures file"});
  if (!line) return 2;
  conf::ManifestTests tests;
  // The version is the only part of the path that varies, giving rdf/rdf12/rdf-xml/manifest.ttl
  // and then the rdf11 one.
  for (const char* version : {"rdf12", "rdf11"})
    tests.roots.push_back(
        conf::rdf_tests_root(line->folder, std::string("rdf/") + version + "/rdf-xml/manifest.ttl"));
  tests.suite = [](const std::string& iri) {
    return conf::suite_below(iri, std::string(conf::RDF_TESTS) + "rdf/");
  };
  tests.runs = runs;
  tests.run = run_test;
  return conf::run_manifests(tests, std::move(line->lists[0]));
}
