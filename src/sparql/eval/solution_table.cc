/*
 * Reads a row source to its end and hashes the stored rows on slots that both sides of a join
 * bind. read notes which slots no row left unbound; build_index fixes the key slots from the first
 * probing row, and key_of hashes stored and probing rows alike.
 */
#include "sparql/eval/solution_table.h"

#include "util/hash.h"

namespace quarn::sparql {

std::expected<SolutionTable, EvalError> SolutionTable::read(RowSource& source, std::size_t width) {
  SolutionTable t;
  Row row(width, UNBOUND);
  t.always_bound_.assign(width, true);
  while (true) {
    // The row is reused, so the last row's bindings must be cleared first.
    std::fill(row.begin(), row.end(), UNBOUND);
    auto more = source.next(row);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    for (std::size_t i = 0; i < width; ++i)
      if (row[i] == UNBOUND) t.always_bound_[i] = false;
    t.rows_.push_back(row);
  }
  return t;
}

void SolutionTable::build_index(const Row& first_left) {
  indexed_ = true;
  for (std::size_t i = 0; i < always_bound_.size(); ++i)
    if (always_bound_[i] && first_left[i] != UNBOUND) key_slots_.push_back(i);
  // With no shared slot the index stays empty and each probe walks the rows.
  if (key_slots_.empty()) return;
  // The index keys on the hash of the key slots; compatibility is still checked per row.
  for (std::size_t i = 0; i < rows_.size(); ++i) index_[key_of(rows_[i])].push_back(i);
}

bool SolutionTable::binds_all_keys(const Row& row) const {
  for (std::size_t s : key_slots_)
    if (row[s] == UNBOUND) return false;
  return true;
}

std::uint64_t SolutionTable::key_of(const Row& row) const {
  std::uint64_t h = 0;
  for (std::size_t s : key_slots_) h = util::mix64(h ^ row[s]) + s;
  return h;
}

}  // namespace quarn::sparql
