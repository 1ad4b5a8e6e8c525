// The memory store under allocation failures: every allocation that a write inside a commit
// scope makes is failed in turn, and the abort that follows must restore the store exactly,
// its predicate counts and every index order with them. The binary's operator new fails on
// request for this; otherwise it is malloc (every unaligned form of it, so that each pairs
// with its delete under the address sanitizer too).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include "printers.h"
#include "quad_test_support.h"
#include "store/memory/memory_storage.h"
#include "util/table_room.h"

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

// Tables that outlive a request's std::bad_alloc take keys that allocate (texts) through
// util::emplace_grown and are copied through util::copy_table. An absl table marks a slot
// taken before it builds the entry there and, copied, runs its destructor over a half-built
// table: with a plain insert or copy, a failure at some point below frees what the table never
// held. With them, an allocation failing anywhere leaves every table whole and destroyed
// cleanly.
TEST(TableAllocationFailure, AFailedInsertOrCopyLeavesTheTableWhole) {
  // Longer than a string's inline buffer: building or copying one allocates.
  auto text = [](int i) { return "a variable name long enough to allocate " + std::to_string(i); };
  constexpr int ENTRIES = 100;
  bool finished = false;
  for (long fail_at = 0; !finished; ++fail_at) {
    SCOPED_TRACE(fail_at);
    absl::flat_hash_map<std::string, std::size_t> map;
    absl::flat_hash_set<std::string> set, copy;
    int added = 0;
    allocations_before_failure.store(fail_at);
    try {
      for (; added < ENTRIES; ++added) {
        util::emplace_grown(map, text(added), static_cast<std::size_t>(added));
        util::emplace_grown(set, text(added));
      }
      copy = util::copy_table(set);
      finished = true;
    } catch (const std::bad_alloc&) {
    }
    allocations_before_failure.store(-1);
    for (int i = 0; i < added; ++i) {
      EXPECT_EQ(map.at(text(i)), static_cast<std::size_t>(i));
      EXPECT_TRUE(set.contains(text(i)));
    }
    EXPECT_LE(map.size(), static_cast<std::size_t>(added) + 1);
    EXPECT_TRUE(copy.empty() || copy == set);
  }
}

}  // namespace
}  // namespace quarn::store
