#pragma once
// Small helpers for the 128-bit integers that carry decimal mantissas (private to xsd/).
#include <string>

namespace quarn::xsd::detail {

using u128 = unsigned __int128;
using i128 = __int128;

// 10^n for n in 0..38.
u128 pow10(int n);
// Decimal digits of an unsigned value ("0" for zero).
std::string u128_digits(u128 value);
inline u128 magnitude(i128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }

}  // namespace quarn::xsd::detail
