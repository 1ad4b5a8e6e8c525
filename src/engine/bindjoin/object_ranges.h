#pragma once
// Object id ranges that hold every object a numeric or dateTime range filter may accept.
// Inline integers, floats and UTC dateTimes sort by value inside their kind, so a comparison
// with such a constant becomes a range of its kind; the other numeric kind and every
// dictionary literal are read whole and judged by the filter itself.
#include <optional>
#include <utility>
#include <vector>

#include "core/term_id.h"
#include "engine/bindjoin/plan.h"

namespace quarn::engine::bindjoin {

using ObjectRange = std::pair<core::TermId, core::TermId>;  // both inclusive

// `constant_id` is the store's id of the range's constant; nothing when no range applies
// (another datatype, a constant that is not inline), and the ordinary scan runs.
std::optional<std::vector<ObjectRange>> literal_datatype_kind(const RangeCondition& range,
                                                              core::TermId constant_id);

}  // namespace quarn::engine::bindjoin
