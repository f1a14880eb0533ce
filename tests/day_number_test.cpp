#include "support/day_number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace duvak {
namespace {

// Fields run year, month, day, whereas day_number takes month, day, year; mind the swap when
// adding rows.
struct DateCase {
  std::int32_t year, month, day;
  DayNumber number;
};

// Day 1 is 1 January of year 1; the others follow by counting 365 days a
// year plus one for each Gregorian leap day (1900 and 2100 are not leap
// years, 2000 is).
const DateCase kDates[] = {
    {1, 1, 1, 1},          {1, 12, 31, 365},     {2, 1, 1, 366},          {4, 12, 31, 1461},
    {1900, 2, 28, 693654}, {1900, 3, 1, 693655}, {1970, 1, 1, 719163},    {2000, 2, 28, 730178},
    {2000, 2, 29, 730179}, {2000, 3, 1, 730180}, {2023, 12, 31, 738885},  {2024, 2, 29, 738945},
    {2100, 2, 28, 766703}, {2100, 3, 1, 766704}, {9999, 12, 31, 3652059},
};

TEST(DayNumber, KnownDates) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(day_number(c.year, c.month, c.day), c.number);
    const CivilDate date = civil_date(c.number);
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
  }
}

TEST(DayNumber, ConsecutiveDaysAcrossFourHundredYears) {
  DayNumber number = day_number(1899, 1, 1);
  for (std::int32_t year = 1899; year < 2301; ++year) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t day = 1; day <= days_in_month(year, month); ++day) {
        ASSERT_EQ(day_number(year, month, day), number) << year << "-" << month << "-" << day;
        ASSERT_EQ(year_of(number), year);
        ASSERT_EQ(month_of(number), month);
        ASSERT_EQ(day_of(number), day);
        ++number;
      }
    }
  }
}

// Year, month and day of a day number by plain 64-bit arithmetic, after
// Howard Hinnant's civil_from_days: what civil_date gives, however it
// computes it.
CivilDate reference_civil_date(std::int64_t day) {
  const std::int64_t z = day - 719163 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0)),
          static_cast<std::int32_t>(m), static_cast<std::int32_t>(d)};
}

// Every day of years -2700 to 11 000, a day in every 1009 of the whole range
// of a day number, and the days around where the calendar's arithmetic
// changes its way (below day -11 980 259 and past day 1 000 719 163).
TEST(DayNumber, CivilDateAsPlainArithmeticGivesOverTheWholeRange) {
  const auto same = [](std::int64_t day) {
    const CivilDate got = civil_date(static_cast<DayNumber>(day));
    const CivilDate want = reference_civil_date(day);
    return got.year == want.year && got.month == want.month && got.day == want.day;
  };
  for (std::int64_t day = -1'000'000; day <= 4'000'000; ++day) ASSERT_TRUE(same(day)) << day;
  for (std::int64_t day = INT32_MIN; day <= INT32_MAX; day += 1009) ASSERT_TRUE(same(day)) << day;
  for (const std::int64_t edge : {std::int64_t{INT32_MIN}, std::int64_t{-11'980'259},
                                  std::int64_t{1'000'719'163}, std::int64_t{INT32_MAX}}) {
    for (std::int64_t day = std::max<std::int64_t>(edge - 800, INT32_MIN);
         day <= std::min<std::int64_t>(edge + 800, INT32_MAX); ++day) {
      ASSERT_TRUE(same(day)) << day;
    }
  }
}

// The day number of a year, month and day by plain 64-bit arithmetic, the
// months carried into the years first (after Howard Hinnant's
// days_from_civil): what day_number gives, however it computes it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): year, month, day
DayNumber reference_day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t months = year * 12 + (month - 1);
  std::int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
  const std::int64_t m = months - y * 12 + 1;
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * ((m + 9) % 12) + 2) / 5;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<DayNumber>(era * 146097 + doe - 719468 + 719163 + (day - 1));
}

// Every month of years -500 to 10 500 with days that carry both ways, and
// years far out, the greatest among them.
TEST(DayNumber, DayNumberAsPlainArithmeticGives) {
  const auto check = [](std::int32_t year, std::int32_t month, std::int32_t day) {
    ASSERT_EQ(day_number(year, month, day), reference_day_number(year, month, day))
        << year << "-" << month << "-" << day;
  };
  for (std::int32_t year = -500; year <= 10'500; ++year) {
    for (std::int32_t month = -13; month <= 26; ++month) {
      for (std::int32_t day = -40; day <= 70; ++day) check(year, month, day);
    }
  }
  for (const std::int32_t year :
       {100'000, 5'879'610, 5'879'611, 1'000'000'000, INT32_MAX, -100'000, INT32_MIN + 1}) {
    for (const std::int32_t month : {-1, 0, 1, 2, 3, 12, 13}) {
      for (const std::int32_t day : {INT32_MIN / 2, -1, 0, 1, 31, 32, INT32_MAX / 2}) {
        check(year, month, day);
      }
    }
  }
}

TEST(DayNumber, OutOfRangeMonthAndDayCarry) {
  EXPECT_EQ(day_number(2023, 12, 32), day_number(2024, 1, 1));
  EXPECT_EQ(day_number(2023, 13, 1), day_number(2024, 1, 1));
  EXPECT_EQ(day_number(2024, 3, 0), day_number(2024, 2, 29));
  EXPECT_EQ(day_number(2024, 0, 1), day_number(2023, 12, 1));
}

TEST(DayNumber, LeapYears) {
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_TRUE(is_leap_year(2024));
  EXPECT_FALSE(is_leap_year(2100));
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2023, 2), 28);
}

TEST(DateText, FormatsWithLeadingZerosAndNoDateAsEmpty) {
  const struct {
    double day;
    const char* text;
  } cases[] = {
      {1, "01.01.0001"},
      {static_cast<double>(day_number(2024, 3, 9)), "09.03.2024"},
      {static_cast<double>(day_number(1999, 12, 31)), "31.12.1999"},
      {day_number(2000, 2, 29) + 0.9, "29.02.2000"},  // truncated toward zero
      {0, ""},
      {0.5, ""},
      {-3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_text(c.day), c.text) << c.day;
  }
}

}  // namespace
}  // namespace duvak

namespace duvak {
namespace {

TEST(FebruaryDaysTo30, OnlyPeriodsEndingLateInFebruary) {
  EXPECT_EQ(february_days_to_30(day_number(2023, 2, 28)), 2);
  EXPECT_EQ(february_days_to_30(day_number(2024, 2, 28)), 2);  // not the last day, still the 28th
  EXPECT_EQ(february_days_to_30(day_number(2024, 2, 29)), 1);
  EXPECT_EQ(february_days_to_30(day_number(2024, 2, 27)), 0);
  EXPECT_EQ(february_days_to_30(day_number(2024, 3, 31)), 0);
  EXPECT_EQ(february_days_to_30(0), 0);
}

}  // namespace
}  // namespace duvak
