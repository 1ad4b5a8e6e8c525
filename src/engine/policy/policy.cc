/*
 * Answers the policy model's questions from in-memory values alone, without touching a store.
 * Condition::matches walks a condition tree for one principal: it calls itself for the members of
 * AllOf and AnyOf, and goes through has_attribute for attribute leaves. Label dominance stands
 * apart from that walk.
 */
#include "engine/policy/policy.h"

#include <algorithm>

namespace quarn::engine {

bool SecurityLabel::dominates(const SecurityLabel& label) const {
  if (level < label.level) return false;
  if (label.categories.size() > categories.size()) return false;
  // std::includes needs both ranges sorted alike, which std::set guarantees. Level 3 with {a, b}
  // dominates level 2 with {a}, but not level 1 with {c}.
  return std::includes(categories.begin(), categories.end(), label.categories.begin(),
                       label.categories.end());
}

bool Principal::has_attribute(const std::string& name, const std::string& value) const {
  auto it = attributes.find(name);
  return it != attributes.end() && it->second.contains(value);
}

bool Condition::matches(const Principal& principal) const {
  // Each Not on the way down flips the final answer; unwrapping iteratively keeps deep
  // chains of Not off the stack.
  const Condition* c = this;
  bool flip = false;
  while (auto* n = std::get_if<Not>(&c->value)) {
    flip = !flip;
    c = n->condition.get();
  }
  bool answer = std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Everyone>) {
          return true;
        } else if constexpr (std::is_same_v<T, HasRole>) {
          return principal.roles.contains(v.role);
        } else if constexpr (std::is_same_v<T, HasAttribute>) {
          return principal.has_attribute(v.name, v.value);
        } else if constexpr (std::is_same_v<T, IsPrincipal>) {
          return principal.id == v.id;
        } else if constexpr (std::is_same_v<T, AllOf>) {
          // An empty AllOf matches everyone, while an empty AnyOf below matches no one.
          return std::all_of(v.conditions.begin(), v.conditions.end(),
                             [&](const Condition& x) { return x.matches(principal); });
        } else if constexpr (std::is_same_v<T, AnyOf>) {
          return std::any_of(v.conditions.begin(), v.conditions.end(),
                             [&](const Condition& x) { return x.matches(principal); });
        } else {
          return false;  // Not was unwrapped above
        }
      },
      c->value);
  // Not over Everyone gives true != true, so false; a second Not clears the flip and restores
  // true.
  return answer != flip;
}

}  // namespace quarn::engine
