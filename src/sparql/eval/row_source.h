#pragma once
// The lazy operators of the evaluator pull rows from their children. A row is a
// fixed-width array of ids, one slot per variable of the query (UNBOUND when unset); the
// caller owns the row buffer and each operator fills it, so pulling allocates nothing.
#include <expected>
#include <memory>

#include "sparql/eval/context.h"

namespace quarn::sparql {

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Fills `row` with the next solution; false at the end. An error ends the evaluation.
  virtual std::expected<bool, EvalError> next(Row& row) = 0;
};

using SourcePtr = std::unique_ptr<RowSource>;

// Two rows are compatible when every slot bound in both holds the same id.
inline bool compatible(const Row& a, const Row& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != UNBOUND && b[i] != UNBOUND && a[i] != b[i]) return false;
  return true;
}

// Copies the slots bound in `from` into `into`.
inline void merge_into(Row& into, const Row& from) {
  for (std::size_t i = 0; i < into.size(); ++i)
    if (from[i] != UNBOUND) into[i] = from[i];
}

}  // namespace quarn::sparql
