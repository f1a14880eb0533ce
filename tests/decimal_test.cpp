/*
 * Holds the helpers for decimal rounding, division and number text to tables of inputs with exact
 * results, compared by EXPECT_EQ with no tolerance, so an error of one unit in the last place
 * fails. The tables run through halves, negative values, overflow and division by zero. Where a
 * table would be too thin, several million generated values are checked against the standard
 * library's own shortest digits, from a constant seed so that each run sees the same numbers.
 */
#include "support/decimal.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
  // A negative zero compares equal to 0, so the table row for -0.4 cannot see the sign; signbit
  // can.
  EXPECT_FALSE(std::signbit(round_decimal(-0.4, 0)));
  // Multiple names the step instead of the places: a millionth gives what 6 places give, a
  // ten-thousandth what 4 give.
  EXPECT_EQ(round_to(2.0 / 1200, Multiple::kMillionth), 0.001667);
  EXPECT_EQ(round_to(10.169976, Multiple::kTenThousandth), 10.17);
  EXPECT_EQ(round_to(7.5, Multiple::kUnit), 8);
}

TEST(RoundDecimal, NonFiniteValuesPassThrough) {
  // NaN equals nothing, itself included, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(round_decimal(std::numeric_limits<double>::quiet_NaN(), 0)));
  EXPECT_EQ(round_decimal(std::numeric_limits<double>::infinity(), 2),
            std::numeric_limits<double>::infinity());
}

TEST(DecimalDivide, QuotientAndDivisionByZero) {
  EXPECT_EQ(decimal_divide(1, 12), 1.0 / 12);
  EXPECT_EQ(decimal_divide(365, 30), 365.0 / 30);
  // A zero divisor gives 0, not the infinity of plain floating-point division.
  EXPECT_EQ(decimal_divide(5, 0), 0);
}

// 10.167 / 1200 is exactly 0.0084725, a half at six places, and goes up to 0.008473; rounding the
// binary quotient, which lies just below, would give 0.008472.
TEST(RoundQuotient, ExactDecimalQuotientHalvesAwayFromZero) {
  const struct {
    double dividend, divisor;
    int places;
    double expected;
  } cases[] = {
      {2, 1200, 6, 0.001667},
      {3, 1200, 6, 0.0025},
      {10.17, 1200, 6, 0.008475},
      // Exact halves whose nearest double lies just below the half.
      {10.167, 1200, 6, 0.008473},
      {1.005, 1200, 6, 0.000838},
      {0.009, 1200, 6, 0.000008},
      {0.0006, 1200, 6, 0.000001},
      {0.0005, 1200, 6, 0},
      {-10.167, 1200, 6, -0.008473},
      {10.167, -1200, 6, -0.008473},
      {1, 12, 4, 0.0833},
      {365, 30, 0, 12},
      {5, 2, 0, 3},
      {0.25, 0.1, 0, 3},  // 2.5
      {1e-300, 1e-310, 6, 1e10},
      {123456789, 1e-9, 6, 123456789e9},
      {5, 0, 6, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_quotient(c.dividend, c.divisor, c.places), c.expected)
        << c.dividend << " / " << c.divisor << " at " << c.places;
  }
  EXPECT_FALSE(std::signbit(round_quotient(-0.0005, 1200, 6)));
  // Twice the largest double has no finite value, so the overflow comes out as infinity.
  EXPECT_EQ(round_quotient(std::numeric_limits<double>::max(), 0.5, 6),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(round_quotient(10.167, 1200, Multiple::kMillionth), 0.008473);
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

// The shortest plain digits as the standard library writes them, for
// every whole number from -2 000 000 to 2 000 000, random whole numbers up
// to 2^53 and past it, the numbers around 2^53, and random reals; and a
// whole number has no decimals to round.
TEST(RealText, WholeNumbersAsTheShortestDigitsGiveThem) {
  // With no precision given, to_chars writes the fewest digits that read back as the same double.
  // Zero is set apart because -0.0 would be written as -0.
  const auto shortest = [](double v) {
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return v == 0 ? std::string("0") : std::string(buffer, end.ptr);
  };
  std::vector<double> values;
  for (int i = -2'000'000; i <= 2'000'000; ++i) values.push_back(i);
  std::mt19937_64 random(7);
  for (int i = 0; i < 200'000; ++i) {
    // The second draw picks the shift, which spreads the values over all magnitudes up to 2^64.
    // Since C++17 the left operand of a shift is evaluated first, so the seed alone settles the
    // values.
    const auto whole = static_cast<double>(random() >> (random() % 64));
    values.insert(values.end(), {whole, -whole, whole / 1024, std::ldexp(whole, -60)});
  }
  for (int k = -3000; k <= 3000; ++k) {
    // Past 2^53 neighbouring doubles are 2 apart and just below it 1 apart, so the halves are
    // rounded as they are formed and every value here is whole.
    values.insert(values.end(), {0x1p53 + 2 * k, -0x1p53 - 2 * k, 0x1p53 - k * 0.5});
  }
  for (const double v : values) {
    ASSERT_EQ(real_text(v), shortest(v)) << v;
    if (std::trunc(v) == v) {
      ASSERT_EQ(round_decimal(v, 2), v) << v;
    }
  }
}

// Only blanks are skipped around the digits; an exponent, a tab or a second point makes the whole
// text 0, not just the part after it.
TEST(TextNumber, PlainDecimalsOnly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},    {"1", 1},   {"  12  ", 12}, {"-3", -3}, {"+4", 4},   {"2.5", 2.5},
      {".5", 0.5}, {"5.", 5},  {"256", 256},   {"03", 3},  {"", 0},     {"   ", 0},
      {"abc", 0},  {"1e3", 0}, {"1,5", 0},     {"1 2", 0}, {"--1", 0},  {"1.2.3", 0},
      {"inf", 0},  {"nan", 0}, {"-", 0},       {".", 0},   {"0x10", 0}, {"\t1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_number(c.text), c.value) << '"' << c.text << '"';
  }
}

// -1 wraps to 255, and 1.9 loses its fraction before the byte is taken.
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

namespace duvak {
namespace {

// Values beyond 32 bits stop at the nearest end instead of wrapping, and NaN gives 0.
TEST(TruncatedLong, TowardZeroWithinTheLongsRange) {
  EXPECT_EQ(truncated_long(30.9), 30);
  EXPECT_EQ(truncated_long(-30.9), -30);
  EXPECT_EQ(truncated_long(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(truncated_long(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(truncated_long(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace duvak
