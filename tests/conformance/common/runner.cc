/*
 * Drives a manifest-based test run: it checks the arguments and loads the list files, then walks
 * each root's manifests and feeds the outcome of each entry into one Summary, whose finish() gives
 * the exit code. The callbacks in ManifestTests decide which entries run and how.
 */
#include "runner.h"

#include <cstdio>
#include <set>

#include "summary.h"

namespace quarn::conformance {

std::optional<CommandLine> read_command_line(int argc, char** argv,
                                             const std::vector<std::string_view>& list_names) {
  // The program name and the folder account for the 2: with two list names, argc must be 4.
  if (argc != static_cast<int>(list_names.size()) + 2) {
    std::string usage = "<conformance folder>";
    for (std::string_view name : list_names) usage.append(" <").append(name).append(">");
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage.c_str());
    return std::nullopt;
  }
  CommandLine line{argv[1], {}};
  for (int i = 2; i < argc; ++i) {
    auto list = KnownFailures::load(argv[i]);
    if (!list) {
      std::fprintf(stderr, "%s\n", list.error().c_str());
      return std::nullopt;
    }
    line.lists.push_back(std::move(*list));
  }
  return line;
}

ManifestRoot rdf_tests_root(const std::string& folder, const std::string& relative) {
  return {folder + "/rdf-tests/" + relative, std::string(RDF_TESTS) + relative};
}

int run_manifests(const ManifestTests& tests, KnownFailures known) {
  Summary summary(std::move(known));
  std::set<std::string> seen;
  for (const ManifestRoot& root : tests.roots) {
    auto manifests = read_manifests(root.path, root.iri);
    if (!manifests) {
      std::fprintf(stderr, "reading %s: %s\n", root.path.c_str(), manifests.error().c_str());
      // Leaves at once, without printing a summary for the roots already run.
      return 2;
    }
    for (const Manifest& manifest : *manifests) {
      // Shared by all roots, so a manifest included from two of them is counted once.
      if (!seen.insert(manifest.iri).second) continue;
      std::string suite = tests.suite(manifest.iri);
      for (const ManifestEntry& entry : manifest.entries) {
        if (!tests.runs(entry.type)) {
          if (tests.skip_others)
            summary.skip(suite, entry.id, entry.name, "test type " + entry.type + " not run here");
          continue;
        }
        summary.record(suite, entry.id, entry.name, tests.run(entry, root));
      }
    }
  }
  return summary.finish();
}

// The prefix must not be longer than the IRI, or substr() throws; whether it matches is not
// checked. With prefix "p/", "p/a/b/manifest.ttl" gives "a/b".
std::string suite_below(std::string_view manifest_iri, std::string_view prefix) {
  std::string suite(manifest_iri.substr(prefix.size()));
  // 13 is the length of "/manifest.ttl". A manifest directly below the prefix has no slash left in
  // front and keeps its name.
  if (suite.ends_with("/manifest.ttl")) suite.resize(suite.size() - 13);
  return suite;
}

}  // namespace quarn::conformance
