// Runs the syntax tests of the W3C SPARQL 1.1 and 1.2 suites (queries and updates, every
// manifest): a positive test must parse, a negative one must be refused.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/known_failures.h"
#include "common/manifest.h"
#include "common/summary.h"
#include "sparql/parser/parse.h"

namespace conf = quarn::conformance;
namespace sparql = quarn::sparql;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/rdf-tests/";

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

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const TestKind& kind, const conf::ManifestEntry& entry,
                                    const std::string& root_iri, const std::string& root_path) {
  if (!entry.action) return "the entry has no action";
  const std::string& action_iri = entry.action->value();
  auto text = read_file(conf::local_path(action_iri, root_iri, root_path));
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
  for (const char* root : {"sparql/sparql11/manifest-all.ttl", "sparql/sparql12/manifest.ttl"}) {
    std::string root_path = folder + "/rdf-tests/" + root;
    std::string root_iri = std::string(PUBLISHED) + root;
    auto manifests = conf::read_manifests(root_path, root_iri);
    if (!manifests) {
      std::fprintf(stderr, "reading %s: %s\n", root_path.c_str(), manifests.error().c_str());
      return 2;
    }
    for (const conf::Manifest& manifest : *manifests) {
      if (!seen.insert(manifest.iri).second) continue;
      std::string suite = manifest.iri.substr(PUBLISHED.size());
      if (suite.ends_with("/manifest.ttl")) suite.resize(suite.size() - 13);
      for (const conf::ManifestEntry& entry : manifest.entries) {
        std::string_view type = entry.type;
        const TestKind* kind = nullptr;
        if (type.starts_with(conf::MF))
          for (const TestKind& k : KINDS)
            if (type.substr(conf::MF.size()) == k.type) kind = &k;
        if (!kind) continue;  // evaluation tests belong to other runners
        if (auto failure = run_test(*kind, entry, root_iri, root_path))
          summary.fail(suite, entry.id, entry.name, *failure);
        else
          summary.pass(suite, entry.id, entry.name);
      }
    }
  }
  return summary.finish();
}
