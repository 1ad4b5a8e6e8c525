/*
 * Runs a SELECT query by two roads and turns each result into plain text, so that tests can check
 * that they agree. One road goes through execute_query; the other parses, rewrites and calls the
 * evaluator directly. Both build a view for the given policy and drain their rows while it is
 * alive, and a failure at any stage they check becomes the error text of the Answer. The
 * comparison returns an empty string for agreement and a description otherwise.
 */
#include "road_answers.h"

#include <algorithm>
#include <map>

#include "engine/extensions/extension_hooks.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"
#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "sparql/eval/evaluator.h"
#include "sparql/parser/parse.h"

namespace quarn::engine::testing {

namespace {

// Reads the stream to its end or first error. An error drops the rows gathered so far and keeps
// only message and variables, so two failing roads need not have failed at the same row. An
// unbound cell becomes an empty string, which no term's N-Triples text can be: even the empty
// literal has its quotes.
template <class Stream>
Answer drain(std::vector<std::string> variables, Stream& rows) {
  Answer out;
  out.variables = std::move(variables);
  while (auto item = rows.next()) {
    if (!*item) return Answer{item->error().message, out.variables, {}};
    std::vector<std::string> cells;
    for (const auto& cell : **item) cells.push_back(cell ? rdf::to_ntriples(*cell) : "");
    out.rows.push_back(std::move(cells));
  }
  return out;
}

// The context and the view live only for this call, so run must finish reading its rows before it
// returns and hand back an Answer made of strings, not a stream.
template <class Run>
Answer with_view(const store::Storage& storage, const Policy& policy, Run&& run) {
  auto context = AccessContext::prepare(storage, Principal{}, policy);
  if (!context) return Answer{context.error().to_string(), {}, {}};
  QueryView view(storage, context->compiled);
  return run(view);
}

}  // namespace

// Makes answers comparable without regard to row order while keeping duplicates. Unbound variables
// are left out, so a row with only ?s bound gives "?s=..." and a row with nothing bound still
// counts, as an empty line.
std::vector<std::string> Answer::sorted_lines() const {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].empty()) continue;
      if (!line.empty()) line += ' ';
      line += "?" + variables[i] + "=" + row[i];
    }
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Answer chosen_road(const store::Storage& storage, const std::string& query, const Policy& policy) {
  return with_view(storage, policy, [&](QueryView& view) {
    auto outcome = execute_query(view, PREFIXES + query, std::nullopt);
    if (!outcome) return Answer{outcome.error().to_string(), {}, {}};
    auto* s = std::get_if<QueryOutcome::Solutions>(&outcome->value);
    if (!s) return Answer{"not a SELECT", {}, {}};
    return drain(*s->variables, *s->rows);
  });
}

Answer general_road(const store::Storage& storage, const std::string& query, const Policy& policy) {
  return with_view(storage, policy, [&](QueryView& view) {
    auto parsed = sparql::parse_query(PREFIXES + query);
    if (!parsed) return Answer{"SPARQL syntax error: " + parsed.error().to_string(), {}, {}};
    sparql::Query rewritten = rewrite_topology(std::move(*parsed));
    auto results = sparql::evaluate_query(rewritten, view, new_evaluator());
    // Error texts are compared exactly by compare_answers, so this prefix and the syntax one above
    // have to match what the other road reports.
    if (!results) return Answer{"query evaluation failed: " + results.error().message, {}, {}};
    return drain(results->variables, *results->solutions);
  });
}

std::string compare_answers(const Answer& chosen, const Answer& general,
                            const std::vector<std::string>& ordered_by) {
  if (chosen.error || general.error) {
    // Equal messages count as agreement; an error on one side only does not.
    if (chosen.error == general.error) return "";
    return "errors differ: chosen " + chosen.error.value_or("(none)") + " / general " +
           general.error.value_or("(none)");
  }
  if (chosen.variables != general.variables) return "variables differ";
  if (chosen.sorted_lines() != general.sorted_lines() && ordered_by.empty()) {
    std::string text = "rows differ\n chosen:";
    for (const auto& l : chosen.sorted_lines()) text += "\n  " + l;
    text += "\n general:";
    for (const auto& l : general.sorted_lines()) text += "\n  " + l;
    return text;
  }
  if (ordered_by.empty()) return "";
  // Key tuples in answer order, then the rows grouped by equal keys.
  std::vector<std::size_t> positions;
  for (const std::string& name : ordered_by) {
    // SELECT * leaves out only variables that are never in scope: such a key is always
    // unbound and orders nothing.
    auto it = std::find(chosen.variables.begin(), chosen.variables.end(), name);
    if (it == chosen.variables.end()) continue;
    // Positions found in the chosen answer also hold for the general one, as the variable lists
    // were found equal above.
    positions.push_back(static_cast<std::size_t>(it - chosen.variables.begin()));
  }
  auto keys = [&](const Answer& a) {
    std::vector<std::string> out;
    for (const auto& row : a.rows) {
      std::string key;
      for (std::size_t p : positions) key += row[p] + "|";
      out.push_back(std::move(key));
    }
    return out;
  };
  std::vector<std::string> chosen_keys = keys(chosen);
  std::vector<std::string> general_keys = keys(general);
  // This compares the sequences position by position, so it also catches a different number of
  // rows.
  if (chosen_keys != general_keys) return "order keys differ";
  // The grouping below takes the first and last key, which needs at least one row.
  if (chosen_keys.empty()) return "";
  auto inner_groups = [&](const Answer& a, const std::vector<std::string>& k) {
    std::map<std::string, std::vector<std::vector<std::string>>> groups;
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
      // A LIMIT or OFFSET may cut through a run of equal keys, and which of the tied rows then
      // remain is open. With keys a, a, b, c, c only the row of b is compared; with a single key
      // value none is.
      if (k[i] == k.front() || k[i] == k.back()) continue;
      groups[k[i]].push_back(a.rows[i]);
    }
    // Rows with equal keys may come in either order, so each group is sorted before the
    // comparison.
    for (auto& [key, rows] : groups) std::sort(rows.begin(), rows.end());
    return groups;
  };
  if (inner_groups(chosen, chosen_keys) != inner_groups(general, general_keys)) {
    return "rows with equal order keys differ";
  }
  return "";
}

}  // namespace quarn::engine::testing
