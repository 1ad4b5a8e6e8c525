#pragma once
// Answers of one query on the road the driver chooses and forced onto the general evaluator,
// as rows of N-Triples cells, for the tests that compare the roads.
#include <optional>
#include <string>
#include <vector>

#include "engine/policy/policy.h"
#include "store/storage.h"

namespace quarn::engine::testing {

struct Answer {
  std::optional<std::string> error;
  std::vector<std::string> variables;
  std::vector<std::vector<std::string>> rows;  // "" for an unbound cell

  // The rows as "?x=... ?y=..." lines, sorted.
  std::vector<std::string> sorted_lines() const;
};

// PREFIXES is put before the query text.
Answer chosen_road(const store::Storage& storage, const std::string& query,
                   const Policy& policy = {});
Answer general_road(const store::Storage& storage, const std::string& query,
                    const Policy& policy = {});

// Empty when the two answers agree: equal errors, equal rows as multisets, and with
// `ordered_by` (variable names) the same sequence of those variables' values, rows with
// equal values compared as multisets except at the two ends, where a LIMIT or OFFSET may
// cut through them. Otherwise a description of the difference.
std::string compare_answers(const Answer& chosen, const Answer& general,
                            const std::vector<std::string>& ordered_by = {});

}  // namespace quarn::engine::testing
