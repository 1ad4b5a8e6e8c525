// Runs the W3C N-Triples, N-Quads, Turtle and TriG suites (RDF 1.1 and 1.2): positive and
// negative syntax tests, evaluation tests (the result isomorphic to the expected N-Quads) and
// the N-Triples/N-Quads canonical-form tests.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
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

struct TestKind {
  std::string_view type;
  io::RdfFormat format;
  enum { Positive, Negative, Eval, C14N } check;
};

constexpr TestKind KINDS[] = {
    {"TestNTriplesPositiveSyntax", io::RdfFormat::NTriples, TestKind::Positive},
    {"TestNTriplesNegativeSyntax", io::RdfFormat::NTriples, TestKind::Negative},
    {"TestNTriplesPositiveC14N", io::RdfFormat::NTriples, TestKind::C14N},
    {"TestNQuadsPositiveSyntax", io::RdfFormat::NQuads, TestKind::Positive},
    {"TestNQuadsNegativeSyntax", io::RdfFormat::NQuads, TestKind::Negative},
    {"TestNQuadsPositiveC14N", io::RdfFormat::NQuads, TestKind::C14N},
    {"TestTurtlePositiveSyntax", io::RdfFormat::Turtle, TestKind::Positive},
    {"TestTurtleNegativeSyntax", io::RdfFormat::Turtle, TestKind::Negative},
    {"TestTurtleEval", io::RdfFormat::Turtle, TestKind::Eval},
    {"TestTurtleNegativeEval", io::RdfFormat::Turtle, TestKind::Negative},
    {"TestTrigPositiveSyntax", io::RdfFormat::TriG, TestKind::Positive},
    {"TestTrigNegativeSyntax", io::RdfFormat::TriG, TestKind::Negative},
    {"TestTrigEval", io::RdfFormat::TriG, TestKind::Eval},
    {"TestTrigNegativeEval", io::RdfFormat::TriG, TestKind::Negative},
    {"TestTriGPositiveSyntax", io::RdfFormat::TriG, TestKind::Positive},
    {"TestTriGNegativeSyntax", io::RdfFormat::TriG, TestKind::Negative},
    {"TestTriGEval", io::RdfFormat::TriG, TestKind::Eval},
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string canonical_text(const std::vector<quarn::rdf::Quad>& quads) {
  std::string out;
  for (const quarn::rdf::Quad& q : quads) out += quarn::rdf::to_nquads(q) + "\n";
  return out;
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const TestKind& kind, const conf::ManifestEntry& entry,
                                    const std::string& root_iri, const std::string& root_path) {
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  std::string action = conf::local_path(action_iri, root_iri, root_path);
  auto parsed = conf::read_rdf_file(action, kind.format, action_iri);
  switch (kind.check) {
    case TestKind::Positive:
      if (!parsed) return "rejected: " + parsed.error();
      return std::nullopt;
    case TestKind::Negative:
      if (parsed) return "accepted a document that must be rejected";
      return std::nullopt;
    case TestKind::Eval: {
      if (!parsed) return "rejected: " + parsed.error();
      if (!entry.result) return "the entry has no result";
      std::string result_path = conf::local_path(entry.result->value(), root_iri, root_path);
      auto expected = conf::read_rdf_file(result_path, io::RdfFormat::NQuads, entry.result->value());
      if (!expected) return "expected result unreadable: " + expected.error();
      if (!conf::isomorphic(*parsed, *expected))
        return "result differs:\n" + canonical_text(*parsed) + "expected:\n" +
               canonical_text(*expected);
      return std::nullopt;
    }
    case TestKind::C14N: {
      if (!parsed) return "rejected: " + parsed.error();
      if (!entry.result) return "the entry has no result";
      std::string expected =
          read_file(conf::local_path(entry.result->value(), root_iri, root_path));
      std::string written = canonical_text(*parsed);
      if (written != expected) return "canonical form differs:\n" + written + "expected:\n" + expected;
      return std::nullopt;
    }
  }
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
    for (const char* syntax : {"rdf-n-triples", "rdf-n-quads", "rdf-turtle", "rdf-trig"}) {
      std::string relative = std::string("rdf/") + version + "/" + syntax + "/manifest.ttl";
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
          const TestKind* kind = nullptr;
          if (type.starts_with(conf::RDFT))
            for (const TestKind& k : KINDS)
              if (type.substr(conf::RDFT.size()) == k.type) kind = &k;
          if (!kind) {
            summary.skip(suite, entry.id, entry.name, "test type " + entry.type + " not run here");
            continue;
          }
          if (auto failure = run_test(*kind, entry, root_iri, root_path))
            summary.fail(suite, entry.id, entry.name, *failure);
          else
            summary.pass(suite, entry.id, entry.name);
        }
      }
    }
  }
  return summary.finish();
}
