// Amounts as the payroll pays them: the library's decimal rounding, written
// with the currency's decimals.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/amount.hpp"

namespace duvak {
namespace {

TEST(Amount, RoundsAsThePayrollPays) {
  // amount, decimals, the table's text, the csv's digits
  const std::vector<std::tuple<double, int, std::string, std::string>> cases = {
      {11519.999999999998, 2, "11520.00", "11520"},
      {3143.9999999999995, 2, "3144.00", "3144"},
      {1.005, 2, "1.01", "1.01"},  // the shortest text 1.005, a half: away from zero
      {-1.005, 2, "-1.01", "-1.01"},
      {2.5, 0, "3", "3"},
      {-2.5, 0, "-3", "-3"},
      {9.5, 2, "9.50", "9.5"},
      {0.004, 2, "0.00", "0"},
      {-0.004, 2, "0.00", "0"},  // never a negative zero
      {52400, 3, "52400.000", "52400"},
      {0.1234567891, 9, "0.123456789", "0.123456789"},
      {123456789012.345, 2, "123456789012.35", "123456789012.35"},
  };
  for (const auto& [amount, decimals, text, digits] : cases) {
    EXPECT_EQ(amount_text(amount, decimals), text) << amount << " at " << decimals;
    EXPECT_EQ(amount_digits(amount, decimals), digits) << amount << " at " << decimals;
  }
}

}  // namespace
}  // namespace duvak
