// Runs the N3 community group's parser tests: positive and negative syntax tests and
// evaluation tests (the quads isomorphic to the expected N-Quads or N3). The reader accepts only
// statements that are RDF, so documents whose statements keep variables, or use the
// quantifier directives, are known failures with the reader's own messages as reasons.
#include <cstdio>
#include <string>

#include "common/isomorphism.h"
#include "common/known_failures.h"
#include "common/manifest.h"
#include "common/summary.h"
#include "rdf/ntriples.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/N3/tests/N3Tests/";
constexpr std::string_view TEST_NS = "https://w3c.github.io/N3/tests/test.n3#";
constexpr std::string_view SUITE = "N3Tests/parser";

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
  auto parsed =
      conf::read_rdf_file(conf::local_path(action_iri, root_iri, root_path), io::RdfFormat::N3, action_iri);
  if (type == "TestN3NegativeSyntax") {
    if (parsed) return "accepted a document that must be rejected";
    return std::nullopt;
  }
  if (!parsed) return "rejected: " + parsed.error();
  if (type == "TestN3PositiveSyntax") return std::nullopt;
  if (!entry.result) return "the entry has no result";
  const std::string& result_iri = entry.result->value();
  io::RdfFormat format = result_iri.ends_with(".nq") ? io::RdfFormat::NQuads : io::RdfFormat::N3;
  auto expected = conf::read_rdf_file(conf::local_path(result_iri, root_iri, root_path), format, result_iri);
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
  auto known = conf::KnownFailures::load(argv[2]);
  if (!known) {
    std::fprintf(stderr, "%s\n", known.error().c_str());
    return 2;
  }
  std::string root_path = std::string(argv[1]) + "/n3-tests/N3Tests/manifest-parser.ttl";
  std::string root_iri = std::string(PUBLISHED) + "manifest-parser.ttl";
  auto manifests = conf::read_manifests(root_path, root_iri);
  if (!manifests) {
    std::fprintf(stderr, "reading %s: %s\n", root_path.c_str(), manifests.error().c_str());
    return 2;
  }
  conf::Summary summary(std::move(*known));
  for (const conf::Manifest& manifest : *manifests) {
    for (const conf::ManifestEntry& entry : manifest.entries) {
      std::string_view type = entry.type;
      if (!type.starts_with(TEST_NS)) {
        summary.skip(std::string(SUITE), entry.id, entry.name, "test type " + entry.type + " not run here");
        continue;
      }
      if (auto failure = run_test(type.substr(TEST_NS.size()), entry, root_iri, root_path))
        summary.fail(std::string(SUITE), entry.id, entry.name, *failure);
      else
        summary.pass(std::string(SUITE), entry.id, entry.name);
    }
  }
  return summary.finish();
}
