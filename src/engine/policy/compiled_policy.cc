/*
 * Turns a policy into tables keyed by term ids and answers access questions from them. Compilation
 * resolves names through the store's dictionary, fills one slot or table per rule scope, and then
 * derives two summary flags from the finished tables, so those flags must be computed last. The
 * decision methods only read the result. Names without an id are listed aside, which together with
 * the recorded term count lets the owner see when to compile again.
 */
#include "engine/policy/compiled_policy.h"

#include "util/error.h"

namespace quarn::engine {

namespace {

// Whether a principal with this clearance (or none) may see a graph with this label.
bool label_hides(const std::optional<SecurityLabel>& clearance, const SecurityLabel& label) {
  // True means hidden. A clearance has to dominate the label; without a clearance only a bottom
  // label stays visible.
  return clearance ? !clearance->dominates(label) : !label.is_bottom();
}

store::StorageResult<std::optional<core::TermId>> lookup_iri(const store::Storage& storage,
                                                             const std::string& iri) {
  return storage.lookup(rdf::Term::iri(iri));
}

}  // namespace

// The result does not depend on rule order: once a deny is present, the modes are the union of the
// denies alone. Allow READ, deny WRITE, deny READ ends as a deny of READ and WRITE.
void CompiledPolicy::merge_into(RuleEntry& existing, RuleEntry entry) {
  if (existing.effect == entry.effect) {
    existing.modes |= entry.modes;
  } else if (entry.effect == Effect::Deny) {
    existing = entry;
  }
}

store::StorageResult<CompiledPolicy> CompiledPolicy::compile(const Policy& policy,
                                                             const store::Storage& storage,
                                                             const Principal& principal) {
  CompiledPolicy out;
  for (const PolicyRule& rule : policy.rules) {
    if (!rule.condition.matches(principal)) continue;
    if (std::holds_alternative<RuleScope::All>(rule.scope.value)) {
      RuleEntry entry{rule.effect, 0, rule.modes};
      if (out.global_rule) {
        merge_into(*out.global_rule, entry);
      } else {
        out.global_rule = entry;
      }
    } else if (auto* g = std::get_if<RuleScope::Graph>(&rule.scope.value)) {
      QUARN_TRY(auto id, lookup_iri(storage, g->graph));
      if (id) {
        merge_rule(out.graph_rules, *id, RuleEntry{rule.effect, 1, rule.modes});
      } else {
        // Without an id there is nothing to match quads by, so the rule has no effect until a
        // later compile finds the name.
        out.unresolved.push_back(g->graph);
      }
    } else if (auto* p = std::get_if<RuleScope::Predicate>(&rule.scope.value)) {
      QUARN_TRY(auto id, lookup_iri(storage, p->predicate));
      if (id) {
        merge_rule(out.predicate_rules, *id, RuleEntry{rule.effect, 2, rule.modes});
      } else {
        out.unresolved.push_back(p->predicate);
      }
    } else if (auto* gp = std::get_if<RuleScope::GraphPredicate>(&rule.scope.value)) {
      QUARN_TRY(auto graph, lookup_iri(storage, gp->graph));
      QUARN_TRY(auto predicate, lookup_iri(storage, gp->predicate));
      // The key needs both ids. If either is missing, no entry is made and both names are listed.
      if (graph && predicate) {
        merge_rule(out.graph_predicate_rules, std::pair{*graph, *predicate},
                   RuleEntry{rule.effect, 3, rule.modes});
      } else {
        out.unresolved.push_back(gp->graph);
        out.unresolved.push_back(gp->predicate);
      }
    }
  }
  for (const GraphLabel& label : policy.graph_labels) {
    QUARN_TRY(auto id, lookup_iri(storage, label.graph));
    if (!id) {
      out.unresolved.push_back(label.graph);
    } else if (label_hides(principal.clearance, label.label)) {
      out.hidden_graphs.insert(*id);
    }
  }
  out.default_graph_hidden = label_hides(principal.clearance, policy.default_graph_label);
  out.term_count = storage.term_count();
  out.default_deny = policy.default_deny;
  out.fail_closed = policy.fail_closed;

  auto allows = [](const RuleEntry& e) { return e.effect == Effect::Allow; };
  // Modes are ignored here, so even an allow for writes alone keeps graph_gate() from closing a
  // graph by its deny entry.
  for (const auto& [key, e] : out.predicate_rules) out.any_allow_on_predicates_ |= allows(e);
  for (const auto& [key, e] : out.graph_predicate_rules) out.any_allow_on_predicates_ |= allows(e);
  auto denies_read = [](const RuleEntry& e) {
    return e.effect == Effect::Deny && (e.modes & READ) != 0;
  };
  bool any_read_deny = out.global_rule && denies_read(*out.global_rule);
  for (const auto& [key, e] : out.graph_rules) any_read_deny |= denies_read(e);
  for (const auto& [key, e] : out.predicate_rules) any_read_deny |= denies_read(e);
  for (const auto& [key, e] : out.graph_predicate_rules) any_read_deny |= denies_read(e);
  // With default_deny off, a read that no entry covers is allowed, so a read can be denied only by
  // an entry denying READ or by a hidden graph. One such entry, even on a single predicate, turns
  // the shortcut off.
  out.allow_all_reads_ = !any_read_deny && out.hidden_graphs.empty() &&
                         !out.default_graph_hidden && !out.default_deny;
  return out;
}

Decision CompiledPolicy::decide_rules(const std::optional<core::TermId>& graph,
                                      core::TermId predicate, AccessMode mode) const {
  const RuleEntry* candidate = nullptr;
  auto consider = [&](const RuleEntry& e) {
    // Skips an entry that lacks any requested bit: a request for READ and WRITE passes over an
    // entry for READ alone, be it allow or deny.
    if ((mode & ~e.modes) != 0) return;
    if (!candidate || e.specificity >= candidate->specificity) candidate = &e;
  };
  // Entries are offered from specificity 0 up to 3, so the last one that covers the mode wins. A
  // graph entry denying READ loses to a predicate entry allowing READ.
  if (global_rule) consider(*global_rule);
  // A quad of the default graph has no graph id, so only the global and predicate entries can
  // apply to it.
  if (graph && !graph_rules.empty()) {
    if (auto it = graph_rules.find(*graph); it != graph_rules.end()) consider(it->second);
  }
  if (!predicate_rules.empty()) {
    if (auto it = predicate_rules.find(predicate); it != predicate_rules.end()) consider(it->second);
  }
  if (graph && !graph_predicate_rules.empty()) {
    auto it = graph_predicate_rules.find(std::pair{*graph, predicate});
    if (it != graph_predicate_rules.end()) consider(it->second);
  }
  if (!candidate) return default_deny ? denial() : Decision::Allow;
  return candidate->effect == Effect::Deny ? denial() : Decision::Allow;
}

bool CompiledPolicy::graph_gate(core::TermId graph) const {
  if (hidden_graphs.contains(graph)) return true;
  auto it = graph_rules.find(graph);
  // Only a deny that covers Read may close the graph: a deny for writes alone leaves reads
  // to decide(), which would allow them.
  if (it == graph_rules.end() || it->second.effect != Effect::Deny || !(it->second.modes & READ)) {
    return false;
  }
  // An allow on a predicate or pair outranks the graph's deny, so some quads may still be readable
  // and must be decided one by one. The flag covers the whole policy, so an allow on a pair in
  // another graph also keeps this one open.
  return !any_allow_on_predicates_;
}

}  // namespace quarn::engine
