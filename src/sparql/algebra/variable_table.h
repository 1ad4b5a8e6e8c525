#pragma once
// The variables of a query and their slots: an evaluator keeps one slot per entry in each
// solution row. Blank nodes of patterns act as hidden variables and get slots too, under
// the key that blank_node_key gives (no variable name can take that form).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/hash_tables.h"

namespace quarn::sparql {

struct GraphPattern;
struct TermPattern;
struct Query;

class VariableTable {
 public:
  // The slot of a name, adding it when new.
  std::size_t add(std::string_view name);
  std::optional<std::size_t> find(std::string_view name) const;
  const std::string& name(std::size_t slot) const { return names_[slot]; }
  std::size_t size() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  util::HashMap<std::string, std::size_t> slots_;
};

// The key of a pattern blank node in a VariableTable: "_:" followed by its label.
std::string blank_node_key(std::string_view label);

// Every variable and pattern blank node of a query (its patterns, the expressions inside
// them and EXISTS patterns), then the variables of the CONSTRUCT template and DESCRIBE
// targets, in first-seen order. Template blank nodes get no slot: each solution makes fresh
// ones.
VariableTable build_variable_table(const Query& query);

// Adds the variables and pattern blank nodes of a pattern to a table.
void add_to_variable_table(VariableTable& table, const GraphPattern& pattern);
// Adds the variables of a template position (its blank nodes get no slot).
void add_to_variable_table(VariableTable& table, const TermPattern& template_term);

}  // namespace quarn::sparql
