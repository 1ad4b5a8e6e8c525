// Crash consistency: a writer process commits a stream of scoped updates (or writes a stream
// of load batches) and is killed with SIGKILL at a random moment; the reopened store must hold
// exactly the first k updates (batches) for a k no smaller than the number the writer saw
// written (and at most one more), with counters that agree with a recount and a dictionary
// without gaps.
#include <chrono>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "crash_test_support.h"
#include "printers.h"
#include "rocks_test_support.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Term;

const CrashWriter COMMITS{"QUARN_CRASH_STORE", "QUARN_CRASH_ACK_FD",
                         "RocksCrashWriter.CommitsUntilKilled"};
const CrashWriter LOAD_BATCHES{"QUARN_CRASH_STORE", "QUARN_CRASH_ACK_FD",
                              "RocksCrashWriter.LoadsBatchesUntilKilled"};
const std::string EX = "http://example.org/";

std::optional<Term> graph_of(int i) {
  if (i % 2) return Term::iri(EX + "g" + std::to_string(i % 5));
  return std::nullopt;
}

// The four quads that update i adds.
std::vector<rdf::Quad> added_by(int i) {
  std::vector<rdf::Quad> quads;
  for (int j = 0; j < 4; ++j) {
    quads.push_back({Term::iri(EX + "s" + std::to_string(i)),
                     Term::iri(EX + "p" + std::to_string(i % 3)),
                     Term::literal("object " + std::to_string(i) + "-" + std::to_string(j)),
                     graph_of(i)});
  }
  return quads;
}

// The quad of update i - 1 that update i removes.
std::optional<rdf::Quad> removed_by(int i) {
  if (i == 1) return std::nullopt;
  return added_by(i - 1).front();
}

std::set<rdf::Quad> expected_after(int k) {
  std::set<rdf::Quad> quads;
  for (int i = 1; i <= k; ++i) {
    for (rdf::Quad& q : added_by(i)) quads.insert(std::move(q));
    if (auto r = removed_by(i)) quads.erase(*r);
  }
  return quads;
}

// The writer: run in a child process started by the test below, never on its own.
TEST(RocksCrashWriter, CommitsUntilKilled) {
  auto environment = writer_environment(COMMITS);
  if (!environment) GTEST_SKIP() << "started only by RocksCrash";
  auto storage = RocksStorage::open(environment->path);
  ASSERT_TRUE(storage.has_value());
  for (int i = 1;; ++i) {
    ASSERT_TRUE((*storage)->begin_scope().has_value());
    for (const rdf::Quad& q : added_by(i)) ASSERT_TRUE(insert_quad(**storage, q).has_value());
    if (auto r = removed_by(i)) {
      auto encoded = lookup_quad(**storage, *r);
      ASSERT_TRUE(encoded.has_value() && encoded->has_value());
      ASSERT_EQ((*storage)->remove(**encoded), StorageResult<bool>(true));
    }
    ASSERT_TRUE((*storage)->commit_scope().has_value());
    ASSERT_NO_FATAL_FAILURE(acknowledge(*environment, i));
  }
}

// Quad j of load batch i: a new subject and literal, every third in one of two named graphs.
rdf::Quad batch_quad(int i, int j) {
  return {Term::iri(EX + "s" + std::to_string(i) + "-" + std::to_string(j % 20)),
          Term::iri(EX + "p" + std::to_string(j % 3)),
          Term::literal("object " + std::to_string(i) + "-" + std::to_string(j)),
          j % 3 ? std::nullopt : std::optional(Term::iri(EX + "g" + std::to_string(j % 2)))};
}

// Load batch i: its 200 new quads, and the first quad of batch i - 1 again, which is stored
// already. Built directly, not from batch i - 1, so that writing and checking k batches costs
// k batches' work (a sanitized build takes minutes on quadratic work).
std::vector<rdf::Quad> load_batch(int i) {
  std::vector<rdf::Quad> quads;
  for (int j = 0; j < 200; ++j) quads.push_back(batch_quad(i, j));
  if (i > 1) quads.push_back(batch_quad(i - 1, 0));
  return quads;
}

// The writer of load batches: run in a child process started by the test below.
TEST(RocksCrashWriter, LoadsBatchesUntilKilled) {
  auto environment = writer_environment(LOAD_BATCHES);
  if (!environment) GTEST_SKIP() << "started only by RocksCrash";
  auto storage = RocksStorage::open(environment->path);
  ASSERT_TRUE(storage.has_value());
  for (int i = 1;; ++i) {
    ASSERT_EQ((*storage)->insert_batch(load_batch(i)),
              StorageResult<std::optional<std::uint64_t>>(200));
    ASSERT_NO_FATAL_FAILURE(acknowledge(*environment, i));
  }
}

// Starts `writer`, kills it after 1 to 150 acknowledged writes and a pause of up to 5 ms,
// and returns the last write it acknowledged.
int run_and_kill_at_random(const CrashWriter& writer, const std::filesystem::path& path,
                           std::mt19937_64& random) {
  int wait_for = 1 + static_cast<int>(random() % 150);
  return run_writer_and_kill(writer, path, wait_for, std::chrono::microseconds(random() % 5000));
}

// Every stored quad, decoded, and the quads of each predicate counted again.
struct Stored {
  std::uint64_t count = 0;
  std::set<rdf::Quad> quads;
  absl::flat_hash_map<TermId, std::uint64_t, core::TermIdHash> per_predicate;
};

void read_stored(Storage& s, Stored& out) {
  auto encoded = collect_quads(
      s.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, GraphSelector::any()));
  ASSERT_TRUE(encoded.has_value());
  out.count = encoded->size();
  for (const EncodedQuad& q : *encoded) {
    auto decoded = decode_quad(s, q);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().debug();
    out.quads.insert(*decoded);
    ++out.per_predicate[q.predicate];
  }
}

// Every allocated payload names a term, and the next one is free.
void expect_terms_dense(Storage& s) {
  for (TermKind kind : {TermKind::Iri, TermKind::Literal}) {
    std::uint64_t terms = 0;
    ASSERT_TRUE(s.for_each_term(kind, 0, s.kind_count(kind) + 1, [&](TermId, const Term&) {
                   ++terms;
                   return StorageResult<void>();
                 }).has_value());
    EXPECT_EQ(terms, s.kind_count(kind)) << core::term_kind_name(kind);
  }
}

TEST(RocksCrash, AKilledWriterLeavesExactlyAPrefixOfItsCommits) {
  std::mt19937_64 random(std::random_device{}());
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    int acknowledged = run_and_kill_at_random(COMMITS, dir.path(), random);
    ASSERT_GT(acknowledged, 0);
    auto storage = RocksStorage::open(dir.path());
    ASSERT_TRUE(storage.has_value()) << storage.error().debug();
    Storage& s = **storage;

    Stored stored;
    ASSERT_NO_FATAL_FAILURE(read_stored(s, stored));
    // The updates are applied whole and in order: the store holds exactly the first k.
    int k = 0;
    while (s.lookup(Term::iri(EX + "s" + std::to_string(k + 1))).value_or(std::nullopt)) ++k;
    EXPECT_GE(k, acknowledged);
    EXPECT_LE(k, acknowledged + 1);
    EXPECT_EQ(stored.quads, expected_after(k)) << "k = " << k;

    // The counters agree with a recount.
    EXPECT_EQ(s.len(), stored.count);
    std::vector<std::pair<TermId, std::uint64_t>> counts(stored.per_predicate.begin(), stored.per_predicate.end());
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    EXPECT_EQ(s.predicate_counts(), counts);
    EXPECT_EQ(s.generation(), static_cast<std::uint64_t>(4 * k + (k > 0 ? k - 1 : 0)));
    ASSERT_NO_FATAL_FAILURE(expect_terms_dense(s));
    EXPECT_EQ(s.kind_count(TermKind::Literal), static_cast<std::uint64_t>(4 * k));
  }
}

TEST(RocksCrash, AKilledPlainLoadLeavesExactlyAPrefixOfItsBatches) {
  std::mt19937_64 random(std::random_device{}());
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    int acknowledged = run_and_kill_at_random(LOAD_BATCHES, dir.path(), random);
    ASSERT_GT(acknowledged, 0);
    auto storage = RocksStorage::open(dir.path());
    ASSERT_TRUE(storage.has_value()) << storage.error().debug();
    Storage& s = **storage;

    Stored stored;
    ASSERT_NO_FATAL_FAILURE(read_stored(s, stored));
    // Whole batches, in order: the first k and nothing of the next.
    int k = 0;
    while (s.lookup(Term::literal("object " + std::to_string(k + 1) + "-0"))
               .value_or(std::nullopt)) {
      ++k;
    }
    EXPECT_GE(k, acknowledged);
    EXPECT_LE(k, acknowledged + 1);
    std::set<rdf::Quad> expected;
    for (int i = 1; i <= k; ++i) {
      for (rdf::Quad& q : load_batch(i)) expected.insert(std::move(q));
    }
    EXPECT_EQ(stored.quads, expected) << "k = " << k;

    EXPECT_EQ(s.len(), stored.count);
    EXPECT_EQ(s.generation(), stored.count);
    for (const auto& [predicate, count] : stored.per_predicate) {
      EXPECT_EQ(s.predicate_count(predicate), count);
    }
    EXPECT_EQ(s.predicate_counts().size(), stored.per_predicate.size());
    ASSERT_NO_FATAL_FAILURE(expect_terms_dense(s));
    EXPECT_EQ(s.kind_count(TermKind::Literal), static_cast<std::uint64_t>(200 * k));
    auto graphs = s.named_graphs();
    ASSERT_TRUE(graphs.has_value());
    EXPECT_EQ(graphs->size(), k > 0 ? 2u : 0u);
  }
}

}  // namespace
}  // namespace quarn::store
