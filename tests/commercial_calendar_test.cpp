#include "support/commercial_calendar.hpp"

#include <gtest/gtest.h>

namespace duvak {
namespace {

TEST(CommercialCalendar, ThirtyDayMonths) {
  const struct {
    DayNumber from;
    std::int32_t days;
    DayNumber expected;
  } cases[] = {
      {day_number(1, 15, 2023), 30, day_number(2, 15, 2023)},
      {day_number(1, 31, 2023), 30, day_number(2, 28, 2023)},  // 31 counts as 30; back to Feb's end
      {day_number(1, 30, 2024), 30, day_number(2, 29, 2024)},
      {day_number(2, 28, 2023), 30, day_number(3, 30, 2023)},  // Feb's last day counts as 30
      {day_number(2, 28, 2024), 30, day_number(3, 28, 2024)},  // not the last day in a leap year
      {day_number(2, 29, 2024), 1, day_number(3, 1, 2024)},
      {day_number(3, 1, 2024), 30, day_number(4, 1, 2024)},
      {day_number(3, 31, 2024), 1, day_number(4, 1, 2024)},
      {day_number(12, 15, 2023), 30, day_number(1, 15, 2024)},
      {day_number(1, 1, 2024), 360, day_number(1, 1, 2025)},
      {day_number(1, 10, 2024), 0, day_number(1, 10, 2024)},
      {0, 30, 30},  // no date: the plain sum
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commercial_add(c.from, c.days, '+'), c.expected)
        << date_text(c.from) << " + " << c.days;
  }
  EXPECT_EQ(commercial_add(day_number(3, 15, 2024), 30, '-'), day_number(2, 15, 2024));
}

}  // namespace
}  // namespace duvak
