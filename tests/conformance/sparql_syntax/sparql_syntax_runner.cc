// Runs the syntax tests of the W3C SPARQL 1.1 and 1.2 suites (queries and updates, every
// manifest), or of the SPARQL 1.0 suite: a positive test must parse, a negative one must be
// refused.
#include <string>
#include <string_view>
#include <vector>

#include "common/manifest.h"
#include "common/result_check.h"
#include "common/runner.h"
#include "sparql/parser/parse.h"

namespace conf = quarn::conformance;
namespace sparql = quarn::sparql;

namespace {

struct TestKind {
  std::string_view type;  // local name in the manifest vocabulary
  bool update;
  bool positive;
};

constexpr TestKind KINDS[] = {
    {"PositiveSyntaxTest", false, true},         {"NegativeSyntaxTest", false, false},
    {"PositiveSyntaxTest11", false, true},       {"NegativeSyntaxTest11", false, false},
    {"PositiveUpdateSyntaxTest", true, true},    {"NegativeUpdateSyntaxTest", true, false},
    {"PositiveUpdateSyntaxTest11", true, true},  {"NegativeUpdateSyntaxTest11", true, false},
};

const TestKind* find_kind(std::string_view type) { return conf::find_kind(KINDS, conf::MF, type); }

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const conf::ManifestEntry& entry, const conf::ManifestRoot& root) {
  const TestKind& kind = *find_kind(entry.type);
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  auto text = conf::read_text_file(root.local(action_iri));
  if (!text) return "cannot read " + action_iri;
  std::optional<sparql::SyntaxError> error;
  if (kind.update) {
    if (auto parsed = sparql::parse_update(*text, action_iri); !parsed) error = parsed.error();
  } else {
    if (auto parsed = sparql::parse_query(*text, action_iri); !parsed) error = parsed.error();
  }
  if (kind.positive && error) return "rejected: " + error->to_string();
  if (!kind.positive && !error) return "accepted a text that must be refused";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // "sparql10" after the list runs the SPARQL 1.0 suite instead of the 1.1 and 1.2 ones.
  bool sparql10 = argc == 4 && std::string_view(argv[3]) == "sparql10";
  auto line = conf::read_command_line(sparql10 ? 3 : argc, argv, {"known failures file"});
  if (!line) return 2;
  conf::ManifestTests tests;
  std::vector<const char*> roots = {"sparql/sparql11/manifest-all.ttl",
                                    "sparql/sparql12/manifest.ttl"};
  if (sparql10) roots = {"sparql/sparql10/manifest-syntax.ttl"};
  for (const char* root : roots) tests.roots.push_back(conf::rdf_tests_root(line->folder, root));
  tests.suite = [](const std::string& iri) { return conf::suite_below(iri, conf::RDF_TESTS); };
  tests.runs = [](std::string_view type) { return find_kind(type) != nullptr; };
  tests.skip_others = false;  // evaluation tests belong to other runners
  tests.run = run_test;
  return conf::run_manifests(tests, std::move(line->lists[0]));
}
