#pragma once
// A query variable, named without its "?" or "$".
#include <compare>
#include <string>

namespace quarn::sparql {

struct Variable {
  std::string name;
  friend bool operator==(const Variable&, const Variable&) = default;
  friend std::strong_ordering operator<=>(const Variable&, const Variable&) = default;
};

// Names the parser generates (aggregate results) start with this character, which no
// variable written in a query can start with, so they never clash with the query's own.
inline constexpr char GENERATED_VARIABLE_MARK = '#';

inline bool is_generated_variable(const Variable& v) {
  return !v.name.empty() && v.name.front() == GENERATED_VARIABLE_MARK;
}

}  // namespace quarn::sparql
