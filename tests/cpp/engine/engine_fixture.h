#pragma once
// Shared helpers of the engine tests: stores filled from TriG text, and queries answered as
// sorted lists of row strings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/policy/access_context.h"
#include "engine/policy/policy.h"
#include "engine/view/query_view.h"
#include "store/storage.h"

namespace quarn::engine::testing {

inline constexpr const char* EX = "http://ex.org/";
inline constexpr const char* PREFIXES =
    "PREFIX : <http://ex.org/> PREFIX rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> ";

// "http://ex.org/" + local name.
std::string ex(std::string_view local);

// A memory store holding the quads of a TriG document (prefix ":" is http://ex.org/).
std::unique_ptr<store::Storage> load_trig(std::string_view trig);

// The answer of a query through a view under `policy` for `principal`: one string per
// solution row ("?x=<...> ?y=..."), or per triple, or "true"/"false", sorted; or "error: "
// and the message when the query or the pulling fails. PREFIXES is put before the text.
std::vector<std::string> answer(const store::Storage& storage, const std::string& query,
                                const Policy& policy = {}, const Principal& principal = {});

// A policy of these rules and labels; flags DEFAULT_DENY and FAIL_CLOSED.
inline constexpr unsigned DEFAULT_DENY = 1;
inline constexpr unsigned FAIL_CLOSED = 2;
Policy make_policy(std::vector<PolicyRule> rules, std::vector<GraphLabel> labels = {},
                   unsigned flags = 0);

// True for the answer of a query refused by a fail-closed policy (the refusal's text may
// follow the text of the error that carries it).
bool is_refusal(const std::vector<std::string>& answer);

// Rule builders over http://ex.org/ names.
PolicyRule graph_rule(std::string_view graph, Effect effect, Condition who = Condition::everyone());
PolicyRule predicate_rule(std::string_view predicate, Effect effect,
                          Condition who = Condition::everyone());

}  // namespace quarn::engine::testing
