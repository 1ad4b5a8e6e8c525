// Whole-path figures of the persistent store: insert N generated quads one by one (interning
// their terms, as Store.add and a non-bulk load do) and in scoped updates, then point lookups,
// short and long scans, object ranges, scans inside large scopes, and disk bytes per quad
// after a flush.
//
// Usage: rocks_bench [quads (default 1000000)] [directory (default: a new temporary one)]
// Data: named-graph quads (one in five in the default graph), 5 quads per subject, 50
// predicates, 10 graphs, half of the objects literals, a third of those inline integers.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

const std::string EX = "http://bench.example.org/";
const std::string XSD_INTEGER = "http://www.w3.org/2001/XMLSchema#integer";

rdf::Quad make_quad(std::uint64_t i) {
  std::uint64_t subject = i / 5;
  rdf::Term object = i % 2 == 0 ? rdf::Term::iri(EX + "node/" + std::to_string((i * 7919) % 200'000))
                     : i % 3 == 0 ? rdf::Term::typed_literal(std::to_string(i % 100'000), XSD_INTEGER)
                                  : rdf::Term::literal("literal value " + std::to_string(i % 300'000));
  std::optional<rdf::Term> graph;
  if (i % 5 != 0) graph = rdf::Term::iri(EX + "graph/" + std::to_string(subject % 10));
  return {rdf::Term::iri(EX + "subject/" + std::to_string(subject)),
          rdf::Term::iri(EX + "predicate/" + std::to_string((i * 31) % 50)), std::move(object),
          std::move(graph)};
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what, const store::StorageError& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.to_string().c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t n = argc > 1 ? std::stoull(argv[1]) : 1'000'000;
  std::filesystem::path dir;
  if (argc > 2) {
    dir = argv[2];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "rocks-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }
  auto opened = store::RocksStorage::open(dir / "store");
  if (!opened) fail("open", opened.error());
  store::RocksStorage& storage = **opened;

  // One by one, as Store.add does: intern, then insert; every change is its own batch.
  std::uint64_t single = n * 9 / 10;
  auto start = Clock::now();
  std::vector<store::EncodedQuad> sample;
  for (std::uint64_t i = 0; i < single; ++i) {
    auto encoded = store::encode_quad(storage, make_quad(i));
    if (!encoded) fail("intern", encoded.error());
    auto inserted = storage.insert(*encoded);
    if (!inserted) fail("insert", inserted.error());
    if (i % 997 == 0) sample.push_back(*encoded);
  }
  double t = seconds_since(start);
  std::printf("insert one by one: %llu quads in %.1f s = %.0f quads/s\n",
              static_cast<unsigned long long>(single), t, single / t);

  // The rest in scoped updates of 10,000 quads each.
  start = Clock::now();
  double commit_seconds = 0;
  for (std::uint64_t i = single; i < n;) {
    if (auto begun = storage.begin_scope(); !begun) fail("begin_scope", begun.error());
    for (std::uint64_t end = std::min(n, i + 10'000); i < end; ++i) {
      auto encoded = store::encode_quad(storage, make_quad(i));
      if (!encoded) fail("intern", encoded.error());
      if (auto inserted = storage.insert(*encoded); !inserted) fail("insert", inserted.error());
    }
    auto commit_start = Clock::now();
    if (auto committed = storage.commit_scope(); !committed) fail("commit", committed.error());
    commit_seconds += seconds_since(commit_start);
  }
  t = seconds_since(start);
  std::printf("insert in scopes of 10000: %llu quads in %.1f s = %.0f quads/s (commits %.2f s)\n",
              static_cast<unsigned long long>(n - single), t, (n - single) / t, commit_seconds);
  std::printf("stored quads: %llu, terms: %llu\n", static_cast<unsigned long long>(storage.len()),
              static_cast<unsigned long long>(storage.term_count()));

  if (auto flushed = storage.flush(); !flushed) fail("flush", flushed.error());
  std::uint64_t bytes = storage.disk_usage().value_or(0);
  std::printf("disk after flush: %llu bytes = %.1f bytes/quad\n",
              static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / storage.len());

  // Point lookups over the sampled quads and their terms.
  constexpr int ROUNDS = 20;
  std::uint64_t found = 0;
  start = Clock::now();
  for (int r = 0; r < ROUNDS; ++r)
    for (const auto& q : sample) found += storage.contains(q).value_or(false);
  t = seconds_since(start);
  std::printf("contains: %.0f/s (%llu found)\n", ROUNDS * sample.size() / t,
              static_cast<unsigned long long>(found));
  std::vector<rdf::Term> terms;
  start = Clock::now();
  for (int r = 0; r < ROUNDS; ++r)
    for (const auto& q : sample) {
      auto term = storage.decode(q.subject);
      if (!term || !*term) std::exit(2);
      if (r == 0) terms.push_back(**term);
    }
  t = seconds_since(start);
  std::printf("decode: %.0f/s\n", ROUNDS * sample.size() / t);
  start = Clock::now();
  for (int r = 0; r < ROUNDS; ++r)
    for (const auto& term : terms) found += storage.lookup(term).value_or(std::nullopt).has_value();
  t = seconds_since(start);
  std::printf("lookup: %.0f/s\n", ROUNDS * terms.size() / t);

  // Scans: by subject (5 rows each), by predicate and object, and a whole family.
  auto scan_rate = [&](const char* name, auto make_iter) {
    std::uint64_t scans = 0, rows = 0;
    auto begin = Clock::now();
    for (int r = 0; r < ROUNDS; ++r)
      for (const auto& q : sample) {
        auto iter = make_iter(q);
        while (auto item = iter->next()) rows += item->has_value();
        ++scans;
      }
    double s = seconds_since(begin);
    std::printf("%s: %.0f scans/s, %.0f rows/s\n", name, scans / s, rows / s);
  };
  scan_rate("scan s?? any graph", [&](const store::EncodedQuad& q) {
    return storage.quads_for_pattern(q.subject, std::nullopt, std::nullopt,
                                     store::GraphSelector::any());
  });
  scan_rate("scan ?po all named", [&](const store::EncodedQuad& q) {
    return storage.quads_for_pattern(std::nullopt, q.predicate, q.object,
                                     store::GraphSelector::all_named());
  });
  start = Clock::now();
  std::uint64_t rows = 0;
  {
    auto all = storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                         store::GraphSelector::any());
    while (auto item = all->next()) rows += item->has_value();
  }
  t = seconds_since(start);
  std::printf("full scan: %llu rows in %.2f s = %.0f rows/s\n",
              static_cast<unsigned long long>(rows), t, rows / t);
  auto lo = storage.lookup(rdf::Term::typed_literal("1000", XSD_INTEGER)).value_or(std::nullopt);
  auto hi = storage.lookup(rdf::Term::typed_literal("60000", XSD_INTEGER)).value_or(std::nullopt);
  if (lo && hi) {
    start = Clock::now();
    rows = 0;
    {
      auto range = storage.quads_in_object_range(std::nullopt, std::nullopt, *lo, *hi,
                                                 store::GraphSelector::any());
      while (auto item = range->next()) rows += item->has_value();
    }
    t = seconds_since(start);
    std::printf("object range: %llu rows in %.2f s = %.0f rows/s\n",
                static_cast<unsigned long long>(rows), t, rows / t);
  }
  // Short scans inside a scope that holds R quads of its own: the scope's quads are read
  // through a sorted index, so the rate should not fall with R.
  for (std::uint64_t records : {1'000ull, 10'000ull, 100'000ull}) {
    if (auto begun = storage.begin_scope(); !begun) fail("begin_scope", begun.error());
    for (std::uint64_t i = 0; i < records; ++i) {
      // Subjects that no sampled scan asks for: the scans' answers stay the same.
      store::EncodedQuad q = sample[i % sample.size()];
      q.subject = core::TermId::make(core::TermKind::BlankNode, (1ull << 40) + i);
      if (auto inserted = storage.insert(q); !inserted) fail("insert", inserted.error());
    }
    // The first read settles the scope's index of its inserts (a cost of the inserts).
    storage.quads_for_pattern(sample[0].subject, std::nullopt, std::nullopt,
                              store::GraphSelector::any())->next();
    std::string name = "scan s?? inside a scope of " + std::to_string(records) + " quads";
    scan_rate(name.c_str(), [&](const store::EncodedQuad& q) {
      return storage.quads_for_pattern(q.subject, std::nullopt, std::nullopt,
                                       store::GraphSelector::any());
    });
    storage.abort_scope();
  }
  opened->reset();
  if (argc <= 2) std::filesystem::remove_all(dir);
  return 0;
}
