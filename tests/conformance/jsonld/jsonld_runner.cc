// Runs the JSON-LD 1.1 toRdf suite: evaluation tests (the quads isomorphic to the expected
// N-Quads), negative tests (the document must be rejected) and positive syntax tests. Tests
// written for JSON-LD 1.0 only are skipped, as are those listed with a reason in the skip file
// (the ones that need a document loader, which the reader does not have).
#include <cstdio>
#include <string>

#include "common/manifest.h"
#include "common/result_check.h"
#include "common/runner.h"
#include "common/summary.h"
#include "io/jsonld/json_reader.h"
#include "io/jsonld/jsonld_parser.h"
#include "io/rdf_input.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;
namespace jsonld = quarn::io::jsonld;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/json-ld-api/tests/";
constexpr std::string_view SUITE = "json-ld-api/toRdf";

// A missing member or one that is not a string reads as an empty string, so callers can chain it
// onto find() without checks.
std::string text_of(const jsonld::JsonValue* v) { return v && v->is_string() ? v->as_string() : std::string(); }

bool has_type(const jsonld::JsonValue& test, std::string_view type) {
  const jsonld::JsonValue* types = test.find("@type");
  if (!types) return false;
  for (const auto& t : jsonld::items_of(*types))
    if (t.is_string() && t.as_string() == type) return true;
  return false;
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const jsonld::JsonValue& test, const std::string& tests_dir) {
  std::string input = text_of(test.find("input"));
  const jsonld::JsonValue* option = test.find("option");
  jsonld::JsonLdOptions options;
  // By default the document's base is its published IRI, although it is read from the local
  // folder; a "base" option of the test replaces it.
  options.base = std::string(PUBLISHED) + input;
  options.direction = jsonld::RdfDirection::Dropped;
  if (option) {
    if (const auto* base = option->find("base"); base && base->is_string()) options.base = base->as_string();
    // Any other value, or none, keeps Dropped.
    std::string direction = text_of(option->find("rdfDirection"));
    if (direction == "i18n-datatype") options.direction = jsonld::RdfDirection::I18nDatatype;
    if (direction == "compound-literal") options.direction = jsonld::RdfDirection::CompoundLiteral;
  }
  auto source = io::open_plain_input(tests_dir + input);
  if (!source) return "cannot open " + input;
  auto quads = jsonld::jsonld_to_rdf(**source, options);
  // Tested before the general rejection check below, because here an error from the parser is the
  // passing outcome.
  if (has_type(test, "jld:NegativeEvaluationTest")) {
    if (quads) return "accepted a document that must be rejected (" + text_of(test.find("expectErrorCode")) + ")";
    return std::nullopt;
  }
  if (!quads) return "rejected: " + quads.error().to_string();
  // A syntax test passes once the document is accepted; its quads are not compared.
  if (has_type(test, "jld:PositiveSyntaxTest")) return std::nullopt;
  std::string expect = text_of(test.find("expect"));
  // If the expected file cannot be read, the error travels into compare_quads(), which reports it
  // as this test's failure.
  return conf::compare_quads(*quads, conf::read_rdf_file(tests_dir + expect, io::RdfFormat::NQuads,
                                                         std::string(PUBLISHED) + expect));
}

}  // namespace

int main(int argc, char** argv) {
  // The order of the names fixes the indexes used below: lists[0] holds the known failures and
  // lists[1] the skips. A successful return guarantees both.
  auto line = conf::read_command_line(argc, argv, {"known failures file", "skip file"});
  if (!line) return 2;
  std::string tests_dir = line->folder + "/jsonld-tests/tests/";
  // A reference into the vector. Moving lists[0] out later leaves this element in place, so `line`
  // only has to outlive the loop.
  const conf::KnownFailures& skipped = line->lists[1];
  auto text = conf::read_text_file(tests_dir + "toRdf-manifest.jsonld");
  // A manifest that could not be opened is parsed as empty text, so the check below has to catch
  // that case as well as a missing "sequence".
  auto manifest = jsonld::parse_json(text.value_or(""));
  if (!manifest || !manifest->find("sequence")) {
    std::fprintf(stderr, "cannot read the toRdf manifest\n");
    return 2;
  }
  conf::Summary summary(std::move(line->lists[0]));
  for (const jsonld::JsonValue& test : manifest->find("sequence")->as_array()) {
    // The id that list files have to use: an "@id" of "#t1" becomes the published folder followed
    // by "toRdf-manifest#t1". The test's name works as a key too.
    std::string id = std::string(PUBLISHED) + "toRdf-manifest" + text_of(test.find("@id"));
    std::string name = text_of(test.find("name"));
    const jsonld::JsonValue* option = test.find("option");
    // Checked before the skip list, so these tests need no entry there.
    if (option && text_of(option->find("specVersion")) == "json-ld-1.0") {
      summary.skip(std::string(SUITE), id, name, "written for JSON-LD 1.0 only");
      continue;
    }
    if (const std::string* reason = skipped.reason(id, name)) {
      summary.skip(std::string(SUITE), id, name, *reason);
      continue;
    }
    // Only tests that were not skipped get here. Their outcomes decide between exit codes 0 and 1,
    // while 2 is kept for a run that could not start.
    summary.record(std::string(SUITE), id, name, run_test(test, tests_dir));
  }
  return summary.finish();
}
