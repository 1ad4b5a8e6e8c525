// Checks the resolver against the W3C Turtle IRI-resolution cases. Those files use one
// plain shape only ("@base <b>." lines and "<s> <p> <reference>." lines, the expected
// output "<s> <p> <resolved> ." lines), so plain string searches read them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "rdf/iri.h"

namespace quarn::rdf {
namespace {

const std::string SUITE_DIR = std::string(QUARN_RDF_SUITES_DIR) + "/rdf11/rdf-turtle/";

// The text between the first "<" at or after `from` and the next ">".
std::optional<std::string> bracketed(const std::string& line, std::size_t from = 0) {
  std::size_t open = line.find('<', from);
  if (open == std::string::npos) return std::nullopt;
  std::size_t close = line.find('>', open);
  if (close == std::string::npos) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

// "<s> <urn:ex:p> <o> ." as the subject and the object text.
std::optional<std::pair<std::string, std::string>> statement(const std::string& line) {
  if (!line.starts_with("<urn:ex:s")) return std::nullopt;
  auto object = bracketed(line, line.find("<urn:ex:p>") + 10);
  if (!object) return std::nullopt;
  return std::pair{*bracketed(line), *object};
}

TEST(ResolveIriFiles, TurtleResolutionCases) {
  for (const char* name : {"IRI-resolution-01", "IRI-resolution-02", "IRI-resolution-07",
                           "IRI-resolution-08"}) {
    std::ifstream expected_in(SUITE_DIR + name + ".nt");
    std::ifstream input(SUITE_DIR + name + ".ttl");
    ASSERT_TRUE(expected_in && input) << "missing " << SUITE_DIR << name;
    std::map<std::string, std::string> expected;
    std::string line;
    while (std::getline(expected_in, line))
      if (auto st = statement(line)) expected[st->first] = st->second;

    std::optional<BaseIri> base;
    std::size_t checked = 0;
    while (std::getline(input, line)) {
      if (line.starts_with("@base")) {
        // A relative @base resolves against the current one.
        std::string given = bracketed(line).value_or("");
        auto text = base ? base->resolve(given) : std::expected<std::string, IriError>(given);
        ASSERT_TRUE(text.has_value()) << name << ": " << line;
        auto parsed = BaseIri::parse(*text);
        ASSERT_TRUE(parsed.has_value()) << name << ": " << line;
        base = std::move(*parsed);
      } else if (auto st = statement(line)) {
        ASSERT_TRUE(base.has_value()) << name << ": " << line;
        auto got = base->resolve(st->second);
        ASSERT_TRUE(got.has_value()) << name << ": " << line << ": " << got.error().message;
        EXPECT_EQ(*got, expected[st->first]) << name << ": " << line;
        ++checked;
      }
    }
    EXPECT_EQ(checked, expected.size()) << name;
  }
}

}  // namespace
}  // namespace quarn::rdf
