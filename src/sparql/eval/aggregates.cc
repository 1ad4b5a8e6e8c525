#include "sparql/eval/aggregates.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "rdf/vocab.h"
#include "util/hash_tables.h"
#include "xsd/decimal_sum.h"
#include "xsd/float_format.h"
#include "xsd/numeric.h"
#include "xsd/typed_value.h"
#include "sparql/functions/literals.h"
#include "sparql/term_order.h"
#include "util/error.h"
#include "util/radix_sort.h"
#include "util/text_pieces.h"
#include "util/row_set.h"

namespace quarn::sparql {

namespace {

xsd::TypedValue integer_value(std::uint64_t n) {
  return xsd::typed_value(
      rdf::Term::typed_literal(std::to_string(n), "http://www.w3.org/2001/XMLSchema#integer"));
}

// Whether a value is an integer or a decimal of at most MAX_SCALE fractional digits whose
// digits as an integer take fewer than VALUE_BITS bits. A batch of DECODE_BATCH of them, all
// brought to the largest of their scales, sums below 2^100 (2^20 * 2^40 * 10^12), 31 digits,
// within what a decimal holds exactly.
constexpr int MAX_SCALE = 12;
constexpr int VALUE_BITS = 40;

bool small_exact(const xsd::TypedValue& v) {
  if (v.state != xsd::TypedValue::State::Known) return false;
  const auto* n = std::get_if<xsd::Numeric>(&v.value.data);
  if (!n || (n->type() != xsd::NumericType::Integer && n->type() != xsd::NumericType::Decimal)) return false;
  __int128 m = n->exact().mantissa();
  if (m < 0) m = -m;
  return n->exact().scale() <= MAX_SCALE && (m >> VALUE_BITS) == 0;
}

// The running state of one aggregate over one group.
struct Accumulator {
  util::HashSet<Id> seen;        // DISTINCT: argument values already folded in
  util::HashSet<Row> seen_rows;  // COUNT(DISTINCT *)
  std::uint64_t count = 0;
  bool failed = false;                   // SUM, AVG, GROUP_CONCAT: an argument was unusable
  // SUM, AVG: the integers and decimals added exactly, the type of their total (Integer until
  // a decimal goes in) once one has, and the total of the floats and doubles, added in their
  // own arithmetic in row order.
  xsd::DecimalSum exact;
  std::optional<xsd::NumericType> exact_type;
  std::optional<xsd::Numeric> floating;
  Id chosen = UNBOUND;                   // MIN, MAX, SAMPLE
  util::TextPieces::Text text;           // GROUP_CONCAT, in the GroupBy's texts_
  // SUM, AVG: the batch of pending values it last had values in, and its place there.
  std::uint64_t batch = 0;
  std::uint32_t batch_slot = 0;
};

// The values a SUM or AVG of a variable folds are decoded in batches rather than one per row:
// a batch's ids are sorted, each distinct id decoded once in id order (neighbouring entries of
// the term table, or neighbouring keys of a persistent store, in place of one random read per
// row), and the values then folded into their groups so that every total is what folding row
// by row gives. The accumulators a batch adds to are numbered in it: when every value and
// total is a small exact number, the batch's values are kept as small numbers only, added per
// accumulator as scaled 128-bit integers in a small array (the numbered accumulators, not the
// groups spread in memory), and each accumulator takes its batch's sum once. The larger the
// batch, the fewer ids two batches both decode and the closer together a batch's ids lie in
// the term table: in batches of 2^18 rows, the 640,000 offers of ten million triples decoded
// a price shared by offers of several batches once per batch, each a lookup far from the
// last. A batch of DECODE_BATCH rows holds at most 72 MiB while it is folded (three 16-byte
// records per row, a 16-byte small value and an id per distinct id); a batch whose values are
// not all small keeps their decoded values instead, one per distinct id.
class GroupBy final : public RowSource {
 public:
  static constexpr std::size_t DECODE_BATCH = std::size_t{1} << 20;
  static_assert(DECODE_BATCH <= std::size_t{1} << 20, "small sums are bounded for batches of at most 2^20 values");
  static constexpr std::size_t READ_TOGETHER = 1024;  // ids asked of the dataset at once

  GroupBy(SourcePtr input, std::vector<GroupKey> keys, std::vector<AggregateSpec> aggregates,
          EvalContext& ctx, GraphSelector graph)
      : input_(std::move(input)), keys_(std::move(keys)), aggregates_(std::move(aggregates)),
        ctx_(ctx), graph_(graph) {}

  std::expected<bool, EvalError> next(Row& row) override {
    if (!read_) QUARN_CHECK(read_all(row.size()));
    if (pos_ >= groups_->size()) return false;
    // Finishing a group may build a long text (GROUP_CONCAT); a caller that reads every group
    // before its first step (ORDER BY) meets the flag here.
    QUARN_CHECK(ctx_.step());
    const std::size_t group = pos_++;
    std::span<const Id> key = groups_->row(group);
    std::fill(row.begin(), row.end(), UNBOUND);
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i].slot) row[*keys_[i].slot] = key[i];
    for (std::size_t i = 0; i < aggregates_.size(); ++i) {
      QUARN_TRY(Id id, finish(aggregates_[i], accumulator(group, i)));
      row[aggregates_[i].slot] = id;
    }
    return true;
  }

 private:
  // The groups whose accumulators a chunk holds: the first few, then doubling up to the last,
  // so that a query of a few groups makes few.
  static constexpr std::size_t FIRST_CHUNK_GROUPS = 8;
  static constexpr std::size_t LAST_CHUNK_GROUPS = 1024;

  // The accumulator of aggregate i in a group (by its place in groups_).
  Accumulator& accumulator(std::size_t group, std::size_t i) { return group_accumulators_[group][i]; }
  // The group of a key: its place in groups_. The accumulators of a new group are there
  // before it is (a failed allocation leaves no group without them).
  std::size_t group_of(const Row& key) {
    if (chunk_used_ == chunk_groups_) {
      chunk_groups_ = chunks_.empty() ? FIRST_CHUNK_GROUPS : std::min(2 * chunk_groups_, LAST_CHUNK_GROUPS);
      chunks_.push_back(std::make_unique<Accumulator[]>(chunk_groups_ * aggregates_.size()));
      chunk_used_ = 0;
    }
    if (group_accumulators_.size() == group_accumulators_.capacity()) {
      group_accumulators_.reserve(2 * group_accumulators_.size() + FIRST_CHUNK_GROUPS);
    }
    auto [group, fresh] = groups_->place(key);
    if (fresh) group_accumulators_.push_back(chunks_.back().get() + chunk_used_++ * aggregates_.size());
    return group;
  }

  std::expected<void, EvalError> read_all(std::size_t width) {
    read_ = true;
    groups_.emplace(keys_.size());
    Row row(width, UNBOUND);
    Row key(keys_.size(), UNBOUND);
    while (true) {
      QUARN_TRY(bool more, input_->next(row));
      if (!more) break;
      ctx_.terms.trim();
      ctx_.begin_solution();
      ctx_.exists_graph = graph_;
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        QUARN_TRY(key[i], value_id(keys_[i].expression, keys_[i].slot, row));
      }
      const std::size_t group = group_of(key);
      for (std::size_t i = 0; i < aggregates_.size(); ++i)
        QUARN_CHECK(fold(aggregates_[i], accumulator(group, i), row));
      if (pending_.size() >= DECODE_BATCH) QUARN_CHECK(fold_pending());
    }
    QUARN_CHECK(fold_pending());
    // Without keys, no rows still make one (empty) group.
    if (keys_.empty() && groups_->size() == 0) group_of(key);
    return {};
  }

  // The id of an expression's value on a row; UNBOUND for an error.
  std::expected<Id, EvalError> value_id(const PreparedExpression& e, std::optional<std::size_t> slot,
                                        const Row& row) {
    if (slot) return row[*slot];
    QUARN_TRY(std::optional<Value> v, e.evaluate(ctx_, row));
    if (!v) return UNBOUND;
    return ctx_.terms.intern(v->term());
  }

  std::expected<void, EvalError> fold(const AggregateSpec& spec, Accumulator& acc, const Row& row) {
    if (!spec.argument) {  // COUNT(*)
      if (spec.distinct) {
        Row solution;
        solution.reserve(spec.solution_slots.size());
        for (std::size_t slot : spec.solution_slots) solution.push_back(row[slot]);
        if (!acc.seen_rows.insert(std::move(solution)).second) return {};
      }
      ++acc.count;
      return {};
    }
    QUARN_TRY(Id id, value_id(*spec.argument, spec.argument_slot, row));
    if (id == UNBOUND) {
      // An error counts for nothing in COUNT, MIN, MAX and SAMPLE, and spoils the others.
      if (spec.function == AggregateFunction::Sum || spec.function == AggregateFunction::Avg ||
          spec.function == AggregateFunction::GroupConcat)
        acc.failed = true;
      return {};
    }
    if (spec.distinct) {
      if (!acc.seen.insert(id).second) return {};
    }
    ++acc.count;
    switch (spec.function) {
      case AggregateFunction::Count:
        return {};
      case AggregateFunction::Sample:
        if (acc.chosen == UNBOUND) acc.chosen = id;
        return {};
      case AggregateFunction::Min:
      case AggregateFunction::Max: {
        if (acc.chosen == UNBOUND) {
          acc.chosen = id;
          return {};
        }
        QUARN_TRY(const CachedTerm* candidate, ctx_.terms.get(id));
        rdf::Term copy = candidate->term;
        QUARN_TRY(const CachedTerm* best, ctx_.terms.get(acc.chosen));
        auto order = order_terms(copy, best->term);
        if (spec.function == AggregateFunction::Min ? order < 0 : order > 0) acc.chosen = id;
        return {};
      }
      case AggregateFunction::Sum:
      case AggregateFunction::Avg: {
        if (acc.failed) return {};
        if (spec.argument_slot) {
          if (acc.batch != batch_) {
            acc.batch = batch_;
            acc.batch_slot = static_cast<std::uint32_t>(batch_accs_.size());
            batch_accs_.push_back(&acc);
          }
          pending_.push_back(Pending{acc.batch_slot, id});
          return {};
        }
        QUARN_TRY(xsd::TypedValue v, ctx_.terms.typed_value_once(id));
        add_to_sum(acc, v);
        return {};
      }
      case AggregateFunction::GroupConcat: {
        if (acc.failed) return {};
        QUARN_TRY(const CachedTerm* t, ctx_.terms.get(id));
        if (!t->term.is_literal()) {
          acc.failed = true;
          return {};
        }
        std::string_view separator = acc.count > 1 ? std::string_view(spec.separator) : std::string_view();
        if (acc.text.size + separator.size() + t->term.value().size() > functions::STRING_LIMIT) {
          // Past the limit of a computed string: the group's concatenation is an error.
          acc.failed = true;
          return {};
        }
        texts_.append(acc.text, separator, t->term.value());
        return {};
      }
    }
    return {};
  }

  // Adds a value to a SUM or AVG: an integer or decimal to the exact total, a float or double
  // to the floating one; any other value spoils the aggregate.
  static void add_to_sum(Accumulator& acc, const xsd::TypedValue& v) {
    const auto* n = v.state == xsd::TypedValue::State::Known ? std::get_if<xsd::Numeric>(&v.value.data) : nullptr;
    if (!n) {
      acc.failed = true;
      return;
    }
    if (n->type() == xsd::NumericType::Integer || n->type() == xsd::NumericType::Decimal) {
      acc.exact.add(n->exact());
      acc.exact_type = std::max(acc.exact_type.value_or(n->type()), n->type());
      return;
    }
    if (!acc.floating) {
      acc.floating = *n;
      return;
    }
    auto total = xsd::add(*acc.floating, *n);
    if (!total) {
      acc.failed = true;
      return;
    }
    acc.floating = *total;
  }

  // A value of at most VALUE_BITS bits and MAX_SCALE fractional digits, and its datatype.
  struct SmallValue {
    std::int64_t mantissa;
    std::int32_t scale;
    xsd::Datatype datatype;
    bool decimal;

    static SmallValue of(const xsd::TypedValue& v) {
      const xsd::Numeric& n = std::get<xsd::Numeric>(v.value.data);
      return SmallValue{static_cast<std::int64_t>(n.exact().mantissa()), n.exact().scale(), v.value.datatype,
                        n.type() == xsd::NumericType::Decimal};
    }
    // The decoded value it was made of (the digits fit a decimal: the make cannot fail).
    xsd::TypedValue typed() const {
      const xsd::Decimal exact = *xsd::Decimal::make(mantissa, scale);
      return xsd::TypedValue{xsd::TypedValue::State::Known,
                             xsd::Value{datatype, decimal ? xsd::Numeric::decimal(exact) : xsd::Numeric::integer(exact)}};
    }
  };

  // Decodes the pending values' distinct ids in id order, then folds them: per accumulator
  // as scaled integers when every value is a small exact number, else one by one in row order
  // (the order floats and doubles add in).
  std::expected<void, EvalError> fold_pending() {
    if (pending_.empty()) return {};
    struct Ranked {
      Id id;
      std::uint32_t row;   // the place in pending_
      std::uint32_t slot;  // the accumulator's place in batch_accs_
    };
    std::vector<Ranked> by_id(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i)
      by_id[i] = Ranked{pending_[i].id, static_cast<std::uint32_t>(i), pending_[i].slot};
    // By id, rows of one id in row order (the sort is stable and by_id is in row order).
    util::radix_sort(by_id, [](const Ranked& r) { return r.id; });
    std::vector<Id> distinct;  // in id order
    for (std::size_t i = 0; i < by_id.size(); ++i) {
      if (i == 0 || by_id[i].id != by_id[i - 1].id) distinct.push_back(by_id[i].id);
    }
    // The values of the distinct ids: small ones while every one is, else decoded ones (the
    // small ones read before the first that is not turned back into decoded ones).
    bool all_small = true;
    std::vector<SmallValue> small;
    std::vector<xsd::TypedValue> values;
    small.reserve(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); i += READ_TOGETHER) {
      std::span<const Id> part(distinct.data() + i, std::min(READ_TOGETHER, distinct.size() - i));
      QUARN_TRY(std::vector<xsd::TypedValue> read, ctx_.terms.typed_values_once(part));
      for (xsd::TypedValue& v : read) {
        if (all_small && small_exact(v)) {
          small.push_back(SmallValue::of(v));
          continue;
        }
        if (all_small) {
          all_small = false;
          values.reserve(distinct.size());
          for (const SmallValue& earlier : small) values.push_back(earlier.typed());
          std::vector<SmallValue>().swap(small);
        }
        values.push_back(std::move(v));
      }
    }
    if (all_small) {
      fold_small(by_id, small);
    } else {
      std::vector<std::uint32_t> value_of(pending_.size());
      std::size_t value = 0;
      for (std::size_t i = 0; i < by_id.size(); ++i) {
        if (i > 0 && by_id[i].id != by_id[i - 1].id) ++value;
        value_of[by_id[i].row] = static_cast<std::uint32_t>(value);
      }
      for (std::size_t i = 0; i < pending_.size(); ++i) {
        Accumulator& acc = *batch_accs_[pending_[i].slot];
        if (!acc.failed) add_to_sum(acc, values[value_of[i]]);
      }
    }
    pending_.clear();
    batch_accs_.clear();
    ++batch_;
    return {};
  }

  // Adds a batch's small values per accumulator: each scaled to the batch's largest scale
  // (below 2^40 * 10^12 < 2^80, so 2^20 of them stay below 2^100, 31 digits), then each sum
  // added to its accumulator's exact total, as a decimal when a decimal went into it.
  template <class Records>
  void fold_small(const Records& by_id, const std::vector<SmallValue>& small) {
    int scale = 0;
    for (const SmallValue& v : small) scale = std::max(scale, v.scale);
    std::array<__int128, MAX_SCALE + 1> power{};
    power[0] = 1;
    for (int i = 1; i <= MAX_SCALE; ++i) power[i] = power[i - 1] * 10;
    struct Sum {
      __int128 scaled = 0;
      bool decimal = false;
    };
    std::vector<Sum> sums(batch_accs_.size());
    std::size_t value = 0;
    for (std::size_t i = 0; i < by_id.size(); ++i) {
      if (i > 0 && by_id[i].id != by_id[i - 1].id) ++value;
      const SmallValue& v = small[value];
      Sum& sum = sums[by_id[i].slot];
      sum.scaled += v.mantissa * power[scale - v.scale];
      sum.decimal = sum.decimal || v.decimal;
    }
    for (std::size_t slot = 0; slot < sums.size(); ++slot) {
      Accumulator& acc = *batch_accs_[slot];
      if (acc.failed) continue;
      const Sum& sum = sums[slot];
      // Below 2^100, within a decimal's 38 digits: the make cannot fail.
      acc.exact.add(*xsd::Decimal::make(sum.scaled, scale));
      const auto type = sum.decimal ? xsd::NumericType::Decimal : xsd::NumericType::Integer;
      acc.exact_type = std::max(acc.exact_type.value_or(type), type);
    }
  }

  // A SUM's value: the exact total rounded once, an integer while only integers went in; with
  // floats or doubles, the exact total read into their type (rounded once) plus their total.
  // Nothing when the exact total overflows a decimal.
  static std::optional<xsd::Numeric> sum_of(const Accumulator& acc) {
    if (!acc.floating) {
      if (!acc.exact_type) return xsd::Numeric();  // the integer 0
      auto total = acc.exact.total();
      if (!total) return std::nullopt;
      return *acc.exact_type == xsd::NumericType::Decimal ? xsd::Numeric::decimal(*total) : xsd::Numeric::integer(*total);
    }
    // (Without integers or decimals that total is 0, which a sum starts from: -0 comes out 0.)
    const std::string text = acc.exact.text();
    const xsd::Numeric exact = acc.floating->type() == xsd::NumericType::Float
                                   ? xsd::Numeric::of_float(*xsd::parse_float(text))
                                   : xsd::Numeric::of_double(*xsd::parse_double(text));
    auto sum = xsd::add(exact, *acc.floating);
    if (!sum) return std::nullopt;
    return *sum;
  }

  // An AVG's value: the exact total divided by the count, rounded once; with floats or doubles,
  // the SUM divided by the count in their arithmetic.
  static std::optional<xsd::Numeric> mean_of(const Accumulator& acc) {
    if (acc.count == 0) return xsd::Numeric();  // the integer 0
    if (!acc.floating) {
      auto mean = acc.exact.mean(acc.count);
      if (!mean) return std::nullopt;
      return xsd::Numeric::decimal(*mean);
    }
    std::optional<xsd::Numeric> total = sum_of(acc);
    if (!total) return std::nullopt;
    // The count, an integer, takes the total's type (every count is below 10^38).
    auto mean = xsd::divide(*total, xsd::Numeric::integer(*xsd::Decimal::make(acc.count, 0)));
    if (!mean) return std::nullopt;
    return *mean;
  }

  std::expected<Id, EvalError> finish(const AggregateSpec& spec, const Accumulator& acc) {
    switch (spec.function) {
      case AggregateFunction::Count:
        return ctx_.terms.intern(xsd::value_literal(integer_value(acc.count).value));
      case AggregateFunction::Sample:
      case AggregateFunction::Min:
      case AggregateFunction::Max:
        return acc.chosen;
      case AggregateFunction::Sum:
      case AggregateFunction::Avg: {
        if (acc.failed) return UNBOUND;
        std::optional<xsd::Numeric> n = spec.function == AggregateFunction::Sum ? sum_of(acc) : mean_of(acc);
        if (!n) return UNBOUND;
        return ctx_.terms.intern(xsd::numeric_literal(*n));
      }
      case AggregateFunction::GroupConcat: {
        if (acc.failed) return UNBOUND;
        return ctx_.terms.intern(rdf::Term::literal(texts_.joined(acc.text)));
      }
    }
    return UNBOUND;
  }

  SourcePtr input_;
  std::vector<GroupKey> keys_;
  std::vector<AggregateSpec> aggregates_;
  EvalContext& ctx_;
  GraphSelector graph_;
  bool read_ = false;
  // The keys of the groups, each group's place its number in the order first seen; and the
  // groups' accumulators, in chunks: dropping the groups frees a few blocks and chunks, not a
  // node, a key and a list of accumulators per group.
  std::optional<util::RowSet> groups_;
  std::vector<std::unique_ptr<Accumulator[]>> chunks_;
  std::size_t chunk_groups_ = 0;  // the groups the last chunk holds
  std::size_t chunk_used_ = 0;    // and those it holds already
  std::vector<Accumulator*> group_accumulators_;  // per group, its first accumulator
  // The GROUP_CONCAT texts of every group, dropped with the groups as a few blocks.
  util::TextPieces texts_;
  // A SUM or AVG argument waiting to be decoded and folded into its group's total.
  struct Pending {
    std::uint32_t slot;  // the accumulator's place in batch_accs_
    Id id;
  };
  std::vector<Pending> pending_;
  // The accumulators the pending values go to, numbered in batch batch_.
  std::vector<Accumulator*> batch_accs_;
  std::uint64_t batch_ = 1;
  std::size_t pos_ = 0;
};

}  // namespace

SourcePtr make_group(SourcePtr input, std::vector<GroupKey> keys,
                     std::vector<AggregateSpec> aggregates, EvalContext& ctx, GraphSelector graph) {
  return std::make_unique<GroupBy>(std::move(input), std::move(keys), std::move(aggregates), ctx, graph);
}

}  // namespace quarn::sparql
