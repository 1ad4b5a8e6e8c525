#pragma once
// CompiledPolicy: a Policy compiled for one principal against one store. Rules whose
// condition fails are dropped, rule IRIs become TermIds, rules on one key are merged (deny
// wins at equal specificity) and graph labels become the set of graphs the principal may
// not see. decide() then answers Allow, Hide or Refuse for any quad and access mode.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/term_id.h"
#include "engine/policy/policy.h"
#include "store/storage.h"
#include "util/hash_tables.h"

namespace quarn::engine {

// One merged rule: 0 for scope All, 1 Graph, 2 Predicate, 3 GraphPredicate.
struct RuleEntry {
  Effect effect = Effect::Allow;
  std::uint8_t specificity = 0;
  AccessMode modes = 0;

  friend bool operator==(const RuleEntry&, const RuleEntry&) = default;
};

// Hide: leave the quad out silently. Refuse: report AccessDenied.
enum class Decision : std::uint8_t { Allow = 0, Hide = 1, Refuse = 2 };

struct TermIdPairHash {
  std::size_t operator()(const std::pair<core::TermId, core::TermId>& p) const noexcept {
    return core::TermIdHash{}(p.first) * 31 ^ core::TermIdHash{}(p.second);
  }
};

class CompiledPolicy {
 public:
  using RuleMap = util::HashMap<core::TermId, RuleEntry, core::TermIdHash>;
  using PairRuleMap =
      util::HashMap<std::pair<core::TermId, core::TermId>, RuleEntry, TermIdPairHash>;

  static store::StorageResult<CompiledPolicy> compile(const Policy& policy,
                                                      const store::Storage& storage,
                                                      const Principal& principal);

  // Inserts `entry` under `key`, or merges it with the entry there: deny + deny and
  // allow + allow join their modes, a deny replaces an allow, an allow leaves a deny as is.
  template <class Map, class Key>
  static void merge_rule(Map& map, const Key& key, RuleEntry entry) {
    auto [it, inserted] = map.try_emplace(key, entry);
    if (!inserted) merge_into(it->second, entry);
  }
  static void merge_into(RuleEntry& existing, RuleEntry entry);

  // The decision for one quad asked for `mode` (READ or WRITE bits): the most specific entry
  // covering every requested bit decides; without one, default_deny does. A quad of a hidden
  // graph is always denied.
  Decision decide(const store::EncodedQuad& quad, AccessMode mode) const {
    if (quad.graph_name ? hidden_graphs.contains(*quad.graph_name) : default_graph_hidden) {
      return denial();
    }
    return decide_rules(quad.graph_name, quad.predicate, mode);
  }
  // decide() without the label test: the rule entries for a predicate in a graph.
  Decision decide_rules(const std::optional<core::TermId>& graph, core::TermId predicate,
                        AccessMode mode) const;

  // True when a Read scan of named graph g may be skipped: g is hidden, or denied as a whole
  // (a graph entry denying Read, and no allow entry on any predicate or pair).
  bool graph_gate(core::TermId graph) const;

  // True when the decision can depend on the predicate (some predicate or pair entry).
  bool has_predicate_rules() const {
    return !predicate_rules.empty() || !graph_predicate_rules.empty();
  }
  // True when every Read is allowed without looking at the quad.
  bool allows_all_reads() const { return allow_all_reads_; }

  Decision denial() const { return fail_closed ? Decision::Refuse : Decision::Hide; }

  std::vector<std::string> unresolved;  // IRIs the dictionary did not know at compile time
  RuleMap graph_rules;
  RuleMap predicate_rules;
  PairRuleMap graph_predicate_rules;
  util::HashSet<core::TermId, core::TermIdHash> hidden_graphs;
  std::uint64_t term_count = 0;
  bool default_deny = false;
  bool fail_closed = false;
  bool default_graph_hidden = false;
  std::optional<RuleEntry> global_rule;

 private:
  bool allow_all_reads_ = false;
  bool any_allow_on_predicates_ = false;
};

}  // namespace quarn::engine
