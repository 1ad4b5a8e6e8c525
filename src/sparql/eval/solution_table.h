#pragma once
// The fully read solutions of a join's right-hand side. On the first probe it is indexed on
// the slots that every stored row binds and the probing row binds too; later left rows
// that bind those slots find their partners by hash, others scan.
#include <vector>

#include "sparql/eval/row_source.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

class SolutionTable {
 public:
  static std::expected<SolutionTable, EvalError> read(RowSource& source, std::size_t width);

  // Calls visit(row) for each stored row compatible with `left`, until visit returns false.
  template <class Visit>
  void for_each_compatible(const Row& left, Visit&& visit) {
    if (!indexed_) build_index(left);
    if (!key_slots_.empty() && binds_all_keys(left)) {
      auto it = index_.find(key_of(left));
      if (it == index_.end()) return;
      for (std::size_t i : it->second)
        if (compatible(left, rows_[i]) && !visit(rows_[i])) return;
      return;
    }
    for (const Row& r : rows_)
      if (compatible(left, r) && !visit(r)) return;
  }

  bool empty() const { return rows_.empty(); }

 private:
  void build_index(const Row& first_left);
  bool binds_all_keys(const Row& row) const;
  std::uint64_t key_of(const Row& row) const;

  std::vector<Row> rows_;
  std::vector<bool> always_bound_;
  bool indexed_ = false;
  std::vector<std::size_t> key_slots_;
  util::HashMap<std::uint64_t, std::vector<std::size_t>> index_;
};

}  // namespace quarn::sparql
