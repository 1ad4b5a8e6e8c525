#pragma once
// An exact wide value rounded back to a decimal, as decimal arithmetic and exact sums round
// (private to xsd/).
#include <expected>

#include "xsd/decimal.h"
#include "xsd/error.h"
#include "xsd/int128.h"

namespace quarn::xsd::detail {

// The error of a value whose integer part needs more than MAX_DIGITS digits.
XsdError overflow();

// The exact value m × 10^-scale (negative when `negative`) with at most MAX_DIGITS significant
// and `max_scale` (at most MAX_DIGITS) fractional digits: rounded once, half away from zero,
// when it has more; an overflow when its integer part alone has more than MAX_DIGITS digits.
std::expected<Decimal, XsdError> rounded(u256 m, bool negative, int scale, int max_scale = Decimal::MAX_DIGITS);

}  // namespace quarn::xsd::detail
