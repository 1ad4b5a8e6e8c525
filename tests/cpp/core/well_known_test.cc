/*
 * Checks the fixed table that gives well-known IRIs a Vocab id made from their position. Selected
 * entries pin IRI, index and raw id together, and near misses must find nothing. The last two
 * tests walk the whole table, first for duplicates and the way back from IRI to index, then for
 * the namespace at each position. Moving an entry changes its id, so additions belong at the end.
 */
#include "core/well_known.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarn::core {
namespace {

struct VocabCase {
  const char* iri;
  std::uint64_t index;
};

// The first and last entry of every namespace block, and a few in between.
constexpr VocabCase ENTRIES[] = {
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#type", 0},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies", 10},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#Alt", 19},
    {"http://www.w3.org/2000/01/rdf-schema#label", 20},
    {"http://www.w3.org/2000/01/rdf-schema#member", 33},
    {"http://www.w3.org/2002/07/owl#Class", 34},
    {"http://www.w3.org/2002/07/owl#InverseFunctionalProperty", 51},
    {"http://www.w3.org/2001/XMLSchema#string", 52},
    {"http://www.w3.org/2001/XMLSchema#integer", 55},
    {"http://www.w3.org/2001/XMLSchema#dateTime", 59},
    {"http://www.w3.org/2001/XMLSchema#NMTOKEN", 90},
    {"http://www.w3.org/ns/shacl#NodeShape", 91},
    {"http://www.w3.org/ns/shacl#path", 94},
    {"http://www.w3.org/ns/shacl#ClassConstraintComponent", 174},
    {"http://www.w3.org/ns/shacl#ReifierShapeConstraintComponent", 233},
    {"http://www.w3.org/ns/prov#Entity", 234},
    {"http://www.w3.org/ns/prov#generatedAtTime", 245},
    {"http://www.w3.org/2000/01/rdf-schema#ContainerMembershipProperty", 246},
    {"http://www.w3.org/2000/01/rdf-schema#Proposition", 247},
};

TEST(WellKnown, IdsAndIrisOfEntries) {
  for (const auto& c : ENTRIES) {
    auto id = vocab_id(c.iri);
    ASSERT_TRUE(id.has_value()) << c.iri;
    // The index is the payload below the Vocab tag: 247 is 0xF7, so the last entry has the id
    // 0x30000000000000F7.
    EXPECT_EQ(id->raw(), 0x3000000000000000u + c.index) << c.iri;
    EXPECT_EQ(vocab_iri(c.index), std::string_view(c.iri));
  }
  EXPECT_EQ(vocab_id("http://www.w3.org/1999/02/22-rdf-syntax-ns#type")->debug(), "Vocab#0");
  EXPECT_EQ(vocab_id("http://www.w3.org/2000/01/rdf-schema#Proposition")->debug(), "Vocab#247");
}

TEST(WellKnown, NoMatchWithoutExactBytes) {
  // The lookup must not normalise: a trailing space, other letter case or a percent-encoded "#"
  // makes a different IRI. A bare namespace must not match as a prefix either.
  for (const char* iri : {
           "http://www.w3.org/1999/02/22-rdf-syntax-ns#type ",
           "HTTP://WWW.W3.ORG/1999/02/22-RDF-SYNTAX-NS#type",
           "http://www.w3.org/1999/02/22-rdf-syntax-ns#Type",
           "http://www.w3.org/1999/02/22-rdf-syntax-ns%23type",
           "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
           "http://www.w3.org/ns/shacl#",
           "http://www.w3.org/",
           "",
           "http://example.org/type",
       })
    EXPECT_FALSE(vocab_id(iri).has_value()) << '"' << iri << '"';
  // The indexes run from 0 to 247, so 248 is the first one past the end.
  EXPECT_FALSE(vocab_iri(248).has_value());
  EXPECT_FALSE(vocab_iri(~std::uint64_t{0}).has_value());
}

TEST(WellKnown, TableIsDistinctAndRoundTrips) {
  // The set drops repeats, so its size equals the table's only if all the IRIs differ.
  std::set<std::string_view> seen(WELL_KNOWN_IRIS.begin(), WELL_KNOWN_IRIS.end());
  EXPECT_EQ(seen.size(), WELL_KNOWN_IRI_COUNT);
  // With a repeated IRI, vocab_id could return only one of its two positions, and this would fail
  // at the other.
  for (std::uint64_t i = 0; i < WELL_KNOWN_IRI_COUNT; ++i)
    EXPECT_EQ(vocab_id(WELL_KNOWN_IRIS[i]), TermId::make(TermKind::Vocab, i)) << i;
}

// The stored format depends on the exact order: the namespace of every entry, block by
// block (rdf 20, rdfs 14, owl 18, xsd 39, sh 143, prov 12, rdfs 2).
TEST(WellKnown, NamespaceBlocks) {
  // The rdfs namespace comes twice because two of its terms stand at the very end, at 246 and 247.
  // Moved up to the first rdfs block, they would shift the ids of everything from owl on.
  const std::pair<std::string_view, std::size_t> blocks[] = {
      {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", 20},
      {"http://www.w3.org/2000/01/rdf-schema#", 14},
      {"http://www.w3.org/2002/07/owl#", 18},
      {"http://www.w3.org/2001/XMLSchema#", 39},
      {"http://www.w3.org/ns/shacl#", 143},
      {"http://www.w3.org/ns/prov#", 12},
      {"http://www.w3.org/2000/01/rdf-schema#", 2},
  };
  // Runs on across the blocks, so a wrong count in one block also shifts where the later ones are
  // expected.
  std::size_t i = 0;
  for (const auto& [ns, count] : blocks)
    for (std::size_t k = 0; k < count; ++k, ++i) {
      // Must stop the test, since the next lines index the table with i.
      ASSERT_LT(i, WELL_KNOWN_IRI_COUNT);
      EXPECT_TRUE(WELL_KNOWN_IRIS[i].starts_with(ns)) << i << " " << WELL_KNOWN_IRIS[i];
      // The search starts just after the namespace's own "#", so a second one in the local name is
      // an error.
      EXPECT_EQ(WELL_KNOWN_IRIS[i].find('#', ns.size()), std::string_view::npos) << i;
    }
  // The blocks must also cover the table to its end; entries added without raising a count here
  // fail at this point.
  EXPECT_EQ(i, WELL_KNOWN_IRI_COUNT);
}

}  // namespace
}  // namespace quarn::core
