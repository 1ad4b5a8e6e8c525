// The memory store under allocation failures: every allocation that a write inside a commit
// scope makes is failed in turn, and the abort that follows must restore the store exactly,
// its predicate counts and every index order with them. The binary's operator new fails on
// request for this; otherwise it is malloc (every unaligned form of it, so that each pairs
// with its delete under the address sanitizer too).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include <absl/container/btree_set.h>
#include <gtest/gtest.h>

#include "printers.h"
#include "quad_test_support.h"
#include "store/memory/memory_storage.h"
#include "util/hash_tables.h"

namespace {

// The number of allocations to let through before one fails; negative: none fails.
std::atomic<long> allocations_before_failure{-1};
// While set, every allocation fails.
std::atomic<bool> every_allocation_fails{false};

}  // namespace

void* operator new(std::size_t size) {
  if (every_allocation_fails.load(std::memory_order_relaxed)) throw std::bad_alloc();
  long left = allocations_before_failure.load(std::memory_order_relaxed);
  if (left == 0) {
    allocations_before_failure.store(-1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (left > 0) allocations_before_failure.store(left - 1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// Every form goes back to free, as every form above comes from malloc (which the compiler
// cannot tell).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quarn::store {
namespace {

using core::TermId;

const TermId S1 = iri(1), S2 = iri(2), P1 = iri(10), P2 = iri(11), O1 = iri(20), O2 = iri(21),
             G1 = iri(30), G2 = iri(31);

EncodedQuad quad(TermId s, TermId p, TermId o, std::optional<TermId> g = std::nullopt) {
  return {s, p, o, g};
}

// Runs `write` on `storage` with the allocation after the first `fail_at` failing; whether one
// failed (std::bad_alloc left the write).
bool fails_at(long fail_at, const std::function<void(Storage&)>& write, Storage& storage) {
  bool failed = false;
  allocations_before_failure.store(fail_at);
  try {
    write(storage);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  allocations_before_failure.store(-1);
  return failed;
}

using Row = std::tuple<bool, TermId, TermId, TermId, TermId>;

// What each index order answers: one scan per bound position and id, under every graph
// selection, with the counts, the graphs and the length.
struct Reading {
  std::vector<std::vector<Row>> scans;
  std::vector<std::pair<TermId, std::uint64_t>> predicate_counts;
  std::vector<TermId> graphs;
  std::uint64_t len;
  friend bool operator==(const Reading&, const Reading&) = default;
};

void PrintTo(const Reading& r, std::ostream* out) {
  *out << "len " << r.len << ", counts [";
  for (const auto& [predicate, count] : r.predicate_counts) *out << predicate.debug() << ": " << count << " ";
  *out << "], graphs " << r.graphs.size() << ", rows per scan [";
  for (const auto& rows : r.scans) *out << rows.size() << " ";
  *out << "]";
}

Reading read_all(const Storage& storage) {
  Reading reading{{}, storage.predicate_counts(), *storage.named_graphs(), storage.len()};
  const std::vector<TermId> ids = {S1, S2, P1, P2, O1, O2};
  for (GraphSelector graphs : {GraphSelector::default_graph(), GraphSelector::all_named(),
                               GraphSelector::named(G1), GraphSelector::named(G2)}) {
    for (int position = 0; position < 3; ++position) {
      for (TermId id : ids) {
        std::optional<TermId> bound[3];
        bound[position] = id;
        auto quads = collect_quads(storage.quads_for_pattern(bound[0], bound[1], bound[2], graphs));
        std::vector<Row> rows;
        for (const EncodedQuad& q : *quads) {
          rows.emplace_back(q.graph_name.has_value(), q.graph_name.value_or(TermId()), q.subject,
                            q.predicate, q.object);
        }
        std::sort(rows.begin(), rows.end());
        reading.scans.push_back(std::move(rows));
      }
    }
  }
  return reading;
}

std::unique_ptr<Storage> prepared() {
  auto storage = MemoryStorage::create();
  EXPECT_TRUE(*storage->insert(quad(S1, P1, O1)));
  EXPECT_TRUE(*storage->insert(quad(S1, P1, O1, G1)));
  EXPECT_TRUE(*storage->insert(quad(S1, P2, O2, G1)));
  return storage;
}

// Later writes of either graph kind, which must not bring back a part of the failed insert.
void write_more(Storage& storage) {
  EXPECT_TRUE(*storage.insert(quad(S1, P1, O2, G1)));
  EXPECT_TRUE(*storage.insert(quad(S1, P2, O1)));
}

TEST(MemoryStorageAllocationFailure, AnAbortAfterAnyFailedAllocationOfAWriteRestoresTheStore) {
  struct Case {
    const char* name;
    std::function<void(Storage&)> write;
  };
  auto insert = [](EncodedQuad q) { return [q](Storage& s) { (void)s.insert(q); }; };
  const Case cases[] = {
      {"insert a quad of a new graph", insert(quad(S2, P1, O1, G2))},
      {"insert a quad of a stored graph", insert(quad(S2, P1, O2, G1))},
      {"insert a default-graph quad", insert(quad(S2, P1, O2))},
      {"insert a default-graph quad of a new predicate", insert(quad(S2, P2, O1))},
      {"drop a graph", [](Storage& s) { (void)s.drop_graph(G1); }},
  };
  auto expected_later = prepared();
  write_more(*expected_later);
  const Reading later = read_all(*expected_later);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (long fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(fail_at);
      auto storage = prepared();
      Reading before = read_all(*storage);  // reading applies the queued inserts
      ASSERT_TRUE(storage->begin_scope().has_value());
      bool failed = fails_at(fail_at, c.write, *storage);
      storage->abort_scope();
      EXPECT_EQ(read_all(*storage), before);
      write_more(*storage);
      EXPECT_EQ(read_all(*storage), later);
      if (!failed) break;
    }
  }
}

// A load's batch whose allocation failed part-way is taken back by the abort without
// allocating at all, as the memory is still short then: its keys are the last of the index
// queues, so the abort needs no settle (which builds trees), and a graph it made is empty.
TEST(MemoryStorageAllocationFailure, AnAbortTakesBackABatchOfInsertsWithoutAllocating) {
  auto batch = [](Storage& s) {
    for (std::uint64_t i = 0; i < 40; ++i) {
      std::optional<TermId> graph;
      if (i % 3) graph = i % 2 ? G1 : G2;
      (void)s.insert(quad(iri(100 + i), i % 2 ? P1 : P2, O1, graph));
    }
  };
  auto expected_later = prepared();
  write_more(*expected_later);
  const Reading later = read_all(*expected_later);
  for (long fail_at = 0;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    auto storage = prepared();
    Reading before = read_all(*storage);
    ASSERT_TRUE(storage->begin_scope().has_value());
    bool failed = fails_at(fail_at, batch, *storage);
    every_allocation_fails.store(true);
    storage->abort_scope();
    every_allocation_fails.store(false);
    EXPECT_EQ(read_all(*storage), before);
    write_more(*storage);
    EXPECT_EQ(read_all(*storage), later);
    if (!failed) break;
  }
}

// Outside a scope an insert undoes itself when an allocation fails, and an intern leaves the
// dictionary as it was (every term before it keeps its id); either then succeeds when tried again.
TEST(MemoryStorageAllocationFailure, AFailedWriteOutsideAScopeLeavesTheStoreAsItWas) {
  const rdf::Term thirteenth = rdf::Term::literal("the thirteenth, which grows the table");
  struct Case {
    const char* name;
    std::function<void(Storage&)> write;
  };
  const Case cases[] = {
      {"insert a quad of a new graph", [](Storage& s) { (void)s.insert(quad(S2, P2, O1, G2)); }},
      {"intern a term", [&](Storage& s) { (void)s.intern(thirteenth); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (long fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(fail_at);
      auto storage = prepared();
      std::vector<std::pair<rdf::Term, TermId>> interned;
      for (int i = 0; i < 12; ++i) {
        rdf::Term term = rdf::Term::literal("text " + std::to_string(i));
        interned.emplace_back(term, *storage->intern(term));
      }
      Reading before = read_all(*storage);
      bool failed = fails_at(fail_at, c.write, *storage);
      if (failed) {
        EXPECT_FALSE(storage->scope_open());
        EXPECT_EQ(read_all(*storage), before);
        EXPECT_EQ(*storage->lookup(thirteenth), std::nullopt);
        c.write(*storage);
      }
      for (const auto& [term, id] : interned) {
        EXPECT_EQ(*storage->lookup(term), id);
        EXPECT_EQ(**storage->decode(id), term);
      }
      EXPECT_EQ(**storage->decode(*storage->intern(thirteenth)), thirteenth);
      if (!failed) break;
    }
  }
}

// A read applies the queued index inserts (long queues sorted through a buffer of their own):
// an allocation failing anywhere in it leaves the read with std::bad_alloc and every index
// whole, and the next read answers in full.
TEST(MemoryStorageAllocationFailure, AFailedSettleLeavesTheQueuesToTheNextRead) {
  constexpr std::uint64_t QUADS = 100'000;  // long queues in both queued default-graph orders
  auto count = [](QuadIter it) {
    std::uint64_t n = 0;
    while (it->next()) ++n;
    return n;
  };
  auto read = [&](const Storage& storage) {
    return std::pair{count(storage.quads_for_pattern(std::nullopt, P1, std::nullopt,
                                                     GraphSelector::default_graph())),
                     count(storage.quads_for_pattern(std::nullopt, std::nullopt, O1,
                                                     GraphSelector::default_graph()))};
  };
  for (long fail_at : {0L, 1L, 2L, 3L, 5L, 20L, 200L, 2000L}) {
    SCOPED_TRACE(fail_at);
    auto storage = MemoryStorage::create();
    for (std::uint64_t i = 0; i < QUADS; ++i) {
      ASSERT_TRUE(*storage->insert(quad(iri(100 + i), i % 2 ? P1 : P2, i % 3 ? O1 : O2)));
    }
    (void)fails_at(fail_at, [&](Storage& s) { (void)read(s); }, *storage);
    EXPECT_EQ(read(*storage), std::pair(QUADS / 2, QUADS - (QUADS + 2) / 3));
    EXPECT_EQ(storage->len(), QUADS);
  }
}

// util::HashMap and util::HashSet under an allocation failing at every point of their
// inserting members, their copies and their rehashes: each failure leaves the table as it was
// before the member (every entry in place, no half-built one) and destroyed cleanly. absl's own
// tables (which they wrap) free what they never held at some point below: a table that fails
// to grow keeps its new capacity, an entry whose construction throws leaves its slot marked
// taken, and a copy runs its destructor over a half-built table. A btree set of ids, which
// allocates its nodes before it links them, is held to the same.
TEST(TableAllocationFailure, AFailedInsertCopyOrRehashLeavesTheTableWhole) {
  // Longer than a string's inline buffer: building or copying one allocates.
  auto text = [](int i) { return "a variable name long enough to allocate " + std::to_string(i); };
  constexpr int ENTRIES = 100;
  using Map = util::HashMap<std::string, std::string>;
  using Set = util::HashSet<std::string>;
  using Ids = util::HashMap<std::uint64_t, std::string>;
  struct Tables {
    Map map;
    Set set;
    Ids ids;
    absl::btree_set<std::uint64_t> ordered;
    Set copy;
    Map assigned;
  };
  // Each member with the entry it adds to the tables (one per call, made from i).
  const std::function<void(Tables&, int)> inserts[] = {
      [&](Tables& t, int i) { t.map.try_emplace(text(i), text(i)); },
      [&](Tables& t, int i) { t.map.emplace(text(i), text(i)); },
      [&](Tables& t, int i) { t.map[text(i)] = text(i); },
      [&](Tables& t, int i) { t.map.insert_or_assign(text(i), text(i)); },
      [&](Tables& t, int i) { t.map.insert({text(i), text(i)}); },
      [&](Tables& t, int i) {
        const std::string key = text(i), value = text(i);  // copied in the table
        t.map.try_emplace(key, value);
      },
      [&](Tables& t, int i) { t.set.insert(text(i)); },
      [&](Tables& t, int i) {
        const std::string key = text(i);
        t.set.insert(key);
      },
      [&](Tables& t, int i) { t.set.emplace(text(i)); },
      [&](Tables& t, int i) { t.ids[static_cast<std::uint64_t>(i)] = text(i); },
      [&](Tables& t, int i) { t.ids.try_emplace(static_cast<std::uint64_t>(i), text(i)); },
      [&](Tables& t, int i) { t.ordered.insert(static_cast<std::uint64_t>(i)); },
  };
  // What a table holds after the first `added` calls of a member.
  auto check = [&](const Tables& t, std::size_t member, int added) {
    SCOPED_TRACE(member);
    if (member < 6) {
      EXPECT_LE(t.map.size(), static_cast<std::size_t>(added));
      for (int i = 0; i < added; ++i) EXPECT_EQ(t.map.at(text(i)), text(i));
    } else if (member < 9) {
      for (int i = 0; i < added; ++i) EXPECT_TRUE(t.set.contains(text(i)));
    } else if (member < 11) {
      for (int i = 0; i < added; ++i) EXPECT_EQ(t.ids.at(static_cast<std::uint64_t>(i)), text(i));
    } else {
      EXPECT_EQ(t.ordered.size(), static_cast<std::size_t>(added));
    }
  };
  for (std::size_t member = 0; member < std::size(inserts); ++member) {
    bool finished = false;
    for (long fail_at = 0; !finished; ++fail_at) {
      SCOPED_TRACE(fail_at);
      Tables t;
      int added = 0;
      allocations_before_failure.store(fail_at);
      try {
        for (; added < ENTRIES; ++added) inserts[member](t, added);
        finished = true;
      } catch (const std::bad_alloc&) {
      }
      allocations_before_failure.store(-1);
      // The call that failed added its entry or nothing.
      if (!finished) {
        check(t, member, added);
        inserts[member](t, added++);
      }
      check(t, member, added);
    }
  }
  // A copy, a copy assignment and a rehash after erasures, failing in turn: the target is
  // the whole copy or untouched.
  Tables filled;
  for (int i = 0; i < ENTRIES; ++i) {
    filled.set.insert(text(i));
    filled.map.try_emplace(text(i), text(i));
  }
  for (int i = 0; i < ENTRIES; i += 2) filled.map.erase(text(i));
  bool finished = false;
  for (long fail_at = 0; !finished; ++fail_at) {
    SCOPED_TRACE(fail_at);
    Tables t;
    t.assigned.try_emplace("kept", "as it was");
    Map rehashed = filled.map;
    allocations_before_failure.store(fail_at);
    try {
      t.copy = filled.set;
      t.assigned = filled.map;
      rehashed.rehash(0);
      finished = true;
    } catch (const std::bad_alloc&) {
    }
    allocations_before_failure.store(-1);
    EXPECT_TRUE(t.copy.empty() || t.copy == filled.set);
    EXPECT_TRUE(t.assigned == filled.map || (t.assigned.size() == 1 && t.assigned.at("kept") == "as it was"));
    EXPECT_TRUE(rehashed == filled.map);
  }
}

}  // namespace
}  // namespace quarn::store
