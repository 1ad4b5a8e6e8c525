// The pieces every conformance runner leans on: a wrong isomorphism check or path mapping would
// let failing tests pass unnoticed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/isomorphism.h"
#include "common/known_failures.h"
#include "common/manifest.h"
#include "io/rdf_input.h"
#include "io/rdf_reader.h"

namespace quarn::conformance {
namespace {

// Parses N-Quads text for the isomorphism cases. ADD_FAILURE marks the test failed but lets it run
// on, because gtest's fatal assertions cannot be used in a function that returns a value.
std::vector<rdf::Quad> quads(const std::string& nquads) {
  io::RdfReader reader(io::RdfFormat::NQuads, std::nullopt, false, io::memory_input(nquads));
  std::vector<rdf::Quad> out;
  while (auto quad = reader.next_quad()) {
    // The outer result is false on a read error, which ends the loop and reaches the failure
    // below; an empty inner one is the normal end of the data.
    if (!*quad) return out;
    out.push_back(std::move(**quad));
  }
  ADD_FAILURE() << "unreadable test data: " << nquads;
  return out;
}

TEST(Isomorphism, SameUpToBlankNodeNamesOnly) {
  // Each row holds two graphs and whether they should match. Repeated quads count once. Blank
  // nodes must map one to one: in "graph names" the left side has two nodes, _:a and _:g, where
  // the right side uses _:x twice, so the answer is false. In the triple term rows, the extra name
  // quad tells subject from object.
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"renamed", "_:a <http://e/p> _:b .\n_:b <http://e/p> \"x\" .\n",
       "_:y <http://e/p> _:z .\n_:z <http://e/p> \"x\" .\n", true},
      {"duplicates ignored", "_:a <http://e/p> <http://e/o> .\n_:a <http://e/p> <http://e/o> .\n",
       "_:b <http://e/p> <http://e/o> .\n", true},
      {"direction of an edge", "_:a <http://e/p> _:b .\n_:b <http://e/q> _:a .\n",
       "_:a <http://e/q> _:b .\n_:a <http://e/p> _:b .\n", false},
      {"one node or two", "_:a <http://e/p> <http://e/o> .\n_:a <http://e/q> <http://e/o> .\n",
       "_:a <http://e/p> <http://e/o> .\n_:b <http://e/q> <http://e/o> .\n", false},
      {"ground quads differ", "<http://e/s> <http://e/p> \"1\" .\n", "<http://e/s> <http://e/p> \"2\" .\n",
       false},
      {"graph names", "_:a <http://e/p> <http://e/o> _:g .\n", "_:x <http://e/p> <http://e/o> _:x .\n",
       false},
      {"blank nodes inside triple terms",
       "_:r <http://e/reifies> <<( _:s <http://e/p> _:o )>> .\n_:s <http://e/name> \"s\" .\n",
       "_:1 <http://e/reifies> <<( _:2 <http://e/p> _:3 )>> .\n_:2 <http://e/name> \"s\" .\n", true},
      {"triple term subject swapped",
       "_:r <http://e/reifies> <<( _:s <http://e/p> _:o )>> .\n_:s <http://e/name> \"s\" .\n",
       "_:1 <http://e/reifies> <<( _:2 <http://e/p> _:3 )>> .\n_:3 <http://e/name> \"s\" .\n", false},
      // Two triangles against one hexagon: every node has the same neighbourhood, so colour
      // refinement alone cannot tell them apart.
      {"two triangles or a hexagon",
       "_:a <http://e/p> _:b .\n_:b <http://e/p> _:c .\n_:c <http://e/p> _:a .\n"
       "_:d <http://e/p> _:e .\n_:e <http://e/p> _:f .\n_:f <http://e/p> _:d .\n",
       "_:a <http://e/p> _:b .\n_:b <http://e/p> _:c .\n_:c <http://e/p> _:d .\n"
       "_:d <http://e/p> _:e .\n_:e <http://e/p> _:f .\n_:f <http://e/p> _:a .\n",
       false},
      {"symmetric graphs matched",
       "_:a <http://e/p> _:b .\n_:b <http://e/p> _:c .\n_:c <http://e/p> _:a .\n"
       "_:d <http://e/p> _:e .\n_:e <http://e/p> _:f .\n_:f <http://e/p> _:d .\n",
       "_:1 <http://e/p> _:2 .\n_:2 <http://e/p> _:3 .\n_:3 <http://e/p> _:1 .\n"
       "_:4 <http://e/p> _:5 .\n_:5 <http://e/p> _:6 .\n_:6 <http://e/p> _:4 .\n",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isomorphic(quads(c.a), quads(c.b)), c.same) << c.name;
    // The reverse order catches a check that works in one direction only. In "one node or two",
    // mapping both right-hand nodes onto the single left-hand node would make every quad agree, so
    // only a one-to-one rule refuses it.
    EXPECT_EQ(isomorphic(quads(c.b), quads(c.a)), c.same) << c.name << " (reversed)";
  }
}

// The root manifest's IRI and path together fix the mapping. The rows expect it to reach beyond
// the manifest's own directory (rdf11 beside rdf12), to drop a fragment, and to give an empty path
// for an IRI on another host.
TEST(Manifest, PublishedIrisMapOntoTheLocalTree) {
  const std::string root_iri = "https://w3c.github.io/rdf-tests/rdf/rdf12/rdf-turtle/manifest.ttl";
  const std::string root_path = "/data/conformance/rdf-tests/rdf/rdf12/rdf-turtle/manifest.ttl";
  struct Case {
    const char* iri;
    const char* path;
  } cases[] = {
      {"https://w3c.github.io/rdf-tests/rdf/rdf12/rdf-turtle/syntax/a.ttl",
       "/data/conformance/rdf-tests/rdf/rdf12/rdf-turtle/syntax/a.ttl"},
      {"https://w3c.github.io/rdf-tests/rdf/rdf11/rdf-turtle/manifest.ttl",
       "/data/conformance/rdf-tests/rdf/rdf11/rdf-turtle/manifest.ttl"},
      {"https://w3c.github.io/rdf-tests/rdf/rdf12/rdf-turtle/manifest.ttl#test",
       "/data/conformance/rdf-tests/rdf/rdf12/rdf-turtle/manifest.ttl"},
      {"https://example.org/elsewhere.ttl", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(local_path(c.iri, root_iri, root_path), c.path) << c.iri;
}

TEST(KnownFailures, EntriesNeedAReason) {
  std::string path = ::testing::TempDir() + "known_failures_test.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before load reads it. The first entry has two spaces before its reason, the second has
  // one.
  std::ofstream(path) << "# comment\n\nhttps://e/t#one  reason one\nnamed-test why not\n";
  auto known = KnownFailures::load(path);
  ASSERT_TRUE(known.has_value()) << known.error();
  // Fatal on null, because the next line dereferences the pointer.
  ASSERT_NE(known->reason("https://e/t#one", "x"), nullptr);
  EXPECT_EQ(*known->reason("https://e/t#one", "x"), "reason one");
  // The IRI is not listed here, so the reason has to be found through the test's name; the next
  // check has neither listed and expects null.
  EXPECT_EQ(*known->reason("https://e/t#two", "named-test"), "why not");
  EXPECT_EQ(known->reason("https://e/t#two", "other"), nullptr);
  // Opening the file again truncates it, so the entry without a reason is its only line, and that
  // alone must make load fail.
  std::ofstream(path) << "https://e/t#bare\n";
  EXPECT_FALSE(KnownFailures::load(path).has_value());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quarn::conformance
