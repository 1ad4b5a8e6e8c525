// Number functions: arguments read from any literal with the decimal number grammar, results
// as xsd:double.
#include <cmath>
#include <numbers>

#include "functions/library.h"

namespace quarn::functions {
namespace {

template <typename F>
Result unary(Arguments a, F f) {
  if (a.empty()) return std::nullopt;
  auto x = number_argument(a[0]);
  if (!x) return std::nullopt;
  return double_literal(f(*x));
}

template <typename F>
Result binary(Arguments a, F f) {
  if (a.size() < 2) return std::nullopt;
  auto x = number_argument(a[0]);
  auto y = number_argument(a[1]);
  if (!x || !y) return std::nullopt;
  return double_literal(f(*x, *y));
}

}  // namespace

Result abs_value(Arguments a) { return unary(a, [](double x) { return std::fabs(x); }); }
Result ceiling_value(Arguments a) { return unary(a, [](double x) { return std::ceil(x); }); }
Result floor_value(Arguments a) { return unary(a, [](double x) { return std::floor(x); }); }
// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
Result round_half_away(Arguments a) { return unary(a, [](double x) { return std::round(x); }); }
Result square_root(Arguments a) { return unary(a, [](double x) { return std::sqrt(x); }); }
// A NaN loses to the other value; two NaNs give NaN.
Result minimum(Arguments a) { return binary(a, [](double x, double y) { return std::fmin(x, y); }); }
Result maximum(Arguments a) { return binary(a, [](double x, double y) { return std::fmax(x, y); }); }
Result pi(Arguments) { return double_literal(std::numbers::pi); }
Result e(Arguments) { return double_literal(std::numbers::e); }

}  // namespace quarn::functions
