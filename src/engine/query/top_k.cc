#include "engine/query/top_k.h"

#include <algorithm>
#include <memory>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/query/id_rows.h"
#include "engine/query/solution_list.h"
#include "sparql/order_keys.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::engine {

namespace {

using Keys = std::vector<std::optional<rdf::Term>>;

// A bounded heap of the best `capacity` rows. The root is the worst row kept: the one that
// comes last in the final order (by keys, then by arrival). A row is kept in the slot it took
// when it came in (a row that displaces the root takes the root's slot): its keys and the terms
// it carries as places in one table of terms, its store ids in one array. The heap moves small
// entries, and dropping it frees a few blocks and arrays, not a term per key or cell, so that a
// collector of a million rows stopped by the cancel flag is let go of at once.
class TopK {
 public:
  // Rows of `ids` store ids and `terms` terms.
  TopK(std::uint64_t capacity, const std::vector<OrderKey>& keys, std::size_t ids,
       std::size_t terms, util::CancelFlag* cancel)
      : capacity_(capacity), keys_(descending_of(keys), terms), width_(ids), cancel_(cancel) {}

  // Whether a row with these keys would be kept; a full heap keeps only a row that orders
  // strictly before its root (an equal one arrived later).
  bool wanted(const Keys& keys) const {
    return entries_.size() < capacity_ || keys_.compare(keys, entries_.front().slot) < 0;
  }

  // Keeps a row that wanted() takes.
  void push(std::span<const std::uint64_t> ids, const Keys& keys,
            std::span<const std::optional<rdf::Term>> terms = {}) {
    if (entries_.size() < capacity_) {
      const std::size_t slot = entries_.size();
      keys_.put(slot, keys, terms);
      ids_.insert(ids_.end(), ids.begin(), ids.end());
      entries_.push_back(Entry{slot, next_arrival_++});
      sift_up(entries_.size() - 1);
      return;
    }
    Entry& root = entries_.front();
    keys_.put(root.slot, keys, terms);
    std::copy(ids.begin(), ids.end(), ids_.begin() + static_cast<std::ptrdiff_t>(root.slot * width_));
    root.arrival = next_arrival_++;
    sift_down(0);
    keys_.tidy(cancel_);
  }
  void skip() { ++next_arrival_; }

  // The slots of the kept rows in order, the first `offset` left out; nothing once the sort met
  // the cancel flag set.
  std::optional<std::vector<std::size_t>> finish(std::uint64_t offset) {
    // A comparison of terms may take a microsecond (numbers are parsed), so the flag is
    // looked at from inside the sort; a cancelled sort leaves by an exception of its own.
    struct Interrupted {};
    try {
      std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        if (cancel_.step()) throw Interrupted{};
        return before(a, b);
      });
    } catch (const Interrupted&) {
      return std::nullopt;
    }
    std::vector<std::size_t> slots;
    for (std::size_t i = offset; i < entries_.size(); ++i) slots.push_back(entries_[i].slot);
    return slots;
  }
  std::span<const std::uint64_t> ids(std::size_t slot) const {
    return {ids_.data() + slot * width_, width_};
  }
  std::optional<rdf::Term> term(std::size_t slot, std::size_t column) const {
    return keys_.carried(slot, column);
  }

 private:
  struct Entry {
    std::size_t slot;
    std::uint64_t arrival;
  };

  static std::vector<bool> descending_of(const std::vector<OrderKey>& keys) {
    std::vector<bool> descending;
    for (const OrderKey& key : keys) descending.push_back(key.descending);
    return descending;
  }
  bool before(const Entry& a, const Entry& b) const {
    auto c = keys_.compare(a.slot, b.slot);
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
  sparql::OrderKeys keys_;
  std::size_t width_;  // store ids per slot
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> ids_;
  std::uint64_t next_arrival_ = 0;
  util::CancelCheck cancel_;
};

// The value of one key over a row whose variables `value_of` gives (nothing = unbound).
template <class ValueOf>
std::expected<std::optional<rdf::Term>, ViewError> key_value(const OrderKey& key, ValueOf&& value_of) {
  if (key.variable) return value_of(*key.variable);
  util::HashMap<std::string, rdf::Term> bindings;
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

QueryOutcome interrupted(const OrderedSelect& shape) {
  return solutions(shape, {}, sparql::EvalError{sparql::INTERRUPTED});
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
  TopK top(k, shape.keys, 0, names.size(), view.cancel());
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
    if (top.wanted(keys)) {
      top.push({}, keys, solution);
    } else {
      top.skip();
    }
  }
  // An evaluation failure ends the answer as it would on the general road.
  if (error) return solutions(shape, {}, std::move(error));
  auto finished = top.finish(shape.offset);
  if (!finished) return interrupted(shape);
  std::vector<std::optional<std::size_t>> projected;
  for (const std::string& name : shape.projection) projected.push_back(position_of(names, name));
  std::vector<sparql::Solution> kept;
  for (std::size_t slot : *finished) {
    sparql::Solution out;
    for (const auto& at : projected) out.push_back(at ? top.term(slot, *at) : std::nullopt);
    kept.push_back(std::move(out));
  }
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
  TopK top(k, shape.keys, names.size(), 0, view.cancel());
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
    top.push(row, keys);
    return {};
  };
  auto run = bindjoin::execute_plan(*plan, view, config, std::nullopt, sink);
  if (!run) return std::unexpected(RequestError::view(std::move(run.error())));
  util::CancelCheck cancel(view.cancel());
  // A run stopped by the cancel flag ends the request; one that gave up otherwise is answered
  // by the general evaluator from the start.
  if (run->stopped && cancel.now()) return interrupted(shape);
  if (run->stopped) return top_k_rows(shape, k, view, config);
  // The kept rows stay store ids until the answer is pulled, which decodes them row by row.
  std::vector<std::optional<std::size_t>> projected;
  for (const std::string& name : shape.projection) projected.push_back(position_of(names, name));
  auto rows = std::make_unique<IdRows>(projected.size(), view);
  std::vector<std::uint64_t> cells(projected.size());
  auto finished = top.finish(shape.offset);
  if (!finished) return interrupted(shape);
  for (std::size_t slot : *finished) {
    std::span<const std::uint64_t> row = top.ids(slot);
    for (std::size_t i = 0; i < projected.size(); ++i) {
      cells[i] = projected[i] ? row[*projected[i]] : sparql::UNBOUND;
    }
    rows->add(cells);
  }
  return QueryOutcome{QueryOutcome::Solutions{
      std::make_shared<const std::vector<std::string>>(shape.projection), std::move(rows)}};
}

}  // namespace quarn::engine
