// The pieces of a bulk load on their own: the seen filter's hash and probes, the hot-term
// eviction, dictionary runs and their table files, index runs, and the scratch directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <rocksdb/options.h>
#include <rocksdb/sst_file_reader.h>

#include "bulk_test_support.h"
#include "store/rocks/bulk/dict_runs.h"
#include "store/rocks/bulk/hot_terms.h"
#include "store/rocks/bulk/index_merge.h"
#include "store/rocks/bulk/index_runs.h"
#include "store/rocks/bulk/seen_filter.h"

namespace quarn::store::rocks::bulk {
namespace {

using core::TermId;
using core::TermKind;

// Returns bytes 0, 1, 2, ... n - 1. They are all different up to n = 256, and the first one is a
// NUL, so the row has to travel as a std::string with its length.
std::string bytes_upto(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(i));
  return out;
}

// Seen filter.

TEST(SeenFilter, HashAndProbePositionsMatchTheirVectors) {
  struct Case {
    std::string bytes;
    std::uint64_t h1, h2;
  };
  for (const Case& c : {Case{"abc", 0xE7CFBDE76661213F, 0x943D15A0C2A6CCEB},
                        Case{"", 0xF456D26876D72D91, 0x7DFC17F17A33FEAF},
                        Case{bytes_upto(40), 0x1CF6C75D0A8FECDC, 0xD8D9AA2436271BBD}}) {
    SeenHash hash = seen_hash(c.bytes);
    EXPECT_EQ(hash.h1, c.h1) << c.bytes.size();
    EXPECT_EQ(hash.h2, c.h2) << c.bytes.size();
  }
  SeenHash abc = seen_hash("abc");
  // The expected positions are the top bits of h1 + i * h2 modulo 2^64 for i = 0 to 6. With 2^31
  // bits, i = 0 gives the top 31 bits of h1: 0xE7CFBDE7 >> 1 = 1944575731.
  EXPECT_EQ(seen_positions(abc, std::uint64_t{1} << 31),
            (std::array<std::uint64_t, 7>{1944575731, 1040607684, 136639636, 1380155236,
                                          476187189, 1719702789, 815734741}));
  // With 64 bits the top six bits count: 0xE7 >> 2 = 57 for h1. The sum h1 + h2 wraps to
  // 0x7C0C..., and 0x7C >> 2 = 31.
  EXPECT_EQ(seen_positions(abc, 64), (std::array<std::uint64_t, 7>{57, 31, 4, 41, 14, 51, 24}));
}

TEST(SeenFilter, EveryLengthClassHashesItsWholeInput) {
  // Rows of 1-3, 4-7, 8-16 and longer bytes: changing any single byte changes the hash.
  for (int n : {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 100}) {
    std::string row = bytes_upto(n);
    SeenHash base = seen_hash(row);
    // The second hash is the step between probe positions. An odd step shares no factor with 2^64,
    // so the seven sums h1 + i * h2 differ from one another.
    EXPECT_EQ(base.h2 & 1, 1u);
    for (int i = 0; i < n; ++i) {
      std::string changed = row;
      // XOR with a nonzero constant changes the byte whatever its value was, so the two rows
      // always differ.
      changed[i] ^= 0x5A;
      EXPECT_NE(seen_hash(changed).h1, base.h1) << "length " << n << ", byte " << i;
    }
  }
}

TEST(SeenFilter, InsertingSetsTheSevenBitsAndCountsRepeats) {
  // A filter of 64 bits is small enough to check every bit, and the positions worked out above for
  // "abc" at that size apply here.
  SeenFilter filter(1);
  EXPECT_EQ(filter.bits(), 64u);
  EXPECT_FALSE(filter.probe("abc"));
  filter.insert("abc");
  for (std::uint64_t p : {57, 31, 4, 41, 14, 51, 24}) EXPECT_TRUE(filter.bit(p)) << p;
  int set = 0;
  for (std::uint64_t p = 0; p < 64; ++p) set += filter.bit(p);
  // The seven positions of "abc" are distinct at this size, so exactly seven bits must be set.
  // Together with the loop above this shows that no other bit was touched.
  EXPECT_EQ(set, 7);
  EXPECT_TRUE(filter.probe("abc"));
  filter.insert("abc");
  // The count goes up with each insert call, not with each distinct row, while the bits stay as
  // they were.
  EXPECT_EQ(filter.count(), 2u);
  set = 0;
  for (std::uint64_t p = 0; p < 64; ++p) set += filter.bit(p);
  EXPECT_EQ(set, 7);
}

// Hot-term eviction.

TermId iri(std::uint64_t payload) { return TermId::make(TermKind::Iri, payload); }

// A term goes if its payload is below its kind's counter and its span, last use minus first use,
// is under 8192. Terms at or above the counter, or of a kind with no counter, stay whatever their
// span. A survivor's first use is unset so that its next span starts afresh.
TEST(HotTerms, EvictionKeepsOnlyWideSpansOfIngestedTermsAndUnsetsFirstUses) {
  struct Case {
    std::string name;
    HotTerm term;
    bool kept;
  };
  // A counter of 10 covers payloads 0 to 9, so iri(10) is the first one outside it.
  const KindCounters counters{{TermKind::Iri, 10}};
  // The wrapped row guards the subtraction: 100 - 9000 in 32 unsigned bits is 4294958396, which
  // would pass for a very wide span.
  std::vector<Case> cases = {
      {"created and unused (span 0)", {iri(0), 5, 5}, false},
      {"span 8192", {iri(1), 100, 8292}, true},
      {"span 8191", {iri(2), 100, 8291}, false},
      {"not used since the last flush", {iri(3), UNSET_USE, 9000}, false},
      {"last use before first (wrapped)", {iri(4), 9000, 100}, false},
      {"created after the flush started", {iri(10), 5, 5}, true},
      {"a kind without a counter", {TermId::make(TermKind::BlankNode, 0), 5, 5}, true},
  };
  HotTermMap map;
  for (const Case& c : cases) map[c.name] = c.term;
  // Three entries stay in the map but the result is 1, because the two kept for lack of a covering
  // counter are not counted.
  EXPECT_EQ(evict_cold_terms(counters, map), 1u);  // only the span of 8192 counts as hot
  for (const Case& c : cases) {
    EXPECT_EQ(map.contains(c.name), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(map[c.name].first_use, UNSET_USE) << c.name;
    }
  }
  // Unused since, the term created after the flush goes at the next eviction.
  evict_cold_terms(KindCounters{{TermKind::Iri, 11}}, map);
  // The raised counter now covers payload 10, and the first eviction unset the term's first use,
  // so neither reason to keep it is left.
  EXPECT_FALSE(map.contains("created after the flush started"));
}

TEST(HotTerms, PastTheHotCapTheThresholdRisesToTheCapsSpan) {
  HotTermMap map;
  // The counter lies above every payload used here, so the span alone decides what stays.
  const KindCounters counters{{TermKind::Iri, 1'000'000}};
  // 200,001 entries of span 9000: the threshold is 9000 and all stay.
  for (std::uint64_t i = 0; i <= HOT_CAP; ++i) map["r" + std::to_string(i)] = {iri(i), 0, 9000};
  // The threshold is inclusive: entries that tie with it all stay, so the map can end up larger
  // than the cap.
  EXPECT_EQ(evict_cold_terms(counters, map), HOT_CAP + 1);
  EXPECT_EQ(map.size(), HOT_CAP + 1);
  // Ten more entries than the cap with rising spans: the ten narrowest go.
  map.clear();
  // Spans run from 10,000 to 210,009. The 200,000th widest is 10,010, so entries 0 to 9, with
  // spans 10,000 to 10,009, fall below the threshold.
  for (std::uint64_t i = 0; i < HOT_CAP + 10; ++i) {
    map["r" + std::to_string(i)] = {iri(i), 0, static_cast<std::uint32_t>(10'000 + i)};
  }
  EXPECT_EQ(evict_cold_terms(counters, map), HOT_CAP);
  for (std::uint64_t i = 0; i < 10; ++i) EXPECT_FALSE(map.contains("r" + std::to_string(i)));
}

// Dictionary runs.

std::vector<std::pair<std::string, std::string>> read_run(const DictRun& run, std::string_view cf) {
  std::vector<std::pair<std::string, std::string>> records;
  auto reader = DictRunReader::open(run, cf);
  EXPECT_TRUE(reader.has_value());
  // The loop below treats a read error like the end of the run, so a failed read shows up as
  // missing records in the caller's comparison.
  std::string key, value;
  while (reader && reader->next(key, value).value_or(false)) records.emplace_back(key, value);
  return records;
}

// Reads a table file directly, without a database, and returns its records in the order they are
// stored.
std::vector<std::pair<std::string, std::string>> read_sst(const std::filesystem::path& path) {
  rocksdb::SstFileReader reader{rocksdb::Options()};
  EXPECT_TRUE(reader.Open(path.string()).ok()) << path;
  // Declared after the reader so that it is destroyed first; the iterator must not outlive the
  // reader it came from.
  std::unique_ptr<rocksdb::Iterator> it(reader.NewIterator(rocksdb::ReadOptions()));
  std::vector<std::pair<std::string, std::string>> records;
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    // The slices are valid only until the iterator moves, so both are copied.
    records.emplace_back(it->key().ToString(), it->value().ToString());
  }
  return records;
}

// The leading byte separates the two key forms: 0 before a row's own bytes, 1 before a 16-byte
// hash. Every plain key therefore sorts before every hashed one.
std::string plain(std::string_view row) { return std::string(1, '\0') + std::string(row); }
std::string hashed(char tag) { return std::string(1, '\1') + std::string(16, tag); }

TEST(DictRuns, ASetSpillsSortedRunsAtItsLimitAndTheMergeResolvesRepeatedKeys) {
  TempDir dir;
  // Each pair charges key + value + 8 bytes: the second pair reaches 2 * (2 + 1 + 8) = 22.
  DictRunSet str2id(dir.path(), "str2id", 0, 22, {});
  // This charges 2 + 1 + 8 = 11 bytes, half the limit, so no run is written yet.
  ASSERT_TRUE(str2id.add(plain("b"), "1").has_value());
  EXPECT_TRUE(str2id.runs().empty());
  ASSERT_TRUE(str2id.add(plain("a"), "2").has_value());
  ASSERT_EQ(str2id.runs().size(), 1u);
  EXPECT_EQ(str2id.runs()[0].path, dir / "str2id.0.0.dictrun");
  // The pairs went in as b, then a. The run holds them sorted by key, which the later merge of
  // runs depends on.
  EXPECT_EQ(read_run(str2id.runs()[0], "str2id"),
            (std::vector<std::pair<std::string, std::string>>{{plain("a"), "2"},
                                                              {plain("b"), "1"}}));
  EXPECT_EQ(str2id.pair_count(), 0u);
  // A plain key in a run and in the buffer: the buffered (later) value wins. A hashed key's
  // candidate lists are joined without repeats.
  ASSERT_TRUE(str2id.add(plain("a"), "9").has_value());  // 11 bytes, stays buffered
  std::string five = be64(5), seven = be64(7);
  // The charge is 17 + 8 + 8 = 33, and with the 11 bytes already buffered that makes 44, past the
  // limit of 22. The new value of "a" goes into the same run.
  ASSERT_TRUE(str2id.add(hashed('h'), five).has_value());  // spills run 1
  // At 17 + 16 + 8 = 41 bytes this pair reaches the limit by itself. The merge then meets the
  // lists (5) and (5, 7) under one key and must give (5, 7).
  ASSERT_TRUE(str2id.add(hashed('h'), five + seven).has_value());
  // The limit of 1 MiB is far above the 23 bytes added, so this set has no runs and its table file
  // must come from the buffer alone.
  DictRunSet id2str(dir.path(), "id2str", 0, 1 << 20, {});
  ASSERT_TRUE(id2str.add(be64(1), "row one").has_value());
  DictRunSet empty(dir.path(), "id2str", 0, 1 << 20, {});

  // The sets are moved in one at a time, since an initializer list would copy its elements.
  std::vector<DictRunSet> sets;
  sets.push_back(std::move(str2id));
  sets.push_back(std::move(empty));
  sets.push_back(std::move(id2str));
  auto files = build_dict_ssts(dir.path(), 0, std::move(sets), {});
  ASSERT_TRUE(files.has_value()) << files.error().debug();
  ASSERT_EQ(files->size(), 2u);  // the empty set gives no file
  EXPECT_EQ((*files)[0].family, "str2id");
  EXPECT_EQ((*files)[0].path, dir / "str2id.0.dict.sst");
  EXPECT_EQ((*files)[1].path, dir / "id2str.0.dict.sst");
  // Three distinct keys remain of the five pairs added.
  EXPECT_EQ(read_sst((*files)[0].path),
            (std::vector<std::pair<std::string, std::string>>{
                {plain("a"), "9"}, {plain("b"), "1"}, {hashed('h'), five + seven}}));
  EXPECT_EQ(read_sst((*files)[1].path),
            (std::vector<std::pair<std::string, std::string>>{{be64(1), "row one"}}));
  // The runs are gone with their sets.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".dictrun") << entry.path();
  }
}

TEST(DictRuns, DamagedRunsAreCorruptionNeverAShorterRun) {
  TempDir dir;
  // A limit of one byte makes the first pair spill at once, giving a run with exactly one record.
  DictRunSet set(dir.path(), "str2id", 0, 1, {});
  ASSERT_TRUE(set.add(plain("a"), be64(1)).has_value());
  const DictRun run = set.runs()[0];
  std::string whole;
  {
    // The run is read while its set is still alive, because the file goes away with the set.
    std::ifstream in(run.path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(whole.size(), 8u + 2 + 8);
  // Builds a record header: key length, then value length, each as four bytes with the lowest
  // first. A key length of 514 becomes 02 02 00 00.
  auto header = [](std::uint32_t k, std::uint32_t v) {
    std::string h(8, '\0');
    for (int i = 0; i < 4; ++i) {
      h[i] = static_cast<char>(k >> (8 * i));
      h[4 + i] = static_cast<char>(v >> (8 * i));
    }
    return h;
  };
  // The record count is kept apart from the content because a file cut between two records looks
  // whole; only the count of records written reveals the loss.
  struct Case {
    std::string name;
    std::string content;
    std::uint64_t records;
    std::string message;
  };
  // The 514-byte key is present in full, so its length alone must cause the error. The 2^31-byte
  // value has no bytes behind it, and the reader must report that as a short record.
  std::vector<Case> cases = {
      {"cut inside a header", whole + header(2, 8).substr(0, 3), 2, "ends inside a record header"},
      {"cut inside a key", whole.substr(0, 9), 1, "ends inside a record"},
      {"cut on a record boundary", whole, 2, "holds 1 records where 2 were written"},
      {"empty but listed with a record", "", 1, "holds 0 records where 1 were written"},
      {"a key longer than any key", header(514, 0) + std::string(514, 'k'), 1,
       "holds a key of 514 bytes"},
      {"a value longer than the file", header(2, 1u << 31) + plain("a"), 1,
       "ends inside a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = dir / "damaged.dictrun";
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the reader opens it. Truncation clears the previous case.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    auto reader = DictRunReader::open({path, c.records}, "str2id");
    ASSERT_TRUE(reader.has_value());
    std::string key, value;
    // Starts as true to enter the loop, which then ends on an error or on a normal end of run. The
    // assertion after it accepts only the error.
    StorageResult<bool> next = true;
    while (next && *next) next = reader->next(key, value);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().kind(), StorageError::Kind::Corruption);
    EXPECT_TRUE(next.error().message().ends_with(c.message)) << next.error().message();
  }
}

// Index runs.

std::vector<std::string> run_keys(const RunFile& run, std::size_t width) {
  std::ifstream in(run.path, std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> keys;
  // Rows have a fixed width and no headers. An incomplete row at the end is left out.
  for (std::size_t p = 0; p + width <= all.size(); p += width) keys.push_back(all.substr(p, width));
  return keys;
}

EncodedQuad quad(std::uint64_t s, std::uint64_t p, std::uint64_t o,
                 std::optional<std::uint64_t> g = std::nullopt) {
  EncodedQuad q{TermId(s), TermId(p), TermId(o), std::nullopt};
  if (g) q.graph_name = TermId(*g);
  return q;
}

TEST(IndexRuns, BatchesBecomeOneDeduplicatedRunPerOrderWithRows) {
  TempDir dir;
  IndexRuns runs(dir.path());
  // Five equal quads must leave a single row, as duplicates within a batch are dropped before the
  // run is written.
  std::vector<EncodedQuad> first(5, quad(1, 2, 3));
  first.push_back(quad(TermId::make(TermKind::TripleTerm, 0).raw(), 2, 3));
  first.push_back(quad(7, 2, 3));
  ASSERT_TRUE(runs.write_batch(split_by_graph(first)).has_value());
  std::string tt = be64(TermId::make(TermKind::TripleTerm, 0).raw());
  // Ids are written big-endian, so byte order equals numeric order. The triple term's raw id is
  // larger than 7 and sorts last, although it was added before 7.
  EXPECT_EQ(run_keys(runs.set(0).runs[0], 24),
            (std::vector<std::string>{be64(1) + be64(2) + be64(3), be64(7) + be64(2) + be64(3),
                                      tt + be64(2) + be64(3)}));
  // This order stores predicate, object, subject, so the same quad (1, 2, 3) becomes 2, 3, 1; the
  // next order starts with the object and gives 3, 1, 2.
  EXPECT_EQ(run_keys(runs.set(1).runs[0], 24).front(), be64(2) + be64(3) + be64(1));
  EXPECT_EQ(run_keys(runs.set(2).runs[0], 24).front(), be64(3) + be64(1) + be64(2));
  // The first batch has no quad in a named graph, so the remaining orders get no run, not even an
  // empty one.
  for (std::size_t order = 3; order < ORDER_COUNT; ++order) EXPECT_TRUE(runs.set(order).runs.empty());

  // The default-graph row repeats one from the first batch. It still gets a run of its own, since
  // repeats across batches are left to the merge.
  ASSERT_TRUE(runs.write_batch(split_by_graph(std::vector{quad(1, 2, 3), quad(1, 2, 3, 4)}))
                  .has_value());
  // The number counts the runs of one order, not the batches: this batch writes the second dspo
  // run but the first spog run.
  EXPECT_EQ(runs.set(0).runs[1].path, dir / "dspo.1.run");
  EXPECT_EQ(runs.set(3).runs[0].path, dir / "spog.0.run");
  // The expected key of quad (1, 2, 3, 4) in each named order: four ids of 8 bytes. Three orders
  // end with the graph and three begin with it.
  const std::vector<std::pair<std::size_t, std::string>> named = {
      {3, be64(1) + be64(2) + be64(3) + be64(4)}, {4, be64(2) + be64(3) + be64(1) + be64(4)},
      {5, be64(3) + be64(1) + be64(2) + be64(4)}, {6, be64(4) + be64(1) + be64(2) + be64(3)},
      {7, be64(4) + be64(2) + be64(3) + be64(1)}, {8, be64(4) + be64(3) + be64(1) + be64(2)}};
  for (const auto& [order, key] : named) {
    EXPECT_EQ(runs.set(order).runs[0].path.filename(),
              std::string(order_at(order).name) + ".0.run");
    EXPECT_EQ(run_keys(runs.set(order).runs[0], 32), std::vector<std::string>{key});
  }
  // The paths are copied first because the move below hands the runs to an object that deletes
  // their files when it goes out of scope.
  std::vector<std::filesystem::path> paths;
  for (std::size_t order = 0; order < ORDER_COUNT; ++order) {
    for (const RunFile& run : runs.set(order).runs) paths.push_back(run.path);
  }
  { IndexRuns dropped = std::move(runs); }
  for (const auto& path : paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(IndexRuns, ReadingARunReturnsWholeRowsOrCorruption) {
  TempDir dir;
  struct Case {
    std::size_t bytes, width;
    // The expected result is a number of bytes, not rows: two rows of 24 bytes read as 48. An
    // empty file gives 0 and no error.
    StorageResult<std::size_t> read;
  };
  for (const Case& c :
       {Case{0, 24, 0}, Case{48, 24, 48}, Case{64, 32, 64},
        Case{40, 32, std::unexpected(StorageError::corruption(
                          "a sort run ended mid-row: 40 bytes is not a multiple of 32"))}}) {
    std::filesystem::path path = dir / "x.run";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(c.bytes, 'k');
    auto reader = ScratchReader::open(path, 8192);
    ASSERT_TRUE(reader.has_value());
    // The buffer is a whole number of rows and larger than any file here, so one call reaches the
    // end of the file.
    std::string buffer(8192 * c.width, '\0');
    EXPECT_EQ(read_run_rows(*reader, buffer, c.width), c.read) << c.bytes;
  }
}

// Merging runs into index table files.

TEST(IndexMerge, OrdersBecomeFullTableFilesOfDistinctKeysInOrder) {
  TempDir dir;
  IndexRuns runs(dir.path());
  // Five distinct default-graph rows; the first two also sit in a run and one in both.
  ASSERT_TRUE(runs.write_batch(split_by_graph(std::vector{quad(1, 2, 3), quad(1, 2, 4)})).has_value());
  ASSERT_TRUE(runs.write_batch(split_by_graph(std::vector{quad(1, 2, 4), quad(5, 2, 3)})).has_value());
  // These rows were never written to a run and are not sorted. With the two runs they make eight
  // rows, five of them distinct.
  std::vector<EncodedQuad> last = {quad(1, 2, 3), quad(6, 2, 3), quad(7, 2, 3), quad(5, 2, 3)};
  // The 2 limits the rows per file, so five keys split into 2, 2 and 1. Three default-graph orders
  // then give nine files, and no named order gives one.
  auto made = build_index_files(dir.path(), last, std::move(runs), 2, {}, nullptr);
  ASSERT_TRUE(made.has_value()) << made.error().debug();
  // Without a stored database only the load's distinct quads are counted.
  EXPECT_EQ(made->counts.quads, 5u);
  EXPECT_EQ(made->counts.predicates, (PredicateCounts{{TermId(2), 5}}));
  const std::vector<TableFile>* files = &made->files;
  std::vector<std::string> names;
  for (const TableFile& file : *files) names.push_back(file.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"dspo.0.sst", "dspo.1.sst", "dspo.2.sst",
                                             "dpos.0.sst", "dpos.1.sst", "dpos.2.sst",
                                             "dosp.0.sst", "dosp.1.sst", "dosp.2.sst"}));
  // Joining the files in sequence must give one sorted list, which shows that their key ranges
  // follow each other without overlap.
  std::vector<std::string> dspo;
  for (int i = 0; i < 3; ++i) {
    auto records = read_sst((*files)[i].path);
    EXPECT_EQ(records.size(), i < 2 ? 2u : 1u) << i;
    for (const auto& [key, value] : records) {
      EXPECT_TRUE(value.empty());
      dspo.push_back(key);
    }
  }
  auto k = [](std::uint64_t s, std::uint64_t o) { return be64(s) + be64(2) + be64(o); };
  EXPECT_EQ(dspo, (std::vector<std::string>{k(1, 3), k(1, 4), k(5, 3), k(6, 3), k(7, 3)}));
  // The runs were consumed.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".run") << entry.path();
  }
  // The graphs file lists graph ids as 8 big-endian bytes with empty values.
  auto graphs = build_graphs_file(dir.path(), {TermId(9), TermId(5)});
  // The result has two layers: the outer one reports failure, the inner one whether there was
  // anything to write. An empty list of graphs succeeds without a file.
  ASSERT_TRUE(graphs.has_value() && graphs->has_value());
  EXPECT_EQ(read_sst((*graphs)->path),
            (std::vector<std::pair<std::string, std::string>>{{be64(5), ""}, {be64(9), ""}}));
  auto none = build_graphs_file(dir.path(), {});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// The scratch directory.

TEST(ScratchDir, OnlyARealPrivateDirectoryIsUsedAndLinksAreNeverFollowed) {
  TempDir dir;
  auto made = ingest_dir(dir.path());
  ASSERT_TRUE(made.has_value());
  struct stat status;
  ASSERT_EQ(stat(made->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(ingest_dir(dir.path()), made);  // a second call creates nothing
  auto writer = ScratchWriter::create(*made / "file");
  // The file is finished before its mode is checked, and the chain stops at the first step that
  // fails.
  ASSERT_TRUE(writer.has_value() && writer->write("data").has_value() && writer->finish().has_value());
  ASSERT_EQ(stat((*made / "file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A planted link to a file is not written through.
  TempDir elsewhere;
  std::ofstream(elsewhere / "victim") << "keep";
  std::filesystem::create_symlink(elsewhere / "victim", *made / "dspo.0.run");
  EXPECT_FALSE(ScratchWriter::create(*made / "dspo.0.run").has_value());
  // The directory still contains the planted link. Removing it must delete the link and leave the
  // target, which is checked further down.
  remove_ingest_dir(dir.path());
  EXPECT_FALSE(std::filesystem::exists(*made));

  // A link or a plain file in the directory's place is refused, and removal never follows it.
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "quarn-ingest");
  auto linked = ingest_dir(dir.path());
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().message().ends_with("is a symbolic link"));
  remove_ingest_dir(dir.path());
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "victim"));
  // This works only if the removal above deleted the link itself. Were it still there, the stream
  // would fail to open a directory and the next call would report a link again.
  std::ofstream(dir / "quarn-ingest") << "plain";
  auto plain_file = ingest_dir(dir.path());
  ASSERT_FALSE(plain_file.has_value());
  EXPECT_TRUE(plain_file.error().message().ends_with("is not a directory"));

  // A store whose scratch entry is a link refuses to begin a load and stays usable.
  std::filesystem::remove(dir / "quarn-ingest");
  // The store is opened before the link is put in place, so the refusal has to come from
  // begin_bulk and not from opening.
  auto storage = open_store(dir.path());
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "quarn-ingest");
  auto begun = storage->begin_bulk();
  ASSERT_FALSE(begun.has_value());
  EXPECT_EQ(begun.error().kind(), StorageError::Kind::Io);
  // An ordinary scope must still begin, so the failed call may not leave the store in a
  // half-started load.
  EXPECT_TRUE(storage->begin_scope().has_value());
  EXPECT_EQ(std::filesystem::directory_iterator(elsewhere.path())->path().filename(), "victim");
}

}  // namespace
}  // namespace quarn::store::rocks::bulk
