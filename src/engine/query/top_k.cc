#include "engine/query/top_k.h"

#include <algorithm>
#include <memory>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/query/id_rows.h"
#include "engine/query/solution_list.h"
#include "sparql/term_order.h"
#include "util/error.h"

namespace quarn::engine {

namespace {

using Keys = std::vector<std::optional<rdf::Term>>;

// A bounded heap of the best `capacity` rows. The root is the worst row kept: the one that
// comes last in the final order (by keys, then by arrival).
template <class Row>
class TopK {
 public:
  TopK(std::uint64_t capacity, const std::vector<OrderKey>& keys)
      : capacity_(capacity), descending_(std::make_unique<bool[]>(keys.size())),
        key_count_(keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) descending_[i] = keys[i].descending;
  }

  // Whether a row with these keys would be kept; a full heap keeps only a row that orders
  // strictly before its root (an equal one arrived later).
  bool wanted(const Keys& keys) const {
    return entries_.size() < capacity_ || compare(keys, entries_.front().keys) < 0;
  }

  void push(Row row, Keys keys) {
    Entry entry{std::move(row), std::move(keys), next_arrival_++};
    if (entries_.size() < capacity_) {
      entries_.push_back(std::move(entry));
      sift_up(entries_.size() - 1);
    } else if (compare(entry.keys, entries_.front().keys) < 0) {
      entries_.front() = std::move(entry);
      sift_down(0);
    }
  }
  void skip() { ++next_arrival_; }

  // The kept rows in order, the first `offset` left out.
  std::vector<Row> finish(std::uint64_t offset) && {
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return before(a, b); });
    std::vector<Row> out;
    if (offset < entries_.size()) out.reserve(entries_.size() - offset);
    for (std::size_t i = offset; i < entries_.size(); ++i) {
      out.push_back(std::move(entries_[i].row));
      entries_[i].keys = {};
    }
    entries_ = {};
    return out;
  }

 private:
  struct Entry {
    Row row;
    Keys keys;
    std::uint64_t arrival;
  };

  int compare(const Keys& a, const Keys& b) const {
    auto order = sparql::compare_order_keys(a, b, std::span<const bool>(descending_.get(), key_count_));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  bool before(const Entry& a, const Entry& b) const {
    int c = compare(a.keys, b.keys);
    return c != 0 ? c < 0 : a.arrival < b.arrival;
  }
  void sift_up(std::size_t i) {
    while (i > 0) {
      std::size_t parent = (i - 1) / 2;
      if (!before(entries_[parent], entries_[i])) break;
      std::swap(entries_[parent], entries_[i]);
      i = parent;
    }
  }
  void sift_down(std::size_t i) {
    const std::size_t n = entries_.size();
    while (true) {
      std::size_t worst = i;
      for (std::size_t child : {2 * i + 1, 2 * i + 2}) {
        if (child < n && before(entries_[worst], entries_[child])) worst = child;
      }
      if (worst == i) return;
      std::swap(entries_[worst], entries_[i]);
      i = worst;
    }
  }

  std::uint64_t capacity_;
  std::unique_ptr<bool[]> descending_;
  std::size_t key_count_;
  std::vector<Entry> entries_;
  std::uint64_t next_arrival_ = 0;
};

// The value of one key over a row whose variables `value_of` gives (nothing = unbound).
template <class ValueOf>
std::expected<std::optional<rdf::Term>, ViewError> key_value(const OrderKey& key, ValueOf&& value_of) {
  if (key.variable) return value_of(*key.variable);
  absl::flat_hash_map<std::string, rdf::Term> bindings;
  for (const std::string& name : key.variables) {
    QUARN_TRY(std::optional<rdf::Term> term, value_of(name));
    if (term) bindings.emplace(name, std::move(*term));
  }
  auto value = key.expression->evaluate(bindings);
  if (!value) return std::nullopt;  // an evaluation error makes the key absent
  return std::move(*value);
}

std::optional<std::size_t> position_of(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

QueryOutcome solutions(const OrderedSelect& shape, std::vector<sparql::Solution> rows,
                       std::optional<sparql::EvalError> error = std::nullopt) {
  return QueryOutcome{QueryOutcome::Solutions{
      std::make_shared<const std::vector<std::string>>(shape.projection),
      std::make_unique<SolutionList>(std::move(rows), std::move(error))}};
}

// The general evaluator feeds the collector.
std::expected<QueryOutcome, RequestError> top_k_rows(const OrderedSelect& shape, std::uint64_t k,
                                                     QueryView& view,
                                                     const sparql::EvaluatorConfig& config) {
  auto results = sparql::evaluate_query(shape.body, view, config);
  if (!results) return std::unexpected(RequestError::evaluation(std::move(results.error())));
  if (results->form != sparql::QueryForm::Select || !results->solutions) {
    return std::unexpected(RequestError::message("the body of an ORDER BY did not yield solutions"));
  }
  const std::vector<std::string>& names = results->variables;
  std::vector<std::optional<std::size_t>> key_positions;
  for (const OrderKey& key : shape.keys) {
    key_positions.push_back(key.variable ? position_of(names, *key.variable) : std::nullopt);
  }
  TopK<sparql::Solution> top(k, shape.keys);
  std::optional<sparql::EvalError> error;
  while (auto item = results->solutions->next()) {
    if (!*item) {
      error = std::move(item->error());
      break;
    }
    sparql::Solution& solution = **item;
    auto value_of = [&](const std::string& name) -> std::expected<std::optional<rdf::Term>, ViewError> {
      auto at = position_of(names, name);
      if (!at) return std::nullopt;
      return solution[*at];
    };
    Keys keys;
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      if (shape.keys[i].variable) {
        keys.push_back(key_positions[i] ? solution[*key_positions[i]] : std::nullopt);
      } else {
        keys.push_back(*key_value(shape.keys[i], value_of));
      }
    }
    top.push(std::move(solution), std::move(keys));
  }
  std::vector<std::optional<std::size_t>> projected;
  for (const std::string& name : shape.projection) projected.push_back(position_of(names, name));
  std::vector<sparql::Solution> kept;
  for (sparql::Solution& row : std::move(top).finish(shape.offset)) {
    sparql::Solution out;
    for (const auto& at : projected) out.push_back(at ? std::move(row[*at]) : std::nullopt);
    kept.push_back(std::move(out));
  }
  // An evaluation failure ends the answer as it would on the general road.
  if (error) return solutions(shape, {}, std::move(error));
  return solutions(shape, std::move(kept));
}

}  // namespace

std::expected<QueryOutcome, RequestError> answer_top_k(const OrderedSelect& shape,
                                                       std::uint64_t k, QueryView& view,
                                                       const sparql::EvaluatorConfig& config) {
  auto plan = bindjoin::plan_bind_join(shape.body, config);
  if (!plan) return top_k_rows(shape, k, view, config);

  // The bind join feeds the collector with rows of store ids.
  const std::vector<std::string> names = plan->projection_names();
  std::vector<std::optional<std::size_t>> key_positions;
  for (const OrderKey& key : shape.keys) {
    key_positions.push_back(key.variable ? position_of(names, *key.variable) : std::nullopt);
  }
  auto decode = [&](std::uint64_t raw) -> std::expected<std::optional<rdf::Term>, ViewError> {
    if (raw == sparql::UNBOUND) return std::nullopt;
    auto term = view.decode_term(core::TermId(raw));
    if (!term) return std::unexpected(ViewError::storage(std::move(term.error())));
    return std::move(*term);
  };
  TopK<bindjoin::Row> top(k, shape.keys);
  auto sink = [&](std::span<const std::uint64_t> row) -> std::expected<void, ViewError> {
    auto value_of = [&](const std::string& name) -> std::expected<std::optional<rdf::Term>, ViewError> {
      auto at = position_of(names, name);
      if (!at) return std::nullopt;
      return decode(row[*at]);
    };
    Keys keys;
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      if (shape.keys[i].variable) {
        if (!key_positions[i]) {
          keys.push_back(std::nullopt);
          continue;
        }
        QUARN_TRY(auto value, decode(row[*key_positions[i]]));
        keys.push_back(std::move(value));
      } else {
        QUARN_TRY(auto value, key_value(shape.keys[i], value_of));
        keys.push_back(std::move(value));
      }
    }
    if (!top.wanted(keys)) {
      top.skip();
      return {};
    }
    top.push(bindjoin::Row(row.begin(), row.end()), std::move(keys));
    return {};
  };
  auto run = bindjoin::execute_plan(*plan, view, config, std::nullopt, sink);
  if (!run) return std::unexpected(RequestError::view(std::move(run.error())));
  // A run that gave up is answered by the general evaluator from the start.
  if (run->stopped) return top_k_rows(shape, k, view, config);
  // The kept rows stay store ids until the answer is pulled, which decodes them row by row.
  std::vector<std::optional<std::size_t>> projected;
  for (const std::string& name : shape.projection) projected.push_back(position_of(names, name));
  auto rows = std::make_unique<IdRows>(projected.size(), view);
  std::vector<std::uint64_t> cells(projected.size());
  for (const bindjoin::Row& row : std::move(top).finish(shape.offset)) {
    for (std::size_t i = 0; i < projected.size(); ++i) {
      cells[i] = projected[i] ? row[*projected[i]] : sparql::UNBOUND;
    }
    rows->add(cells);
  }
  return QueryOutcome{QueryOutcome::Solutions{
      std::make_shared<const std::vector<std::string>>(shape.projection), std::move(rows)}};
}

}  // namespace quarn::engine
