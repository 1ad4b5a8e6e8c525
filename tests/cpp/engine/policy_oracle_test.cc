// A randomized oracle for the policy-filtered view: over random small datasets (named graphs,
// triple terms, reifiers) and random policies (graph and predicate rules, roles, clearance
// labels, default deny), every query of a corpus must answer through the view exactly as it
// answers over a store holding only the quads the principal may read. Which quads those are
// is worked out here directly from the Policy, independently of the compiled form. Under
// fail-closed, a query whose answer the policy changes must be refused.
#include <algorithm>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "util/random.h"

namespace quarn::engine {
namespace {

using testing::ex;

constexpr int NAMES = 4;  // s0..s3, p0..p3, g0..g2
constexpr int GRAPHS = 3;
constexpr const char* ROLES[] = {"r1", "r2"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  rdf::Term node() { return rdf::Term::iri(ex("s" + std::to_string(below(NAMES)))); }
  rdf::Term predicate() { return rdf::Term::iri(ex("p" + std::to_string(below(NAMES)))); }
  rdf::Term graph_name() { return rdf::Term::iri(ex("g" + std::to_string(below(GRAPHS)))); }
  rdf::Term triple_term(int depth) {
    rdf::Term object = depth > 0 && chance(30) ? triple_term(depth - 1) : value();
    return rdf::Term::triple(node(), predicate(), object);
  }
  rdf::Term value() {
    switch (below(3)) {
      case 0:
        return node();
      case 1:
        return rdf::Term::typed_literal(std::to_string(below(4)),
                                        "http://www.w3.org/2001/XMLSchema#integer");
      default:
        return rdf::Term::literal("v" + std::to_string(below(3)));
    }
  }

  std::vector<rdf::Quad> dataset() {
    std::vector<rdf::Quad> quads;
    int n = 3 + below(12);
    for (int i = 0; i < n; ++i) {
      std::optional<rdf::Term> g;
      if (chance(60)) g = graph_name();
      switch (below(6)) {
        case 0:  // a reifier
          quads.push_back({rdf::Term::blank_node("r" + std::to_string(below(3))),
                           rdf::Term::iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies"),
                           triple_term(1), g});
          break;
        case 1:  // a quoted triple as object
          quads.push_back({node(), predicate(), triple_term(1), g});
          break;
        default:
          quads.push_back({node(), predicate(), value(), g});
      }
    }
    return quads;
  }

  Condition condition() {
    switch (below(4)) {
      case 0:
        return Condition::has_role(ROLES[below(2)]);
      case 1:
        return Condition::negate(Condition::has_role(ROLES[below(2)]));
      default:
        return Condition::everyone();
    }
  }

  PolicyRule rule() {
    PolicyRule r;
    std::string g = ex("g" + std::to_string(below(GRAPHS)));
    std::string p = ex("p" + std::to_string(below(NAMES + 1)));  // p4 is never stored
    switch (below(5)) {
      case 0:
        r.scope = {RuleScope::All{}};
        break;
      case 1:
        r.scope = {RuleScope::Graph{g}};
        break;
      case 2:
        r.scope = {RuleScope::GraphPredicate{g, p}};
        break;
      default:
        r.scope = {RuleScope::Predicate{p}};
    }
    r.condition = condition();
    r.effect = chance(50) ? Effect::Allow : Effect::Deny;
    int m = below(10);
    r.modes = m == 0 ? WRITE : m == 1 ? (READ | WRITE) : READ;
    return r;
  }

  Policy policy() {
    Policy p;
    int n = below(5);
    for (int i = 0; i < n; ++i) p.rules.push_back(rule());
    if (chance(30)) {
      p.graph_labels.push_back({ex("g" + std::to_string(below(GRAPHS))),
                                {static_cast<std::uint16_t>(below(3)), {}}});
    }
    if (chance(5)) p.default_graph_label.level = 1;
    p.default_deny = chance(25);
    return p;
  }

  Principal principal() {
    Principal who;
    who.id = "urn:quarn:principal:anonymous";
    for (const char* role : ROLES) {
      if (chance(40)) who.roles.insert(role);
    }
    if (chance(60)) who.clearance = SecurityLabel{static_cast<std::uint16_t>(below(3)), {}};
    return who;
  }

 private:
  std::mt19937_64 rng_;
};

// ---- the reference decision, straight from the rules

bool rule_covers(const RuleScope& scope, const std::optional<std::string>& graph,
                 const std::string& predicate, int specificity) {
  return std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RuleScope::All>) {
          return specificity == 0;
        } else if constexpr (std::is_same_v<T, RuleScope::Graph>) {
          return specificity == 1 && graph == s.graph;
        } else if constexpr (std::is_same_v<T, RuleScope::Predicate>) {
          return specificity == 2 && predicate == s.predicate;
        } else {
          return specificity == 3 && graph == s.graph && predicate == s.predicate;
        }
      },
      scope.value);
}

// Whether a Read of (graph, predicate) is allowed by the rules: the most specific level
// whose folded rules (in order; a deny replaces an allow, equal effects join their modes)
// cover Read decides; no such level leaves it to default_deny.
bool rules_allow(const Policy& policy, const Principal& who, const std::optional<std::string>& graph,
                 const std::string& predicate) {
  for (int level = 3; level >= 0; --level) {
    if (!graph && (level == 1 || level == 3)) continue;
    std::optional<std::pair<Effect, AccessMode>> folded;
    for (const PolicyRule& r : policy.rules) {
      if (!r.condition.matches(who) || !rule_covers(r.scope, graph, predicate, level)) continue;
      if (!folded || folded->first == r.effect) {
        folded = {r.effect, static_cast<AccessMode>((folded ? folded->second : 0) | r.modes)};
      } else if (r.effect == Effect::Deny) {
        folded = {Effect::Deny, r.modes};
      }
    }
    if (folded && (folded->second & READ)) return folded->first == Effect::Allow;
  }
  return !policy.default_deny;
}

bool hidden_by_label(const Principal& who, const SecurityLabel& label) {
  std::uint16_t level = who.clearance ? who.clearance->level : 0;
  return label.level > level;
}

void quoted_predicates(const rdf::Term& t, std::vector<std::string>& out) {
  if (!t.is_triple()) return;
  out.push_back(t.triple().predicate.value());
  quoted_predicates(t.triple().subject, out);
  quoted_predicates(t.triple().object, out);
}

bool readable(const Policy& policy, const Principal& who, const rdf::Quad& q) {
  std::optional<std::string> graph;
  if (q.graph_name) graph = q.graph_name->value();
  if (!graph && hidden_by_label(who, policy.default_graph_label)) return false;
  for (const GraphLabel& l : policy.graph_labels) {
    if (graph == l.graph && hidden_by_label(who, l.label)) return false;
  }
  std::vector<std::string> predicates{q.predicate.value()};
  quoted_predicates(q.subject, predicates);
  quoted_predicates(q.object, predicates);
  return std::all_of(predicates.begin(), predicates.end(),
                     [&](const std::string& p) { return rules_allow(policy, who, graph, p); });
}

std::unique_ptr<store::Storage> store_of(const std::vector<rdf::Quad>& quads) {
  auto storage = store::MemoryStorage::create();
  for (const rdf::Quad& q : quads) {
    EXPECT_TRUE(store::insert_quad(*storage, q));
    EXPECT_TRUE(store::create_named_graph(*storage, q.graph_name));
  }
  return storage;
}

// A query of the corpus; `tie_key` names the sort variable of a query cut by ORDER BY and
// LIMIT, whose right answers may differ where rows tie on that key.
struct CorpusQuery {
  const char* text;
  const char* tie_key = nullptr;
};

const CorpusQuery QUERIES[] = {
    {"SELECT * { ?s ?p ?o }"},
    {"SELECT * { ?s :p0 ?o . ?o ?q ?z }"},
    {"SELECT * { ?s ?p ?o OPTIONAL { ?o :p1 ?z } }"},
    {"SELECT * { { ?s :p0 ?o } UNION { ?s :p1 ?o } }"},
    {"SELECT * { ?s ?p ?o MINUS { ?s :p2 ?x } }"},
    {"SELECT ?s { ?s ?p ?o FILTER EXISTS { ?o ?q ?z } }"},
    {"SELECT ?s { ?s ?p ?o FILTER NOT EXISTS { ?s :p3 ?z } }"},
    {"SELECT (COUNT(*) AS ?n) { ?s ?p ?o }"},
    {"SELECT ?p (COUNT(?o) AS ?n) { GRAPH ?g { ?s ?p ?o } } GROUP BY ?p"},
    {"SELECT * { ?s :p0+ ?o }"},
    {"SELECT * { :s0 (:p0|:p1)* ?o }"},
    {"SELECT * { ?s :p1/:p2 ?o }"},
    {"SELECT * { { SELECT ?s (MAX(?o) AS ?m) { ?s ?p ?o } GROUP BY ?s } }"},
    {"SELECT * { { SELECT DISTINCT ?o { ?s ?p ?o } } ?o ?q ?z }"},
    {"SELECT * { GRAPH ?g { ?s ?p ?o } }"},
    {"SELECT ?g { GRAPH ?g { } }"},
    {"SELECT * { GRAPH :g0 { ?s ?p ?o } }"},
    {"SELECT * { GRAPH ?g { ?s ?p ?o } ?o ?q ?z }"},
    {"SELECT * FROM :g0 FROM :g1 { ?s ?p ?o }"},
    {"SELECT * FROM NAMED :g1 FROM NAMED :g2 { GRAPH ?g { ?s ?p ?o } }"},
    {"SELECT * FROM :g2 FROM NAMED :g0 { ?s ?p ?o OPTIONAL { GRAPH ?g { ?o ?q ?z } } }"},
    {"SELECT * { ?r rdf:reifies ?t FILTER(isTRIPLE(?t)) }"},
    {"SELECT ?x { ?s ?p ?t FILTER(isTRIPLE(?t)) BIND(SUBJECT(?t) AS ?x) }"},
    {"SELECT * { ?s ?p <<( ?a :p0 ?b )>> }"},
    {"ASK { ?s :p1 ?o }"},
    {"CONSTRUCT { ?s :copy ?o } WHERE { GRAPH ?g { ?s ?p ?o } }"},
    {"SELECT * { ?s ?p ?o FILTER(?o > 1) } ORDER BY ?o LIMIT 2", "o"},
};

// The text of `?key`'s binding in an answer row ("?o=... ?s=..."; values hold no " ?").
std::string binding(const std::string& row, const std::string& key) {
  std::string tag = "?" + key + "=";
  std::size_t at = row.starts_with(tag) ? 0 : row.find(" " + tag);
  if (at == std::string::npos) return {};
  std::size_t from = row.find('=', at) + 1;
  return row.substr(from, row.find(" ?", from) - from);
}

std::vector<std::string> keys_of(const std::vector<std::string>& rows, const std::string& key) {
  std::vector<std::string> keys;
  for (const std::string& row : rows) keys.push_back(binding(row, key));
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Whether `got` is an answer SPARQL allows where the reference gave `expected`. Answers are
// sorted rows, so the order of rows never matters; a query cut by ORDER BY and LIMIT may keep
// any rows of the group tied at the cut, so there `got` is right when it holds rows of the
// reference's uncut answer `uncut` with the same sort keys as `expected`.
::testing::AssertionResult allowed_answer(const CorpusQuery& query,
                                          const std::vector<std::string>& got,
                                          const std::vector<std::string>& expected,
                                          const std::vector<std::string>& uncut) {
  if (got == expected) return ::testing::AssertionSuccess();
  auto failure = [&] {
    auto out = ::testing::AssertionFailure() << "answer:";
    for (const std::string& row : got) out << "\n  " << row;
    out << "\nexpected:";
    for (const std::string& row : expected) out << "\n  " << row;
    return out;
  };
  if (!query.tie_key) return failure();
  bool rows_of_uncut = std::includes(uncut.begin(), uncut.end(), got.begin(), got.end());
  if (rows_of_uncut && keys_of(got, query.tie_key) == keys_of(expected, query.tie_key))
    return ::testing::AssertionSuccess();
  return failure() << "\n(ties on ?" << query.tie_key << " may be cut either way)";
}

// The query without its LIMIT, for queries with a tie key.
std::string uncut_text(const CorpusQuery& query) {
  std::string text = query.text;
  return query.tie_key ? text.substr(0, text.find(" LIMIT ")) : text;
}

// Names the seed, so that a failing case can be replayed by setting QUARN_TEST_SEED.
std::uint64_t test_seed() {
  const char* fixed = std::getenv("QUARN_TEST_SEED");
  return fixed ? std::stoull(fixed) : util::os_random_u64();
}

TEST(PolicyOracle, ViewAnswersAsTheStoreOfReadableQuads) {
  const std::uint64_t seed = test_seed();
  Generator gen(seed);
  constexpr int DATASETS = 400;
  int cases = 0;
  for (int d = 0; d < DATASETS; ++d) {
    std::vector<rdf::Quad> quads = gen.dataset();
    Policy policy = gen.policy();
    Principal who = gen.principal();
    std::vector<rdf::Quad> visible;
    for (const rdf::Quad& q : quads) {
      if (readable(policy, who, q)) visible.push_back(q);
    }
    auto full = store_of(quads);
    auto reference = store_of(visible);
    Policy fail_closed = policy;
    fail_closed.fail_closed = true;
    for (const CorpusQuery& query : QUERIES) {
      ++cases;
      SCOPED_TRACE("seed " + std::to_string(seed) + " dataset " + std::to_string(d) + ": " +
                   query.text);
      auto expected = testing::answer(*reference, query.text);
      std::vector<std::string> uncut;
      if (query.tie_key) {
        uncut = testing::answer(*reference, uncut_text(query));
        ASSERT_EQ(testing::answer(*full, uncut_text(query), policy, who), uncut);
      }
      auto filtered = testing::answer(*full, query.text, policy, who);
      ASSERT_TRUE(allowed_answer(query, filtered, expected, uncut));
      auto refused = testing::answer(*full, query.text, fail_closed, who);
      if (testing::is_refusal(refused)) continue;
      // Not refused: the policy must not have changed the answer.
      ASSERT_TRUE(allowed_answer(query, refused, expected, uncut));
      ASSERT_TRUE(allowed_answer(query, testing::answer(*full, query.text), expected, uncut))
          << "fail-closed answered although the policy changes the answer";
    }
  }
  EXPECT_GE(cases, 10000);
}

}  // namespace
}  // namespace quarn::engine
