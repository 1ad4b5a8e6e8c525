// A probe table must answer every key exactly as scanning its matches would: the matches of
// the key, in scan order, whichever layout it picks (an array over close ids, a hash table
// otherwise), and END for keys it does not hold, below or above its ids included.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "sparql/eval/probe_table.h"

namespace quarn::sparql {
namespace {

using Triple = ProbeTable::Triple;

struct VectorScan final : QuadIterator {
  explicit VectorScan(std::vector<Triple> t) : triples(std::move(t)) {}
  std::optional<QuadItem> next() override {
    if (at == triples.size()) return std::nullopt;
    const Triple& t = triples[at++];
    return QuadItem(EncodedQuad{t[0], t[1], t[2], std::nullopt});
  }
  std::vector<Triple> triples;
  std::size_t at = 0;
};

std::vector<Triple> matches(const ProbeTable& table, const Triple& probe) {
  std::vector<Triple> out;
  for (std::uint32_t i = table.first(probe); i != ProbeTable::END; i = table.after(i)) out.push_back(table.at(i));
  return out;
}

TEST(ProbeTable, AnswersEveryKeyInScanOrderInBothLayouts) {
  std::mt19937_64 rng(5);
  const Id base = Id{1} << 60;  // ids of one kind share their tag
  struct Case {
    const char* name;
    unsigned keyed;          // bit 0 subject, 1 predicate, 2 object
    std::uint64_t id_range;  // keyed ids drawn from base .. base + id_range
    std::size_t rows;
    // Subjects without repeats (a property with one value per subject), up to a last row
    // that repeats the first one's when `repeat_at_end`.
    bool distinct_subjects = false;
    bool repeat_at_end = false;
  };
  const Case cases[] = {
      {"subjects close together (array)", 0b001, 3000, 2000},
      {"objects close together, many per key (array)", 0b100, 50, 4000},
      {"one key (array)", 0b001, 1, 300},
      {"subjects far apart (hash)", 0b001, std::uint64_t{1} << 40, 2000},
      {"subject and object keyed (hash)", 0b101, 200, 3000},
      {"predicate keyed (hash)", 0b010, 5, 500},
      {"one match per subject (array naming each)", 0b001, 4000, 2500, true},
      {"one match per subject but the last (array by key)", 0b001, 4000, 2500, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Triple> triples;
    std::vector<Id> subjects;
    for (std::uint64_t i = 0; c.distinct_subjects && i < c.id_range; ++i) subjects.push_back(base + i);
    std::shuffle(subjects.begin(), subjects.end(), rng);
    for (std::size_t i = 0; i < c.rows; ++i) {
      const Id subject = c.distinct_subjects ? subjects[i] : base + rng() % c.id_range;
      triples.push_back(Triple{subject, 7 + rng() % 5, base + rng() % c.id_range});
    }
    if (c.repeat_at_end) triples.push_back(Triple{triples.front()[0], 9, base});
    auto key = [&](const Triple& t) {
      Triple k{};
      for (unsigned p = 0; p < 3; ++p) k[p] = (c.keyed >> p & 1u) ? t[p] : 0;
      return k;
    };
    std::map<Triple, std::vector<Triple>> expected;
    for (const Triple& t : triples) expected[key(t)].push_back(t);

    VectorScan scan(triples);
    auto read = ProbeTable::read(scan, c.keyed, 1u << 20, triples.size(), [] { return std::expected<void, EvalError>{}; });
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    const ProbeTable& table = **read;
    for (const auto& [k, want] : expected) {
      table.prefetch(k);
      EXPECT_EQ(matches(table, k), want);
      EXPECT_EQ(table.first_prefetched(k), table.first(k));
    }
    // Keys it does not hold: below, inside and above its ids, and the largest id.
    for (Id missing : {Id{0}, base - 1, base + c.id_range + 1, base + (c.id_range << 1) + 7, ~Id{0}}) {
      Triple probe{missing, 7, missing};
      if (!expected.contains(key(probe))) {
        EXPECT_EQ(table.first(probe), ProbeTable::END);
      }
    }
  }
}

TEST(ProbeTable, RefusesMoreMatchesThanAllowed) {
  VectorScan scan({Triple{1, 2, 3}, Triple{4, 2, 3}, Triple{5, 2, 3}});
  auto read = ProbeTable::read(scan, 0b001, 2, 3, [] { return std::expected<void, EvalError>{}; });
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
}

}  // namespace
}  // namespace quarn::sparql
