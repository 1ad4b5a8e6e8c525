/*
 * Checks how a term id packs a kind and a payload into 64 bits: the kind's tag in the top four,
 * the payload in the other 60. The tests build ids from kind and payload, take raw values apart
 * again, and sort ids to show that the tag outweighs the payload. Tags without a kind of their own
 * must read as Reserved.
 */
#include "core/term_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "util/error.h"

namespace quarn::core {
namespace {

constexpr std::uint64_t TWO_60 = std::uint64_t{1} << 60;

TEST(TermId, PayloadLimit) {
  EXPECT_EQ(TermId::make(TermKind::Iri, TWO_60 - 1).raw(), TWO_60 - 1);
  EXPECT_EQ(TermId::make(TermKind::Reserved, TWO_60 - 1).raw(), ~std::uint64_t{0});
  // Such a payload must be refused, not carried into the tag: 2^60 added to the Literal tag would
  // give 0x2000000000000000, which is BlankNode 0.
  for (std::uint64_t payload : {TWO_60, TWO_60 + 1, ~std::uint64_t{0}}) {
    try {
      TermId::make(TermKind::Literal, payload);
      // Reached only when make does not throw. It records the failure without ending the test, so
      // the remaining payloads are still tried.
      ADD_FAILURE() << "payload " << payload << " was accepted";
    } catch (const util::InvariantFailure& e) {
      EXPECT_STREQ(e.what(), "TermId payload overflows 60 bits");
    }
  }
}

struct RawCase {
  std::uint64_t raw;
  TermKind kind;
  std::uint64_t payload;
  const char* debug;
};

// Tags 9, 10, 13 and 15 all read as Reserved, so kind and payload do not always lead back to the
// raw value. The debug form prints the payload as stored: the integer 0 shows as 2^59.
constexpr RawCase RAW_CASES[] = {
    {0, TermKind::Iri, 0, "Iri#0"},
    {5, TermKind::Iri, 5, "Iri#5"},
    {0x1000000000000007, TermKind::Literal, 7, "Literal#7"},
    {0x2000000000000001, TermKind::BlankNode, 1, "BlankNode#1"},
    {0x3000000000000000, TermKind::Vocab, 0, "Vocab#0"},
    {0x4800000000000000, TermKind::Integer, 0x0800000000000000, "Integer#576460752303423488"},
    {0x5000000000000000, TermKind::Float, 0, "Float#0"},
    {0x6000000000000010, TermKind::DateTime, 16, "DateTime#16"},
    {0x7000000000000002, TermKind::Small, 2, "Small#2"},
    {0x8000000000000003, TermKind::TripleTerm, 3, "TripleTerm#3"},
    {0x9000000000000004, TermKind::Reserved, 4, "Reserved#4"},  // tag 9: unassigned
    {0xA000000000000000, TermKind::Reserved, 0, "Reserved#0"},
    {0xD0000000000000FF, TermKind::Reserved, 255, "Reserved#255"},  // tag 13
    {0xE000000000000009, TermKind::Ephemeral, 9, "Ephemeral#9"},
    {0xFFFFFFFFFFFFFFFF, TermKind::Reserved, 0x0FFFFFFFFFFFFFFF, "Reserved#1152921504606846975"},
};

TEST(TermId, KindPayloadAndDebugFormOfRawValues) {
  for (const auto& c : RAW_CASES) {
    TermId id(c.raw);
    EXPECT_EQ(id.kind(), c.kind) << c.debug;
    EXPECT_EQ(id.payload(), c.payload) << c.debug;
    EXPECT_EQ(id.debug(), c.debug);
  }
}

TEST(TermId, MakeBuildsTagTimesTwoToTheSixtyPlusPayload) {
  EXPECT_EQ(TermId::make(TermKind::Vocab, 247).raw(), 0x30000000000000F7u);
  EXPECT_EQ(TermId::make(TermKind::Ephemeral, 1).raw(), 0xE000000000000001u);
  EXPECT_EQ(TermId::make(TermKind::TripleTerm, 0).kind(), TermKind::TripleTerm);
}

TEST(TermId, SortingGroupsKindsInTagOrder) {
  // Listed by tag, 0 to 8, so that the position in this array is the tag itself.
  const TermKind order[] = {TermKind::Iri,     TermKind::Literal,  TermKind::BlankNode,
                            TermKind::Vocab,   TermKind::Integer,  TermKind::Float,
                            TermKind::DateTime, TermKind::Small,   TermKind::TripleTerm};
  std::vector<TermId> ids;
  // Largest payloads of low kinds and smallest of high kinds, mixed up.
  for (int k = 8; k >= 0; --k) {
    ids.push_back(TermId::make(order[k], 0));
    ids.push_back(TermId::make(order[k], PAYLOAD_MASK));
    ids.push_back(TermId::make(order[k], 12345));
  }
  std::sort(ids.begin(), ids.end());
  // Each kind was added three times, so sorted positions 3k to 3k + 2 belong to order[k]; position
  // 5, for example, must be a Literal.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i].kind(), order[i / 3]) << i;
  // The tightest boundary: 0x0FFFFFFFFFFFFFFF against 0x1000000000000000.
  EXPECT_LT(TermId::make(TermKind::Iri, PAYLOAD_MASK), TermId::make(TermKind::Literal, 0));
}

}  // namespace
}  // namespace quarn::core
