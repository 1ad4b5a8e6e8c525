// Checks the resolver against the W3C Turtle IRI-resolution cases. Those files use one
// plain shape only ("@base <b>." lines and "<s> <p> <reference>." lines, the expected
// output "<s> <p> <resolved> ." lines), so a line match reads them without a parser.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "rdf/iri.h"

namespace quarn::rdf {
namespace {

const std::string SUITE_DIR = std::string(QUARN_RDF_SUITES_DIR) + "/rdf11/rdf-turtle/";

TEST(ResolveIriFiles, TurtleResolutionCases) {
  const std::regex base_line(R"(^@base <([^>]*)>\s*\.\s*$)");
  const std::regex triple_line(R"(^<(urn:ex:s\d+)> <urn:ex:p> <([^>]*)>\s*\.\s*$)");
  for (const char* name : {"IRI-resolution-01", "IRI-resolution-02", "IRI-resolution-07",
                           "IRI-resolution-08"}) {
    std::ifstream expected_in(SUITE_DIR + name + ".nt");
    std::ifstream input(SUITE_DIR + name + ".ttl");
    ASSERT_TRUE(expected_in && input) << "missing " << SUITE_DIR << name;
    std::map<std::string, std::string> expected;
    std::string line;
    std::smatch m;
    while (std::getline(expected_in, line))
      if (std::regex_match(line, m, triple_line)) expected[m[1]] = m[2];

    std::optional<BaseIri> base;
    std::size_t checked = 0;
    while (std::getline(input, line)) {
      if (std::regex_match(line, m, base_line)) {
        // A relative @base resolves against the current one.
        auto text = base ? base->resolve(m[1].str())
                         : std::expected<std::string, IriError>(m[1].str());
        ASSERT_TRUE(text.has_value()) << name << ": " << line;
        auto parsed = BaseIri::parse(*text);
        ASSERT_TRUE(parsed.has_value()) << name << ": " << line;
        base = std::move(*parsed);
      } else if (std::regex_match(line, m, triple_line)) {
        ASSERT_TRUE(base.has_value()) << name << ": " << line;
        auto got = base->resolve(m[2].str());
        ASSERT_TRUE(got.has_value()) << name << ": " << line << ": " << got.error().message;
        EXPECT_EQ(*got, expected[m[1]]) << name << ": " << line;
        ++checked;
      }
    }
    EXPECT_EQ(checked, expected.size()) << name;
  }
}

}  // namespace
}  // namespace quarn::rdf
