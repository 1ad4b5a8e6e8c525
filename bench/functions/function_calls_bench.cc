// Extension function calls against SPARQL's built-ins: FILTER and BIND over ROWS rows (default
// 1,000,000) of a memory store, each extension query timed next to a built-in query that does
// the same or similar work on the same rows. Runs alternate between the two; the medians of
// CPU time of the calling thread are reported, as rows per CPU second.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace {

using namespace quarn;

// run() puts these in front of every query, so the time to parse them is part of both sides of a
// comparison.
constexpr const char* PREFIXES =
    "PREFIX : <http://bench.example.org/> "
    "PREFIX fn: <http://www.w3.org/2005/xpath-functions#> "
    "PREFIX afn: <http://jena.apache.org/ARQ/function#> "
    "PREFIX spif: <http://spinrdf.org/spif#> ";

// ROWS subjects, each with a name and a decimal price.
std::unique_ptr<store::Storage> build(std::size_t rows) {
  auto storage = store::MemoryStorage::create();
  const std::string ex = "http://bench.example.org/";
  rdf::Term name = rdf::Term::iri(ex + "name"), price = rdf::Term::iri(ex + "price");
  for (std::size_t i = 0; i < rows; ++i) {
    rdf::Term s = rdf::Term::iri(ex + "item/" + std::to_string(i));
    // Padding to three digits guarantees a digit before the point when the last two are split off:
    // 7 becomes 007 and then 0.07, 12345 becomes 123.45. Prices repeat after 100,000 rows and stay
    // between 0.00 and 999.99.
    std::string cents = std::to_string(i % 100000);
    while (cents.size() < 3) cents.insert(0, "0");
    // The ß in the name must come out of upper-casing as SS for the filters on ITEM STRASSE 1 to
    // match any row.
    if (!store::insert_quad(*storage, {s, name, rdf::Term::literal("Item Straße " + std::to_string(i)), {}}) ||
        !store::insert_quad(*storage, {s, price, rdf::Term::typed_literal(cents.substr(0, cents.size() - 2) + "." + cents.substr(cents.size() - 2), "http://www.w3.org/2001/XMLSchema#decimal"), {}})) {
      std::fprintf(stderr, "insert failed\n");
      std::exit(1);
    }
  }
  return storage;
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds of one query, and its single COUNT value (or the error).
std::pair<double, std::string> run(const store::Storage& storage, const std::string& query) {
  // The clock starts before the access context is prepared and is read again after the last row,
  // so preparation, parsing and draining the rows are all included.
  double start = cpu_seconds();
  auto context = engine::AccessContext::prepare(storage, engine::Principal{}, engine::Policy{});
  engine::QueryView view(storage, context->compiled);
  auto outcome = engine::execute_query(view, std::string(PREFIXES) + query, std::nullopt);
  if (!outcome) return {0, "error: " + outcome.error().to_string()};
  auto& s = std::get<engine::QueryOutcome::Solutions>(outcome->value);
  std::string value;
  // Three layers are unwrapped here: an empty item ends the rows, an item may hold an error
  // instead of a row, and the first column may be unbound. A COUNT without grouping gives one row,
  // so value ends up as that count.
  while (auto item = s.rows->next()) {
    if (!*item) return {0, "error: " + item->error().message};
    value = (**item)[0] ? (**item)[0]->value() : "unbound";
  }
  return {cpu_seconds() - start, value};
}

// Takes a copy, so sorting leaves the caller's order alone. An even number of values gives the
// upper middle one: 1, 2, 3, 4 yields 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Pair {
  const char* name;
  std::string extension, builtin;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  // atoi gives 0 for text that is not a number; the lower bound of 1 keeps median() from getting
  // an empty vector.
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  auto storage = build(rows);
  std::printf("%zu rows, %d runs each, median CPU time of the calling thread\n", rows, runs);
  // COUNT(?r) skips rows where the expression failed and left ?r unbound, so errors in a function
  // show up as a lower count.
  auto bind = [](const char* e) {
    return std::string("SELECT (COUNT(?r) AS ?c) WHERE { ?s :name ?n ; :price ?p BIND(") + e + " AS ?r) }";
  };
  auto filter = [](const char* e) {
    return std::string("SELECT (COUNT(*) AS ?c) WHERE { ?s :name ?n ; :price ?p FILTER(") + e + ") }";
  };
  const Pair pairs[] = {
      {"BIND upper-case", bind("fn:upper-case(?n)"), bind("UCASE(?n)")},
      {"BIND localname", bind("afn:localname(?s)"), bind("STRAFTER(STR(?s), \"item/\")")},
      {"BIND buildString", bind("spif:buildString(\"{?1}: {?2}\", ?n, ?p)"),
       bind("CONCAT(?n, \": \", STR(?p))")},
      {"BIND round", bind("fn:round(?p)"), bind("ROUND(?p)")},
      {"FILTER upper-case", filter("fn:starts-with(fn:upper-case(?n), \"ITEM STRASSE 1\")"),
       filter("STRSTARTS(UCASE(?n), \"ITEM STRASSE 1\")")},
      {"FILTER round", filter("fn:round(?p) > 500"), filter("ROUND(?p) > 500")},
  };
  std::printf("%-18s %14s %14s %7s  %s\n", "", "extension r/s", "built-in r/s", "ratio", "count (ext / built-in)");
  for (const Pair& p : pairs) {
    // The results of these first runs are dropped, so one-time costs do not weigh on the measured
    // ones.
    run(*storage, p.extension);  // warm-up
    run(*storage, p.builtin);
    std::vector<double> a, b;
    std::string ca, cb;
    // Alternating the two queries spreads a drift in the machine's speed over both sides.
    for (int i = 0; i < runs; ++i) {
      auto x = run(*storage, p.extension);
      auto y = run(*storage, p.builtin);
      a.push_back(x.first);
      b.push_back(y.first);
      ca = x.second;
      cb = y.second;
    }
    // A ratio above 1 means the extension is faster. For 1,000,000 rows, medians of 0.5 s and 0.4
    // s give 2,000,000 and 2,500,000 rows/s, a ratio of 0.80.
    double ra = static_cast<double>(rows) / median(a), rb = static_cast<double>(rows) / median(b);
    std::printf("%-18s %14.0f %14.0f %7.2f  %s / %s\n", p.name, ra, rb, ra / rb, ca.c_str(), cb.c_str());
  }
  return 0;
}
