// Opening a persistent store: the layout it writes (read back with RocksDB directly), what a
// reopen restores, the directory lock, and every refusal of a damaged or foreign store.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "printers.h"
#include "rocks_test_support.h"
#include "store/rocks/rocks_storage.h"
#include "util/side_work.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;

// Records a failed open with its error text and returns null, so that tests can assert on the
// pointer and stop there.
std::unique_ptr<RocksStorage> open_ok(const std::filesystem::path& path) {
  auto storage = RocksStorage::open(path);
  EXPECT_TRUE(storage.has_value()) << (storage ? "" : storage.error().debug());
  return storage ? std::move(*storage) : nullptr;
}

TEST(RocksOpen, NewStoreHasTheLayoutAndOnlyAFormatVersion) {
  TempDir dir;
  // None of the three directories exists yet; the open has to create the parents too.
  std::filesystem::path path = dir / "a/b/store";
  {
    auto storage = open_ok(path);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->len(), 0u);
    EXPECT_EQ(storage->term_count(), 0u);
    EXPECT_EQ(storage->generation(), 0u);
    for (TermKind kind : {TermKind::Iri, TermKind::Literal, TermKind::BlankNode,
                          TermKind::TripleTerm}) {
      EXPECT_EQ(storage->kind_count(kind), 0u);
    }
  }
  std::vector<std::string> families;
  // Lists the families from the closed store's files without opening it as a database. The vectors
  // are compared in order, so a family added or moved in the layout has to be changed here as
  // well.
  ASSERT_TRUE(rocksdb::DB::ListColumnFamilies(rocksdb::DBOptions(), path.string(), &families).ok());
  EXPECT_EQ(families, (std::vector<std::string>{"default", "id2str", "str2id", "graphs", "stats",
                                                "spog", "posg", "ospg", "gspo", "gpos", "gosp",
                                                "dspo", "dpos", "dosp"}));
  RawDb raw(path);
  // The length of 4 is needed because the value begins with NUL bytes. The whole map is compared,
  // so a new store must not write counters yet, and the zeros read above come from absent keys.
  EXPECT_EQ(raw.entries("default"),
            (std::map<std::string, std::string>{{"format_version", std::string("\0\0\0\2", 4)}}));
}

// One named and one default quad over new terms: every key each of them must leave.
TEST(RocksOpen, WritesLandInTheirColumnFamiliesAndSurviveAReopen) {
  TempDir dir;
  const rdf::Term s = rdf::Term::iri("http://example.org/s");
  const rdf::Term p = rdf::Term::iri("http://example.org/p");
  const rdf::Term o = rdf::Term::literal("a literal that is long");
  const rdf::Term g = rdf::Term::blank_node("g");
  EncodedQuad named, dflt;
  std::uint64_t generation = 0;
  {
    auto storage = open_ok(dir.path());
    ASSERT_TRUE(storage);
    // Each kind numbers its terms from 0 in the order they are interned, so the order of these
    // calls fixes the ids expected below.
    TermId si = *storage->intern(s), pi = *storage->intern(p), oi = *storage->intern(o),
           gi = *storage->intern(g);
    EXPECT_EQ(si, TermId::make(TermKind::Iri, 0));
    EXPECT_EQ(pi, TermId::make(TermKind::Iri, 1));
    EXPECT_EQ(oi, TermId::make(TermKind::Literal, 0));
    EXPECT_EQ(gi, TermId::make(TermKind::BlankNode, 0));
    named = {si, pi, oi, gi};
    // Shares subject and predicate with the named quad, which brings the predicate's count to 2,
    // and uses the subject as object so that the two quads differ in more than their graph.
    dflt = {si, pi, si, std::nullopt};
    ASSERT_EQ(storage->insert(named), StorageResult<bool>(true));
    ASSERT_EQ(storage->insert(dflt), StorageResult<bool>(true));
    // A repeat reports false and must not move the generation, which stays at 2 after three calls.
    ASSERT_EQ(storage->insert(dflt), StorageResult<bool>(false));
    generation = storage->generation();
    EXPECT_EQ(generation, 2u);
  }
  {
    RawDb raw(dir.path());
    // Builds the expected key from a family's name, one big-endian 8-byte id per letter: "posg"
    // gives predicate, object, subject, graph, 32 bytes in all. Any letter but s, p and o takes
    // the graph, so a quad without one must not be used with a name that holds g.
    auto ids = [](const EncodedQuad& q, std::string_view order) {
      std::string key;
      for (char c : order) {
        key += be64(c == 's' ? q.subject.raw()
                    : c == 'p' ? q.predicate.raw()
                    : c == 'o' ? q.object.raw()
                               : q.graph_name->raw());
      }
      return key;
    };
    for (std::string_view family : rocks::NAMED_FAMILIES) {
      // Comparing all entries also shows that the default graph's quad left no key in the named
      // families.
      EXPECT_EQ(raw.entries(std::string(family)),
                (std::map<std::string, std::string>{{ids(named, family), ""}}))
          << family;
    }
    for (std::string_view family : rocks::DEFAULT_GRAPH_FAMILIES) {
      // The leading d only marks the family and is dropped: "dspo" is keyed as "spo", 24 bytes
      // with no graph id.
      EXPECT_EQ(raw.entries(std::string(family)),
                (std::map<std::string, std::string>{{ids(dflt, family.substr(1)), ""}}))
          << family;
    }
    // Only the named graph is listed; a quad in the default graph adds no entry.
    EXPECT_EQ(raw.entries("graphs"),
              (std::map<std::string, std::string>{{be64(named.graph_name->raw()), ""}}));
    EXPECT_EQ(raw.entries("stats"),
              (std::map<std::string, std::string>{{be64(named.predicate.raw()), be64(2)}}));
    // The next_ keys hold the payload the next term of that kind will get, so two IRIs leave 2. No
    // triple term was interned, and no counter for that kind appears.
    EXPECT_EQ(raw.entries("default"),
              (std::map<std::string, std::string>{{"format_version", std::string("\0\0\0\2", 4)},
                                                  {"generation", be64(2)},
                                                  {"next_blank", be64(1)},
                                                  {"next_iri", be64(2)},
                                                  {"next_literal", be64(1)},
                                                  {"quad_count", be64(2)}}));
    // The literal is split after \x02 because a hex escape takes in all hex digits that follow,
    // and the text starts with one, "a".
    EXPECT_EQ(raw.get("id2str", be64(named.object.raw())),
              std::optional<std::string>("\x02" "a literal that is long"));
    // The prefix is given with its length of 2, as it starts with a NUL byte that would otherwise
    // end the string.
    EXPECT_EQ(raw.get("str2id", std::string("\0\x02", 2) + "a literal that is long"),
              std::optional<std::string>(be64(named.object.raw())));
  }
  auto storage = open_ok(dir.path());
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->len(), 2u);
  EXPECT_EQ(storage->generation(), generation);
  EXPECT_EQ(storage->term_count(), 4u);
  EXPECT_EQ(storage->predicate_counts(),
            (std::vector<std::pair<TermId, std::uint64_t>>{{named.predicate, 2}}));
  EXPECT_EQ(storage->contains(named), StorageResult<bool>(true));
  EXPECT_EQ(storage->contains(dflt), StorageResult<bool>(true));
  EXPECT_EQ(*storage->named_graphs(), std::vector<TermId>{*named.graph_name});
  for (const rdf::Term& term : {s, p, o, g}) {
    auto id = storage->lookup(term);
    // Two layers are checked: the lookup itself may fail, and it may succeed without finding the
    // term.
    ASSERT_TRUE(id && *id);
    EXPECT_EQ(storage->decode(**id), StorageResult<std::optional<rdf::Term>>(term));
  }
  // The counters go on from where they were: the next IRI gets payload 2.
  EXPECT_EQ(storage->intern(rdf::Term::iri("http://example.org/next")),
            StorageResult<TermId>(TermId::make(TermKind::Iri, 2)));
}

// A reopened store reads its tables into the block cache on threads of its own; closing it
// at once, while they read, must stop and join them before the database goes (a sanitizer
// build sees any read after that), and leave the store whole for the next open.
TEST(RocksOpen, ClosingWhileTheTablesAreWarmedLeavesTheStoreWhole) {
  TempDir dir;
  constexpr int QUADS = 3000;
  {
    auto storage = open_ok(dir.path());
    ASSERT_TRUE(storage);
    const TermId p = *storage->intern(rdf::Term::iri("http://example.org/p"));
    for (int i = 0; i < QUADS; ++i) {
      // Interning a literal per round gives "value i" the literal payload i, which the last check
      // of this test relies on.
      const TermId s = *storage->intern(rdf::Term::iri("http://example.org/s" + std::to_string(i)));
      const TermId o = *storage->intern(rdf::Term::literal("value " + std::to_string(i)));
      ASSERT_EQ(storage->insert({s, p, o, std::nullopt}), StorageResult<bool>(true));
    }
  }
  for (int round = 0; round < 5; ++round) {
    // The store goes out of scope at the end of each round, right after the length check and with
    // no wait for the reads. Five rounds give the close several chances to meet them at different
    // points.
    auto storage = open_ok(dir.path());
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->len(), static_cast<std::uint64_t>(QUADS)) << "round " << round;
  }
  auto storage = open_ok(dir.path());
  ASSERT_TRUE(storage);
  // The last literal interned has payload 2999 and must still read "value 2999" after the hurried
  // closes.
  EXPECT_EQ(storage->decode(TermId::make(TermKind::Literal, QUADS - 1)),
            StorageResult<std::optional<rdf::Term>>(rdf::Term::literal("value " + std::to_string(QUADS - 1))));
}

TEST(RocksOpen, TheWarmUpCountsAsTheProcessSideWorkUntilItsReadsEnd) {
  // The exit check ends an interpreter exit that finds side work before the process's
  // destructors run: the warm-up's threads read through RocksDB's iterators meanwhile.
  TempDir dir;
  {
    auto storage = open_store(dir.path());
    ASSERT_TRUE(storage);
    ASSERT_TRUE(load_quads(*storage, generated_quads(20'000, 1), /*bulk=*/true).has_value());
  }
  // The loading store is closed by now; starting from zero means that any count seen below belongs
  // to the next open.
  ASSERT_EQ(util::side_work_pending(), 0);
  auto storage = open_store(dir.path());
  ASSERT_TRUE(storage);
  // Counted from before its threads start until their reads end. Reading 20,000 quads' tables
  // usually takes longer than this look, but a loaded machine may leave this thread waiting
  // until they are done: a count of none must then find every read ended, and the reads fill
  // the block cache, so the cache holds still from then on.
  const long pending = util::side_work_pending();
  // Taken after the count, not before: a read that ended between the two could otherwise raise the
  // usage and look like an uncounted one.
  const std::size_t usage = rocks::block_cache()->GetUsage();
  if (pending == 0) {
    // Gives a read that escaped the count time to show itself as growth of the cache. With a count
    // above zero the usage may rightly change, so nothing is checked then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rocks::block_cache()->GetUsage(), usage) << "reads went on uncounted";
  }
  storage.reset();
  // Closing the store has to wait for its threads, so the count is back at zero as soon as reset
  // returns.
  EXPECT_EQ(util::side_work_pending(), 0);
}

TEST(RocksOpen, ASecondOpenOfTheDirectoryIsRefusedWhileTheFirstHoldsIt) {
  TempDir dir;
  auto first = open_ok(dir.path());
  ASSERT_TRUE(first);
  // This process holds it: the refusal says so, for any spelling of the directory.
  auto second = RocksStorage::open(dir.path() / ".");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), StorageError::Kind::Unsupported);
  EXPECT_EQ(second.error().message(),
            "the store is already open: another Store of this process holds it; close that one "
            "first");
  // The same refusal through open_rocks_storage, which puts the path in front of the message and
  // carries an error number, EBUSY, for the caller.
  auto boxed = open_rocks_storage(dir.path());
  ASSERT_FALSE(boxed.has_value());
  EXPECT_EQ(boxed.error().message, "opening the store at " + dir.path().string() +
                                       ": the store is already open: another Store of this "
                                       "process holds it; close that one first");
  EXPECT_EQ(boxed.error().error_number, EBUSY);
  // The first store still works.
  EXPECT_EQ(first->insert({TermId(1), TermId(2), TermId(3)}), StorageResult<bool>(true));
  // The hold on the directory ends with the store that has it, so the next open succeeds.
  first.reset();
  EXPECT_TRUE(open_ok(dir.path()));
}

TEST(RocksOpen, DamagedOrForeignValuesRefuseTheOpen) {
  struct Case {
    const char* name;
    std::string family, key, value;
    std::string error;  // empty: the open succeeds
  };
  // Each case plants one raw value and then opens the store. Widths are checked apart from values:
  // the right version, 2, written in 8 bytes is refused just as a short one is. A stats key may be
  // too long but not too short.
  const Case cases[] = {
      {"version 3", "default", "format_version", std::string("\0\0\0\3", 4),
       "corrupt store: store was written with format version 3, this build speaks 2"},
      {"version of 3 bytes", "default", "format_version", std::string("\0\0\2", 3),
       "corrupt store: bad format version"},
      {"version of 8 bytes", "default", "format_version", be64(2),
       "corrupt store: bad format version"},
      {"counter of 7 bytes", "default", "next_iri", std::string(7, '\0'),
       "corrupt store: expected an 8-byte value"},
      {"quad count of 9 bytes", "default", "quad_count", std::string(9, '\0'),
       "corrupt store: expected an 8-byte value"},
      {"stats key of 5 bytes", "stats", std::string(5, '\1'), be64(1),
       "corrupt store: key is shorter than a term id"},
      {"stats value of 4 bytes", "stats", be64(7), std::string(4, '\0'),
       "corrupt store: expected an 8-byte value"},
      {"stats key of 9 bytes", "stats", be64(7) + "x", be64(4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    { RawDb(dir.path()).put(c.family, c.key, c.value); }
    auto storage = open_rocks_storage(dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(storage.has_value());
      // The 9-byte key is accepted: its first 8 bytes give id 7 and the trailing byte is ignored,
      // so the count of 4 is found under that id.
      EXPECT_EQ((*storage)->predicate_count(TermId(7)), 4u);
      continue;
    }
    ASSERT_FALSE(storage.has_value());
    EXPECT_EQ(storage.error().message,
              "opening the store at " + dir.path().string() + ": " + c.error);
    // The failed open released the database: it opens directly again.
    EXPECT_TRUE(RawDb(dir.path()).get("default", "format_version").has_value());
  }
}

TEST(RocksOpen, ADirectoryThatCannotBeCreatedIsAnIoError) {
  TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  for (const std::filesystem::path& path :
       {dir / "file", dir / "file/below", std::filesystem::path(std::string("a\0b", 3))}) {
    // The three paths fail in different ways: a file stands in the place of the directory, a file
    // stands where a parent should be, or the name holds a NUL byte, kept by the explicit length
    // of 3.
    auto storage = RocksStorage::open(path);
    ASSERT_FALSE(storage.has_value()) << path;
    EXPECT_EQ(storage.error().kind(), StorageError::Kind::Io);
    EXPECT_TRUE(storage.error().message().starts_with("Failed to create RocksDB directory: `"))
        << storage.error().debug();
    EXPECT_TRUE(storage.error().message().ends_with("`.")) << storage.error().debug();
  }
  // A path cut at its NUL byte would have made a directory "a" in the working directory.
  EXPECT_FALSE(std::filesystem::exists("a"));
}

TEST(RocksOpen, DirSizeCountsFilesAndLinksButNeverFails) {
  TempDir dir;
  EXPECT_EQ(dir_size(dir / "missing"), 0u);
  std::filesystem::create_directories(dir / "sub/deeper");
  { std::ofstream(dir / "a") << std::string(1000, 'x'); }
  { std::ofstream(dir / "sub/deeper/b") << std::string(24, 'y'); }
  std::filesystem::create_symlink(dir / "a", dir / "link");
  // A symbolic link's own size is the length of the target path it stores, so the expected sum
  // depends on where the temporary directory lies.
  std::uint64_t link_size = std::filesystem::symlink_status(dir / "link").type() ==
                                    std::filesystem::file_type::symlink
                                ? (dir / "a").string().size()
                                : 0;
  // 1000 and 24 bytes from the two files, plus the link itself. Following the link would count the
  // 1000 bytes of its target twice, and the directories add nothing.
  EXPECT_EQ(dir_size(dir.path()), 1024u + link_size);
  auto storage = open_ok(dir / "store");
  ASSERT_TRUE(storage);
  // An absent figure becomes 0 and fails the check as well.
  EXPECT_GT(storage->disk_usage().value_or(0), 0u);
}

}  // namespace
}  // namespace quarn::store
