// Runs the W3C N-Triples, N-Quads, Turtle and TriG suites (RDF 1.1 and 1.2): positive and
// negative syntax tests, evaluation tests (the result isomorphic to the expected N-Quads) and
// the N-Triples/N-Quads canonical-form tests.
#include <string>

#include "common/manifest.h"
#include "common/result_check.h"
#include "common/runner.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;

namespace {

// Ties a test type to the parser format its action is read with and to the check that decides the
// outcome. The type is written without its namespace, which find_kind passes separately as
// conf::RDFT.
struct TestKind {
  std::string_view type;
  io::RdfFormat format;
  enum { Positive, Negative, Eval, C14N } check;
};

// The NegativeEval rows share the Negative check: the parse itself has to fail and no result file
// is read. TriG types appear under both the Trig and the TriG spelling, and each spelling needs
// its own rows, or find_kind would not know those tests.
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

const TestKind* find_kind(std::string_view type) { return conf::find_kind(KINDS, conf::RDFT, type); }

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const conf::ManifestEntry& entry, const conf::ManifestRoot& root) {
  // Dereferenced without a null check because the tests.runs filter in main accepts a type only
  // when find_kind finds it. A type run without that filter must have a row in KINDS.
  const TestKind& kind = *find_kind(entry.type);
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  // Parsed before the switch and kept as a value or an error, since a failed parse is the passing
  // outcome for Negative and a failure for the other checks.
  auto parsed = conf::read_rdf_file(root.local(action_iri), kind.format, action_iri);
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
      // The expected file is read as N-Quads whatever kind.format says, so a Turtle test also
      // compares against N-Quads. Its read result is handed over unchecked, which leaves a failed
      // read to compare_quads.
      return conf::compare_quads(*parsed, conf::read_rdf_file(root.local(entry.result->value()),
                                                              io::RdfFormat::NQuads,
                                                              entry.result->value()));
    }
    case TestKind::C14N: {
      if (!parsed) return "rejected: " + parsed.error();
      if (!entry.result) return "the entry has no result";
      auto expected = conf::read_text_file(root.local(entry.result->value()));
      if (!expected) return "cannot read " + entry.result->value();
      // Canonical form is a matter of exact text, so the quads are written out again and compared
      // byte for byte: a different escape, space or line order fails here, although an isomorphism
      // check would accept it. N-Triples tests use the same writer.
      std::string written = conf::nquads_text(*parsed);
      if (written != *expected)
        return "canonical form differs:\n" + written + "expected:\n" + *expected;
      return std::nullopt;
    }
  }
  // Each case above returns, so this is reached only for a value outside the enumeration.
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  auto line = conf::read_command_line(argc, argv, {"known failures file"});
  if (!line) return 2;
  conf::ManifestTests tests;
  for (const char* version : {"rdf12", "rdf11"}) {
    for (const char* syntax : {"rdf-n-triples", "rdf-n-quads", "rdf-turtle", "rdf-trig"}) {
      // Two versions times four syntaxes give eight roots, for example
      // rdf/rdf12/rdf-turtle/manifest.ttl, with the RDF 1.2 ones first.
      tests.roots.push_back(conf::rdf_tests_root(
          line->folder, std::string("rdf/") + version + "/" + syntax + "/manifest.ttl"));
    }
  }
  tests.suite = [](const std::string& iri) {
    return conf::suite_below(iri, std::string(conf::RDF_TESTS) + "rdf/");
  };
  // Uses the same lookup as run_test, so a new row in KINDS both admits a type and says how to
  // check it.
  tests.runs = [](std::string_view type) { return find_kind(type) != nullptr; };
  tests.run = run_test;
  return conf::run_manifests(tests, std::move(line->lists[0]));
}
