/*
 * Builds in-memory stores from TriG text and turns query outcomes into plain strings that tests
 * can compare. answer() compiles the policy for a principal against the store, opens a view with
 * it, runs the query there and flattens the boolean, triples or rows. A failure while preparing,
 * executing or pulling becomes a single "error: " string, which is the form is_refusal() looks
 * for. make_policy() and the rule builders produce the policies handed to answer().
 */
#include "engine_fixture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/query/execute_query.h"
#include "io/rdf_reader.h"
#include "rdf/ntriples.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::engine::testing {

std::string ex(std::string_view local) { return std::string(EX) + std::string(local); }

std::unique_ptr<store::Storage> load_trig(std::string_view trig) {
  auto storage = store::MemoryStorage::create();
  std::string text = "@prefix : <http://ex.org/> . @prefix rdf: "
                     "<http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n" + std::string(trig);
  io::RdfReader reader(io::RdfFormat::TriG, std::nullopt, false, io::memory_input(std::move(text)));
  while (true) {
    auto quad = reader.next_quad();
    // next_quad() reports in two layers: a failed outer value is a read error, an empty inner one
    // is the end of the input. A read error is recorded as a non-fatal test failure, so the caller
    // still gets a store with the quads read before it.
    if (!quad) {
      ADD_FAILURE() << quad.error().to_string();
      break;
    }
    if (!*quad) break;
    auto inserted = store::insert_quad(*storage, **quad);
    EXPECT_TRUE(inserted.has_value());
    // Quads of the default graph carry no graph name and skip this step.
    if (inserted && (*quad)->graph_name) {
      EXPECT_TRUE(store::create_named_graph(*storage, (*quad)->graph_name).has_value());
    }
  }
  return storage;
}

namespace {

template <class Stream, class Format>
std::vector<std::string> drain(Stream& stream, Format format) {
  std::vector<std::string> out;
  while (auto item = stream.next()) {
    // An error after some rows drops those rows, so a partial result can't pass for a complete
    // one.
    if (!*item) return {"error: " + item->error().message};
    out.push_back(format(**item));
  }
  // Sorting frees expected lists from evaluation order; duplicates are kept.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> answer(const store::Storage& storage, const std::string& query,
                                const Policy& policy, const Principal& principal) {
  auto context = AccessContext::prepare(storage, principal, policy);
  if (!context) return {"error: " + context.error().to_string()};
  QueryView view(storage, context->compiled);
  auto outcome = execute_query(view, PREFIXES + query, std::nullopt);
  if (!outcome) return {"error: " + outcome.error().to_string()};
  if (auto* b = std::get_if<QueryOutcome::Boolean>(&outcome->value)) {
    return {b->value ? "true" : "false"};
  }
  if (auto* g = std::get_if<QueryOutcome::Graph>(&outcome->value)) {
    return drain(*g->triples, [](const rdf::Triple& t) { return rdf::to_ntriples(t); });
  }
  auto& s = std::get<QueryOutcome::Solutions>(outcome->value);
  return drain(*s.rows, [&](const sparql::Solution& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // An unbound variable is left out, so a row with nothing bound becomes an empty string but
      // still counts as a row.
      if (!row[i]) continue;
      if (!text.empty()) text += ' ';
      text += "?" + (*s.variables)[i] + "=" + rdf::to_ntriples(*row[i]);
    }
    return text;
  });
}

bool is_refusal(const std::vector<std::string>& answer) {
  constexpr std::string_view suffix = "access denied by policy";
  return answer.size() == 1 && answer[0].starts_with("error: ") && answer[0].ends_with(suffix);
}

Policy make_policy(std::vector<PolicyRule> rules, std::vector<GraphLabel> labels, unsigned flags) {
  Policy policy;
  policy.rules = std::move(rules);
  policy.graph_labels = std::move(labels);
  policy.default_deny = (flags & DEFAULT_DENY) != 0;
  policy.fail_closed = (flags & FAIL_CLOSED) != 0;
  return policy;
}

PolicyRule graph_rule(std::string_view graph, Effect effect, Condition who) {
  return PolicyRule{{RuleScope::Graph{ex(graph)}}, std::move(who), effect, READ};
}

PolicyRule predicate_rule(std::string_view predicate, Effect effect, Condition who) {
  return PolicyRule{{RuleScope::Predicate{ex(predicate)}}, std::move(who), effect, READ};
}

}  // namespace quarn::engine::testing
