#pragma once
// What the manifest-driven runners share: their command line, and the walk over W3C manifests
// that runs each entry of a known type and records it in the summary.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "known_failures.h"
#include "manifest.h"

namespace quarn::conformance {

// `<conformance folder> <list file>...`: each list file is read as a known-failures file.
struct CommandLine {
  std::string folder;
  std::vector<KnownFailures> lists;  // in the order of `list_names`
};

// Reads the command line; `list_names` name the list files for the usage line. Prints the usage
// or the error and returns nothing when the command line does not hold.
std::optional<CommandLine> read_command_line(int argc, char** argv,
                                             const std::vector<std::string_view>& list_names);

// A root manifest: its local file and its published IRI, against which the IRIs of its tests
// find their local files.
struct ManifestRoot {
  std::string path;
  std::string iri;
  std::string local(std::string_view iri_of_file) const { return local_path(iri_of_file, iri, path); }
};

// The manifest `relative` of the W3C rdf-tests repository, checked out at <folder>/rdf-tests and
// published under RDF_TESTS.
inline constexpr std::string_view RDF_TESTS = "https://w3c.github.io/rdf-tests/";
ManifestRoot rdf_tests_root(const std::string& folder, const std::string& relative);

// How a runner treats the entries of its manifests.
struct ManifestTests {
  // The root manifests, each read with what it includes; a manifest reached twice runs once.
  std::vector<ManifestRoot> roots;
  // The suite a manifest's entries are counted under, from the manifest's IRI.
  std::function<std::string(const std::string& manifest_iri)> suite;
  // Whether an entry of this type (its full IRI) is run here.
  std::function<bool(std::string_view type)> runs;
  // Entries of other types: counted as skipped (true) or left out, being another runner's.
  bool skip_others = true;
  // Nothing when the entry's test passes, otherwise what went wrong.
  std::function<std::optional<std::string>(const ManifestEntry&, const ManifestRoot&)> run;
};

// Runs every entry and prints the summary; the exit code (2 when a manifest is unreadable).
int run_manifests(const ManifestTests& tests, KnownFailures known);

// The kind in `kinds` whose `type` is the local name of the type IRI `type` in namespace `ns`,
// or null.
template <class Kind, std::size_t N>
const Kind* find_kind(const Kind (&kinds)[N], std::string_view ns, std::string_view type) {
  if (!type.starts_with(ns)) return nullptr;
  for (const Kind& k : kinds)
    if (type.substr(ns.size()) == k.type) return &k;
  return nullptr;
}

// The suite name for a manifest IRI: what follows `prefix`, without a final "/manifest.ttl".
std::string suite_below(std::string_view manifest_iri, std::string_view prefix);

}  // namespace quarn::conformance
