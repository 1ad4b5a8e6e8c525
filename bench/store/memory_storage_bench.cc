// Interns and inserts N generated quads (default 10 million) into a MemoryStorage, then scans
// by every pattern under each graph selector. Reports quads per second for the load and the
// scans, and the resident memory per quad that the store holds, dictionary included.
//
// The data: entities with eight quads each (subjects arrive in blocks, as in most dumps), 40
// predicates plus rdf:type, objects that are links to other entities, plain and
// language-tagged strings, decimals (dictionary literals) and inline integers, booleans and
// dateTimes; one quad in five sits in one of 100 named graphs. Generation is a pure function
// of the quad number, so every run loads the same data.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/vocab.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string entity(std::uint64_t n) {
  return "http://example.org/data/entity/" + std::to_string(n);
}

std::string number(std::uint64_t n) { return std::to_string(n); }

rdf::Term typed(std::string lexical, std::string_view local) {
  return rdf::Term::typed_literal(std::move(lexical),
                                  std::string(rdf::ns::XSD) + std::string(local));
}

rdf::Term date_time(std::uint64_t h) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<unsigned>(1990 + (h >> 16) % 30),
                static_cast<unsigned>(1 + (h >> 24) % 12),
                static_cast<unsigned>(1 + (h >> 28) % 28),
                static_cast<unsigned>((h >> 33) % 24), static_cast<unsigned>((h >> 38) % 60),
                static_cast<unsigned>((h >> 44) % 60));
  return typed(text, "dateTime");
}

// Quad number i: eight quads per entity, the first of them its rdf:type.
rdf::Quad generate(std::uint64_t i, std::uint64_t entities) {
  const std::uint64_t subject = i / 8, slot = i % 8, h = mix(i);
  rdf::Quad q;
  q.subject = rdf::Term::iri(entity(subject));
  if (slot == 0) {
    q.predicate = rdf::Term::iri(std::string(rdf::ns::RDF_TYPE));
    q.object = rdf::Term::iri("http://example.org/vocab/Class" + number(h % 50));
  } else {
    q.predicate = rdf::Term::iri("http://example.org/vocab/p" + number((slot * 5 + h) % 40));
    switch ((h >> 8) % 10) {
      case 0:
      case 1:
      case 2: q.object = rdf::Term::iri(entity((h >> 16) % entities)); break;
      case 3:
        q.object = rdf::Term::literal("label of entity " + number(subject) + " #" + number(slot));
        break;
      case 4: q.object = rdf::Term::lang_literal("description " + number(h >> 40), "en"); break;
      case 5:
        q.object = typed(number((h >> 16) % 100000) + "." + number(h % 100), "decimal");
        break;
      case 6:
      case 7:
        q.object = typed(std::to_string(static_cast<std::int64_t>((h >> 16) % 2000000) - 1000000),
                         "integer");
        break;
      case 8: q.object = typed((h >> 20) % 2 ? "true" : "false", "boolean"); break;
      default: q.object = date_time(h);
    }
  }
  if ((h >> 56) % 5 == 0)
    q.graph_name = rdf::Term::iri("http://example.org/graph/" + number(h % 100));
  return q;
}

// Resident set size in bytes, after returning freed heap memory to the system.
std::uint64_t resident_bytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The peak resident set size of the process so far, in bytes.
std::uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this thread: on a shared machine the wall clock also counts other processes.
double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct ScanFigures {
  std::uint64_t scans = 0, quads = 0;
  double seconds = 0;
};

template <class Scan>
ScanFigures time_scans(const std::vector<store::EncodedQuad>& samples, Scan scan) {
  ScanFigures f;
  auto start = Clock::now();
  for (const store::EncodedQuad& q : samples) {
    store::QuadIter iter = scan(q);
    while (auto item = iter->next()) {
      if (!*item) std::abort();
      ++f.quads;
    }
    ++f.scans;
  }
  f.seconds = seconds_since(start);
  return f;
}

void report(const char* name, const char* graphs, const ScanFigures& f) {
  std::printf("  %-10s %-13s %9llu scans %12llu quads %8.3f s %14.0f quads/s %12.0f scans/s\n",
              name, graphs, static_cast<unsigned long long>(f.scans),
              static_cast<unsigned long long>(f.quads), f.seconds, f.quads / f.seconds,
              f.scans / f.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const std::uint64_t entities = total / 8 + 1;
  const std::uint64_t batch_size = 8192;  // the loader hands quads over in batches of 8192

  const std::uint64_t rss_before = resident_bytes();
  auto storage = store::MemoryStorage::create();
  std::vector<store::EncodedQuad> samples;  // one stored quad in every 1000, for bound scans
  double load_seconds = 0, load_cpu_seconds = 0;
  {
    std::vector<rdf::Quad> batch;
    for (std::uint64_t first = 0; first < total; first += batch_size) {
      batch.clear();
      for (std::uint64_t i = first; i < std::min(total, first + batch_size); ++i)
        batch.push_back(generate(i, entities));
      auto start = Clock::now();
      double cpu_start = thread_cpu_seconds();
      for (std::uint64_t k = 0; k < batch.size(); ++k) {
        auto encoded = store::encode_quad(*storage, batch[k]);
        if (!encoded || !storage->insert(*encoded)) std::abort();
        if (mix(~(first + k)) % 1000 == 0 && samples.size() < 20000) samples.push_back(*encoded);
      }
      load_seconds += seconds_since(start);
      load_cpu_seconds += thread_cpu_seconds() - cpu_start;
    }
  }
  {
    // The first read applies the index inserts still queued: part of the load's cost.
    auto start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    storage->quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                               store::GraphSelector::default_graph());
    load_seconds += seconds_since(start);
    load_cpu_seconds += thread_cpu_seconds() - cpu_start;
  }
  samples.shrink_to_fit();
  const std::uint64_t rss_after = resident_bytes();
  const double per_quad =
      static_cast<double>(rss_after - rss_before) / static_cast<double>(storage->len());

  std::printf("memory storage: %llu quads generated, %llu stored, %llu dictionary terms\n",
              static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(storage->len()),
              static_cast<unsigned long long>(storage->term_count()));
  std::printf("load (intern, insert, first read): %.2f s wall, %.0f quads/s; %.2f s cpu, %.0f "
              "quads per cpu second\n",
              load_seconds, total / load_seconds, load_cpu_seconds, total / load_cpu_seconds);
  std::printf("memory: %.1f MiB resident for the store, %.1f bytes per quad (process peak "
              "%.1f MiB, the generator's batches and the index queues included)\n",
              (rss_after - rss_before) / 1048576.0, per_quad, peak_resident_bytes() / 1048576.0);

  using Opt = std::optional<core::TermId>;
  struct Pattern {
    const char* name;
    bool s, p, o;
  };
  const Pattern patterns[] = {{"(none)", false, false, false}, {"s", true, false, false},
                              {"p", false, true, false},       {"o", false, false, true},
                              {"s p", true, true, false},      {"p o", false, true, true},
                              {"s o", true, false, true},      {"s p o", true, true, true}};
  std::printf("scans by pattern (bound values from %zu sampled stored quads):\n", samples.size());
  for (const Pattern& pattern : patterns) {
    // A pattern without a bound position reads the whole selection once; predicate-only
    // scans read large ranges, so fewer of them are run.
    std::size_t runs = !pattern.s && !pattern.o ? (pattern.p ? 40 : 1) : samples.size();
    std::vector<store::EncodedQuad> used(samples.begin(), samples.begin() + runs);
    for (auto [label, selector] : {std::pair{"DefaultGraph", 0}, std::pair{"AllNamed", 1},
                                   std::pair{"Named", 2}, std::pair{"Any", 3}}) {
      auto figures = time_scans(used, [&](const store::EncodedQuad& q) {
        store::GraphSelector graphs =
            selector == 0   ? store::GraphSelector::default_graph()
            : selector == 1 ? store::GraphSelector::all_named()
            : selector == 2 ? store::GraphSelector::named(q.graph_name.value_or(core::TermId()))
                            : store::GraphSelector::any();
        return storage->quads_for_pattern(pattern.s ? Opt(q.subject) : std::nullopt,
                                          pattern.p ? Opt(q.predicate) : std::nullopt,
                                          pattern.o ? Opt(q.object) : std::nullopt, graphs);
      });
      report(pattern.name, label, figures);
    }
  }
  std::printf("object ranges (integers within +-1000 of a sampled object, predicate bound):\n");
  std::vector<store::EncodedQuad> integers;
  for (const store::EncodedQuad& q : samples)
    if (q.object.kind() == core::TermKind::Integer) integers.push_back(q);
  auto figures = time_scans(integers, [&](const store::EncodedQuad& q) {
    core::TermId lo(q.object.raw() - 1000), hi(q.object.raw() + 1000);
    return storage->quads_in_object_range(std::nullopt, q.predicate, lo, hi,
                                          store::GraphSelector::any());
  });
  report("range", "Any", figures);
  return 0;
}
