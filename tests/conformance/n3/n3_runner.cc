// Runs the N3 community group's parser tests: positive and negative syntax tests and
// evaluation tests (the quads isomorphic to the expected N-Quads or N3). The reader accepts only
// statements that are RDF, so documents whose statements keep variables, or use the
// quantifier directives, are known failures with the reader's own messages as reasons.
#include <string>

#include "common/manifest.h"
#include "common/result_check.h"
#include "common/runner.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/N3/tests/N3Tests/";
constexpr std::string_view TEST_NS = "https://w3c.github.io/N3/tests/test.n3#";
constexpr std::string_view SUITE = "N3Tests/parser";

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const conf::ManifestEntry& entry, const conf::ManifestRoot& root) {
  std::string_view type = std::string_view(entry.type).substr(TEST_NS.size());
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  auto parsed = conf::read_rdf_file(root.local(action_iri), io::RdfFormat::N3, action_iri);
  if (type == "TestN3NegativeSyntax") {
    if (parsed) return "accepted a document that must be rejected";
    return std::nullopt;
  }
  if (!parsed) return "rejected: " + parsed.error();
  if (type == "TestN3PositiveSyntax") return std::nullopt;
  if (!entry.result) return "the entry has no result";
  const std::string& result_iri = entry.result->value();
  io::RdfFormat format = result_iri.ends_with(".nq") ? io::RdfFormat::NQuads : io::RdfFormat::N3;
  return conf::compare_quads(*parsed, conf::read_rdf_file(root.local(result_iri), format, result_iri));
}

}  // namespace

int main(int argc, char** argv) {
  auto line = conf::read_command_line(argc, argv, {"known failures file"});
  if (!line) return 2;
  conf::ManifestTests tests;
  tests.roots.push_back({line->folder + "/n3-tests/N3Tests/manifest-parser.ttl",
                         std::string(PUBLISHED) + "manifest-parser.ttl"});
  tests.suite = [](const std::string&) { return std::string(SUITE); };
  tests.runs = [](std::string_view type) { return type.starts_with(TEST_NS); };
  tests.run = run_test;
  return conf::run_manifests(tests, std::move(line->lists[0]));
}
