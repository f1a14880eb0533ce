#include "support/day_number.hpp"

#include <gtest/gtest.h>

namespace duvak {
namespace {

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
