#pragma once
// The exact total of any number of decimals (integers among them), rounded once when it is
// read, so that it is the same for every order of the additions and a total that fits a
// decimal is never lost to a partial sum that does not.
//
// A decimal is a multiple of 10^-38 below 10^38 in magnitude: in units of 10^-38, below 10^76.
// The total of 2^64 of them stays below 2^317, so a fixed-point integer of five 64-bit limbs in
// two's complement holds it exactly: a fixed 40 bytes and a fixed number of steps per value,
// whatever the scales of the values added.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "xsd/decimal.h"
#include "xsd/error.h"

namespace quarn::xsd {

class DecimalSum {
 public:
  // At most 2^64 values over the sum's life.
  void add(const Decimal& value);

  // The total, rounded as decimal arithmetic rounds (38 significant digits, at most 38 after
  // the point); an overflow error when its integer part needs more than 38 digits.
  std::expected<Decimal, XsdError> total() const;
  // The total divided by `count` (not zero), rounded once as a quotient is: to 38 significant
  // digits and at most the larger of DIVISION_SCALE and the exact total's own digits after the
  // point.
  std::expected<Decimal, XsdError> mean(std::uint64_t count) const;
  // The exact total's decimal text, which a float or double reads with one rounding.
  std::string text() const;

 private:
  static constexpr int SCALE = Decimal::MAX_DIGITS;  // the unit is 10^-SCALE
  using Limbs = std::array<std::uint64_t, 5>;         // least significant first
  bool negative() const { return limb_.back() >> 63 != 0; }
  Limbs magnitude() const;

  Limbs limb_{};
};

}  // namespace quarn::xsd
