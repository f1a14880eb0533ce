#include "support/decimal.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace duvak {
namespace {

TEST(RoundDecimal, RoundsTheShortestDecimalTextHalvesAwayFromZero) {
  const struct {
    double value;
    int places;
    double expected;
  } cases[] = {
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {3.5, 0, 4},
      {2.4999999, 0, 2},
      {1.005, 2, 1.01},  // the double lies below 1.005; its shortest text does not
      {1.0049999999, 2, 1.0},
      {0.0016666666666666668, 6, 0.001667},
      {2.0 / 1200, 6, 0.001667},
      {10.169976, 4, 10.17},
      {0.0084749983, 6, 0.008475},
      {0.00986301369863, 8, 0.00986301},
      {94559.8, 0, 94560},
      {509999.99999999994, 0, 510000},
      {250.4, 0, 250},
      {250.6, 0, 251},
      {300 - 49.6, 0, 250},
      {9.9999995, 6, 10},
      {-9.5, 0, -10},
      {-99.995, 2, -100},
      {-0.4, 0, 0},
      {123, 0, 123},
      {0.1, 4, 0.1},
      {1e20, 0, 1e20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_decimal(c.value, c.places), c.expected) << c.value << " at " << c.places;
  }
  EXPECT_FALSE(std::signbit(round_decimal(-0.4, 0)));
  EXPECT_EQ(round_to(2.0 / 1200, Multiple::kMillionth), 0.001667);
  EXPECT_EQ(round_to(10.169976, Multiple::kTenThousandth), 10.17);
  EXPECT_EQ(round_to(7.5, Multiple::kUnit), 8);
}

TEST(RoundDecimal, NonFiniteValuesPassThrough) {
  EXPECT_TRUE(std::isnan(round_decimal(std::numeric_limits<double>::quiet_NaN(), 0)));
  EXPECT_EQ(round_decimal(std::numeric_limits<double>::infinity(), 2),
            std::numeric_limits<double>::infinity());
}

TEST(DecimalDivide, QuotientAndDivisionByZero) {
  EXPECT_EQ(decimal_divide(1, 12), 1.0 / 12);
  EXPECT_EQ(decimal_divide(365, 30), 365.0 / 30);
  EXPECT_EQ(decimal_divide(5, 0), 0);
}

TEST(RealText, ShortestPlainDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {94560, "94560"},
      {0.02, "0.02"},
      {-0.02, "-0.02"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1.25e-7, "0.000000125"},
      {2.0 / 1200, "0.0016666666666666668"},
      {-510000, "-510000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(real_text(c.value), c.text);
  }
}

TEST(TextNumber, PlainDecimalsOnly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},        {"1", 1},          {"  12  ", 12},   {"-3", -3},     {"+4", 4},
      {"2.5", 2.5},    {".5", 0.5},       {"5.", 5},        {"256", 256},   {"03", 3},
      {"", 0},         {"   ", 0},        {"abc", 0},       {"1e3", 0},     {"1,5", 0},
      {"1 2", 0},      {"--1", 0},        {"1.2.3", 0},     {"inf", 0},     {"nan", 0},
      {"-", 0},        {".", 0},          {"0x10", 0},      {"\t1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_number(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(LowByte, LowestEightBitsOfTheInteger) {
  EXPECT_EQ(low_byte(0), 0);
  EXPECT_EQ(low_byte(1), 1);
  EXPECT_EQ(low_byte(255), 255);
  EXPECT_EQ(low_byte(256), 0);
  EXPECT_EQ(low_byte(257), 1);
  EXPECT_EQ(low_byte(1.9), 1);
  EXPECT_EQ(low_byte(-1), 255);
  EXPECT_EQ(low_byte(1e300), 0);
  EXPECT_EQ(low_byte(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace duvak
