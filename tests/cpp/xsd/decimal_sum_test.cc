#include "xsd/decimal_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quarn::xsd {
namespace {

const std::string N = "99999999999999999999999999999999999999";  // the largest mantissa

// The total and mean of the values added in every order (a seeded sample of orders for a long
// list), the same for each: the exact total rounded once ("overflow" for none).
TEST(DecimalSum, TotalAndMeanAreTheExactOnesRoundedOnceInAnyOrder) {
  struct Case {
    std::vector<std::string> values;
    std::string total;
    std::string mean;
  };
  std::vector<std::string> many(2000, N);
  many.insert(many.end(), 1999, "-" + N);
  const Case cases[] = {
      // Rounded after each addition, 10^37 + 0.4 stays 10^37 twice over.
      {{"10000000000000000000000000000000000000", "0.4", "0.4"},
       "10000000000000000000000000000000000001", "3333333333333333333333333333333333333.6"},
      // A partial sum past 38 digits, a total within them.
      {{N, "99999999999999999999999999999999999998", "-" + N}, "99999999999999999999999999999999999998",
       "33333333333333333333333333333333333333"},
      {{N, "0.00000000000000000000000000000000000001", "-" + N}, "0.00000000000000000000000000000000000001", "0"},
      // The total overflows; its mean fits.
      {{N, "1"}, "overflow", "50000000000000000000000000000000000000"},
      // A mean keeps the larger of 24 and the total's own digits after the point.
      {{"1.000000000000000000000000000001", "0", "0"}, "1.000000000000000000000000000001",
       "0.333333333333333333333333333334"},
      {{"0.1", "0.2", "0.7"}, "1", "0.333333333333333333333333"},
      {{"0.00000000000000000000000000000000000003", "0", "0"}, "0.00000000000000000000000000000000000003",
       "0.00000000000000000000000000000000000001"},
      // Half away from zero, below zero too.
      {{"-1", "-0.00000000000000000000000000000000000005"}, "-1.0000000000000000000000000000000000001",
       "-0.50000000000000000000000000000000000003"},
      // Partial sums far past 2^256 units.
      {many, N, "25006251562890722680670167541885471.368"},
  };
  std::mt19937 random(60);
  for (const Case& c : cases) {
    std::vector<std::string> order = c.values;
    std::sort(order.begin(), order.end());
    for (int turn = 0; turn < 24; ++turn) {
      DecimalSum sum;
      for (const std::string& v : order) sum.add(Decimal::parse(v).value());
      auto total = sum.total();
      EXPECT_EQ(total ? total->to_string() : "overflow", c.total) << c.values[0] << " turn " << turn;
      auto mean = sum.mean(order.size());
      EXPECT_EQ(mean ? mean->to_string() : "overflow", c.mean) << c.values[0] << " turn " << turn;
      if (order.size() > 8) std::shuffle(order.begin(), order.end(), random);
      else if (!std::next_permutation(order.begin(), order.end())) break;
    }
  }
}

// The exact total's text, which a float or double reads with one rounding.
TEST(DecimalSum, TextIsTheExactTotal) {
  struct Case {
    std::vector<std::string> values;
    std::string text;
  };
  const std::string zeros(38, '0');
  const Case cases[] = {
      {{}, "0." + zeros},
      {{N, N}, "199999999999999999999999999999999999998." + zeros},
      {{"-0.5", "0.00000000000000000000000000000000000001"}, "-0.49999999999999999999999999999999999999"},
  };
  for (const Case& c : cases) {
    DecimalSum sum;
    for (const std::string& v : c.values) sum.add(Decimal::parse(v).value());
    EXPECT_EQ(sum.text(), c.text);
  }
}

}  // namespace
}  // namespace quarn::xsd
