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
      {day_number(2023, 1, 15), 30, day_number(2023, 2, 15)},
      {day_number(2023, 1, 31), 30, day_number(2023, 2, 28)},  // 31 counts as 30; back to Feb's end
      {day_number(2024, 1, 30), 30, day_number(2024, 2, 29)},
      {day_number(2023, 2, 28), 30, day_number(2023, 3, 30)},  // Feb's last day counts as 30
      {day_number(2024, 2, 28), 30, day_number(2024, 3, 28)},  // not the last day in a leap year
      {day_number(2024, 2, 29), 1, day_number(2024, 3, 1)},
      {day_number(2024, 3, 1), 30, day_number(2024, 4, 1)},
      {day_number(2024, 3, 31), 1, day_number(2024, 4, 1)},
      {day_number(2023, 12, 15), 30, day_number(2024, 1, 15)},
      {day_number(2024, 1, 1), 360, day_number(2025, 1, 1)},
      {day_number(2024, 1, 10), 0, day_number(2024, 1, 10)},
      {0, 30, 30},  // no date: the plain sum
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commercial_add(c.from, c.days, '+'), c.expected)
        << date_text(c.from) << " + " << c.days;
  }
  EXPECT_EQ(commercial_add(day_number(2024, 3, 15), 30, '-'), day_number(2024, 2, 15));
}

}  // namespace
}  // namespace duvak
