/*
 * Turns a range filter with a constant into the sorted id intervals that a scan has to read. The
 * constant's datatype picks an inline kind, the operator cuts that kind's id interval at the
 * constant, and kinds that cannot be cut are added whole. The result may hold too many objects but
 * must not miss one, since the filter still judges each.
 */
#include "engine/bindjoin/object_ranges.h"

#include <algorithm>

#include "rdf/vocab.h"

namespace quarn::engine::bindjoin {

namespace {

constexpr std::uint64_t kind_lowest(core::TermKind kind) {
  return static_cast<std::uint64_t>(kind) << core::PAYLOAD_BITS;
}
constexpr std::uint64_t kind_highest(core::TermKind kind) {
  return kind_lowest(kind) | core::PAYLOAD_MASK;
}
ObjectRange whole(core::TermKind kind) {
  return {core::TermId(kind_lowest(kind)), core::TermId(kind_highest(kind))};
}

// The inline ids of -0 and +0: negative zero sorts just below positive zero.
constexpr std::uint64_t NEGATIVE_ZERO = kind_lowest(core::TermKind::Float) | 0x7FFFFFFFu;
constexpr std::uint64_t POSITIVE_ZERO = kind_lowest(core::TermKind::Float) | 0x80000000u;

}  // namespace

// For `?v > 5` with an inline integer of id c, the result is c + 1 up to the highest Integer id,
// plus all of Float and Literal.
std::optional<std::vector<ObjectRange>> literal_datatype_kind(const RangeCondition& range,
                                                              core::TermId constant_id) {
  const std::string& datatype = range.constant.datatype();
  core::TermKind kind;
  if (datatype == rdf::ns::XSD_INTEGER) {
    kind = core::TermKind::Integer;
  } else if (datatype == rdf::ns::XSD_FLOAT) {
    kind = core::TermKind::Float;
  } else if (datatype == rdf::ns::XSD_DATE_TIME) {
    kind = core::TermKind::DateTime;
  } else {
    return std::nullopt;
  }
  if (constant_id.kind() != kind) return std::nullopt;
  const std::uint64_t c = constant_id.raw();
  const std::uint64_t lo = kind_lowest(kind);
  const std::uint64_t hi = kind_highest(kind);
  std::uint64_t first;
  std::uint64_t last;
  switch (range.op) {
    case RangeOp::Greater:
      // c + 1 would run over into the ids of the next kind.
      if (c == hi) return std::nullopt;
      first = c + 1;
      last = hi;
      break;
    case RangeOp::GreaterOrEqual:
      first = c;
      last = hi;
      break;
    case RangeOp::Less:
      // c - 1 would fall into the ids of the kind below.
      if (c == lo) return std::nullopt;
      first = lo;
      last = c - 1;
      break;
    case RangeOp::LessOrEqual:
    default:
      first = lo;
      last = c;
      break;
  }
  // -0 and +0 are equal numbers with two ids: a range bounded at either zero covers both.
  if (c == NEGATIVE_ZERO || c == POSITIVE_ZERO) {
    // For `?v >= 0.0` with the id of +0, `first` moves down to -0, which would otherwise be
    // missed.
    first = std::min(first, NEGATIVE_ZERO);
    last = std::max(last, POSITIVE_ZERO);
    if (range.op == RangeOp::Greater || range.op == RangeOp::GreaterOrEqual) last = hi;
    if (range.op == RangeOp::Less || range.op == RangeOp::LessOrEqual) first = lo;
  }
  std::vector<ObjectRange> out;
  out.push_back(whole(core::TermKind::Literal));
  // Numbers compare across the two kinds: `?v > 5` accepts a float 7.5, whose id lies outside the
  // Integer interval.
  if (kind == core::TermKind::Float) out.push_back(whole(core::TermKind::Integer));
  if (kind == core::TermKind::Integer) out.push_back(whole(core::TermKind::Float));
  if (first <= last) out.emplace_back(core::TermId(first), core::TermId(last));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quarn::engine::bindjoin
