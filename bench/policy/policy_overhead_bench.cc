// Policy overhead: each of the benchmark queries (bench/workload) answered through the query view with
// no policy and with a 10-rule policy, runs interleaved, medians compared. The policy's rules
// all resolve against the data and are decided on every scanned quad, but none of them hides
// a quad that a query reads, so both variants return the same rows and the difference is the
// cost of the decisions. Each run includes compiling the policy and building the view, as a
// request does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "io/rdf_reader.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr const char* V = "http://bsbm.example.org/vocab/";

// Builds a rule that governs reads of one predicate. Leaving out `who` makes it apply to everyone.
engine::PolicyRule predicate_rule(std::string iri, engine::Effect effect,
                                  engine::Condition who = engine::Condition::everyone()) {
  return {{engine::RuleScope::Predicate{std::move(iri)}}, std::move(who), effect, engine::READ};
}

// Six denials and four permissions, each tied to a single predicate; two of the denials also carry
// a role condition, so deciding them involves the principal as well as the quad.
engine::Policy ten_rules() {
  using engine::Condition;
  using engine::Effect;
  std::string v = V;
  engine::Policy p;
  // Inverts the role test: except("hr") holds for a principal without the role hr, so the denial
  // it guards spares those who have it.
  auto except = [](const char* role) { return Condition::negate(Condition::has_role(role)); };
  p.rules = {
      predicate_rule(v + "productPropertyTextual3", Effect::Deny),
      predicate_rule(v + "productPropertyNumeric5", Effect::Deny, except("hr")),
      predicate_rule(v + "rating4", Effect::Deny),
      predicate_rule("http://purl.org/dc/elements/1.1/date", Effect::Deny),
      predicate_rule("http://www.w3.org/2000/01/rdf-schema#label", Effect::Allow),
      predicate_rule("http://www.w3.org/1999/02/22-rdf-syntax-ns#type", Effect::Allow),
      predicate_rule(v + "price", Effect::Allow),
      predicate_rule(v + "productPropertyTextual2", Effect::Deny, except("catalog")),
      predicate_rule(v + "productFeature", Effect::Allow),
      predicate_rule(v + "rating3", Effect::Deny),
  };
  return p;
}

// Holds the whole file in memory as text, then parses and inserts it quad by quad. A syntax error
// or a refused insert ends the process, so no query is measured on partly loaded data.
std::unique_ptr<store::Storage> load(const std::string& path) {
  auto storage = store::MemoryStorage::create();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  io::RdfReader reader(io::RdfFormat::NTriples, std::nullopt, false, io::memory_input(text.str()));
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) {
      std::fprintf(stderr, "%s\n", quad.error().to_string().c_str());
      std::exit(1);
    }
    // The result has two layers: the outer one failed on a parse error, handled above, while an
    // empty inner one marks the end of the input.
    if (!*quad) break;
    if (!store::insert_quad(*storage, **quad)) std::exit(1);
  }
  return storage;
}

struct Run {
  // Wall-clock time, left at 0 when a row fails while the answer is being pulled.
  double seconds = 0;
  std::string rows;  // the row count, or the error
};

// Answers the query once and drains the result inside the timed section, so work done while rows
// are pulled counts too. Solutions and graphs are reduced to a row count, a boolean answer to true
// or false.
Run run(const store::Storage& storage, const std::string& query, const engine::Policy& policy) {
  auto start = Clock::now();
  auto context = engine::AccessContext::prepare(storage, engine::Principal{}, policy);
  engine::QueryView view(storage, context->compiled);
  auto outcome = engine::execute_query(view, query, std::nullopt);
  std::string rows;
  if (!outcome) {
    rows = "error: " + outcome.error().to_string();
  } else if (auto* s = std::get_if<engine::QueryOutcome::Solutions>(&outcome->value)) {
    std::size_t n = 0;
    while (auto item = s->rows->next()) {
      // An error partway discards the count so far, so a truncated answer can't pass for a
      // complete one.
      if (!*item) return {0, "error: " + item->error().message};
      ++n;
    }
    rows = std::to_string(n);
  } else if (auto* g = std::get_if<engine::QueryOutcome::Graph>(&outcome->value)) {
    std::size_t n = 0;
    while (auto item = g->triples->next()) {
      if (!*item) return {0, "error: " + item->error().message};
      ++n;
    }
    rows = std::to_string(n);
  } else {
    rows = std::get<engine::QueryOutcome::Boolean>(outcome->value).value ? "true" : "false";
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), rows};
}

// Takes its own copy, since sorting would reorder the caller's samples. Needs at least one value;
// with 7 runs it picks the fourth smallest, with 4 the upper of the two middle ones.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA.nt QUERY_DIR [RUNS]\n", argv[0]);
    return 2;
  }
  // A count that is zero, negative or not a number becomes 1, which keeps median() from receiving
  // an empty vector.
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  auto load_start = Clock::now();
  auto storage = load(argv[1]);
  std::printf("loaded %llu quads in %.1f s\n", static_cast<unsigned long long>(storage->len()),
              std::chrono::duration<double>(Clock::now() - load_start).count());

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
    if (entry.path().extension() == ".rq") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the table's rows in the same order
  // between runs.
  std::sort(files.begin(), files.end());
  engine::Policy none;
  engine::Policy policy = ten_rules();
  double log_sum = 0;
  int measured = 0;
  std::printf("%-8s %12s %12s %7s  %s\n", "query", "none ms", "10 rules ms", "ratio", "rows");
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string query = text.str();
    run(*storage, query, none);  // warm-up
    run(*storage, query, policy);
    std::vector<double> a, b;
    std::string rows_a, rows_b;
    // Alternating the variants spreads a slow drift of the machine over both instead of charging
    // it to one.
    for (int i = 0; i < runs; ++i) {
      Run x = run(*storage, query, none);
      Run y = run(*storage, query, policy);
      a.push_back(x.seconds);
      b.push_back(y.seconds);
      rows_a = x.rows;
      rows_b = y.rows;
    }
    std::string name = file.stem().string();
    // A query that fails without a policy has no baseline, so it gets dashes and stays out of the
    // mean.
    if (rows_a.starts_with("error")) {
      std::printf("%-8s %12s %12s %7s  %s\n", name.c_str(), "-", "-", "-", rows_a.c_str());
      continue;
    }
    double ma = median(a) * 1000, mb = median(b) * 1000;
    std::printf("%-8s %12.3f %12.3f %7.3f  %s%s\n", name.c_str(), ma, mb, mb / ma, rows_a.c_str(),
                rows_a == rows_b ? "" : (" (with policy: " + rows_b + ")").c_str());
    // Summing logarithms gives the geometric mean, in which opposite ratios cancel: 2 and 0.5
    // average to 1, not 1.25.
    log_sum += std::log(mb / ma);
    ++measured;
  }
  if (measured) std::printf("geometric mean ratio over %d queries: %.3f\n", measured, std::exp(log_sum / measured));
  return 0;
}
