// power: the nearest double to the exact power, the same on every platform.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/power.hpp"

namespace duvak {
namespace {

TEST(Power, NearestDoubleToTheExactPower) {
  // Expected values: the exact power to 45 digits, rounded once to double.
  // The first group are inputs where the C library of Linux or of 32-bit
  // Windows is one ulp off.
  const struct {
    double base;
    double exponent;
    double power;
  } cases[] = {
      {1.0003, 261, 0x1.14d8e19927c55p+0},  // 32-bit Windows' pow is one ulp off
      {1.0006, 300, 0x1.32789a1ecfa28p+0},  // 32-bit Windows' pow is one ulp off
      {1.0006, 24, 0x1.03b64240a202dp+0},   // the Linux pow is one ulp off
      {1.0012, 327, 0x1.7aed2d8f1ad86p+0},  // the Linux pow is one ulp off
      // Installments, quarterly rates made monthly, a falling factor.
      {1.015, 36, 0x1.b58a2b346e1eep+0},
      {1.0197578075207139, 4, 0x1.14d6ec343c358p+0},
      {1.0801, 1.0 / 12, 0x1.01a62b64e4ab0p+0},
      {1.02, 1.0 / 12, 0x1.006c3cefadadcp+0},
      {0.985, 120, 0x1.4df271e6b2984p-3},
      // Exact powers.
      {2, 10, 1024},
      {1.5, 2, 2.25},
      {4, 0.5, 2},
      {10, -2, 0.01},
      {1.1, 1, 1.1},
      {7, 0, 1},
      {-2, 3, -8},
      {-2, 2, 4},
      {-0.5, -1, -2},
      {0, 2, 0},
      {1, 1e300, 1},
      {2, 1024, std::numeric_limits<double>::infinity()},
      {0.5, 2000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.base << " ^ " << c.exponent);
    EXPECT_EQ(power(c.base, c.exponent), c.power);
  }
}

TEST(Power, SpecialValuesAsStdPow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(power(-2, 0.5)));
  EXPECT_TRUE(std::isnan(power(nan, 2)));
  EXPECT_TRUE(std::isnan(power(2, nan)));
  EXPECT_EQ(power(nan, 0), 1);
  EXPECT_EQ(power(0, -1), inf);
  EXPECT_EQ(power(inf, 2), inf);
  EXPECT_EQ(power(inf, -2), 0);
  EXPECT_EQ(power(2, inf), inf);
  EXPECT_EQ(power(0.5, inf), 0);
  EXPECT_EQ(power(-1, inf), 1);
}

}  // namespace
}  // namespace duvak
