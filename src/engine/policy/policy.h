#pragma once
// The access policy model: who asks (Principal), what they may see (Policy: rules with a
// scope, a condition, an effect and access modes; security labels of graphs), and the three
// predicates the compiled policy rests on. Rule IRIs stay text here; they are resolved
// against a store only when the policy is compiled (compiled_policy.h).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quarn::engine {

// A classification (of a graph) or a clearance (of a principal). The default value, level 0
// with no categories, is the bottom label.
struct SecurityLabel {
  std::uint16_t level = 0;
  std::set<std::string> categories;  // compared byte for byte

  bool is_bottom() const { return level == 0 && categories.empty(); }
  // Whether this label, taken as a clearance, dominates `label`.
  bool dominates(const SecurityLabel& label) const;

  friend bool operator==(const SecurityLabel&, const SecurityLabel&) = default;
};

// One classification entry of a policy; a graph may be labelled more than once.
struct GraphLabel {
  std::string graph;  // IRI text without angle brackets
  SecurityLabel label;
};

struct Principal {
  std::optional<SecurityLabel> clearance;  // none: the principal has no clearance
  std::string id;                          // the principal's IRI as text
  std::set<std::string> roles;
  std::map<std::string, std::set<std::string>> attributes;

  bool has_attribute(const std::string& name, const std::string& value) const;
};

enum class Effect : std::uint8_t { Allow = 0, Deny = 1 };

// Access mode flag bits; a rule carries any combination, a request asks for one at a time.
using AccessMode = std::uint8_t;
inline constexpr AccessMode READ = 1;
inline constexpr AccessMode WRITE = 2;

// What a rule covers.
struct RuleScope {
  struct All {};
  struct Graph {
    std::string graph;
  };
  struct Predicate {
    std::string predicate;
  };
  struct GraphPredicate {
    std::string graph;
    std::string predicate;
  };
  std::variant<All, Graph, Predicate, GraphPredicate> value;
};

// To whom a rule applies.
struct Condition {
  struct Everyone {};
  struct HasRole {
    std::string role;
  };
  struct HasAttribute {
    std::string name;
    std::string value;
  };
  struct IsPrincipal {
    std::string id;
  };
  struct AllOf {
    std::vector<Condition> conditions;
  };
  struct AnyOf {
    std::vector<Condition> conditions;
  };
  struct Not {
    std::shared_ptr<const Condition> condition;  // never null
  };
  std::variant<Everyone, HasRole, HasAttribute, IsPrincipal, AllOf, AnyOf, Not> value;

  static Condition everyone() { return {Everyone{}}; }
  static Condition has_role(std::string role) { return {HasRole{std::move(role)}}; }
  static Condition negate(Condition inner) {
    return {Not{std::make_shared<const Condition>(std::move(inner))}};
  }

  bool matches(const Principal& principal) const;
};

struct PolicyRule {
  RuleScope scope;
  Condition condition;
  Effect effect = Effect::Allow;
  AccessMode modes = READ;
};

struct Policy {
  std::vector<PolicyRule> rules;          // in the order added
  std::vector<GraphLabel> graph_labels;   // in the order added
  SecurityLabel default_graph_label;
  bool default_deny = false;   // a quad that no rule covers is refused
  bool fail_closed = false;    // a refusal is an error instead of a silent omission
};

}  // namespace quarn::engine
