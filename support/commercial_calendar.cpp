/*
 * Turns the date into a count of days in 30-day months, shifts it, and splits the count back into
 * a date.
 */
#include "support/commercial_calendar.hpp"

namespace duvak {

DayNumber commercial_add(DayNumber day, std::int32_t days, char sign) {
  // Widened before negating, since the lowest int32 has no positive counterpart.
  const std::int64_t delta = sign == '+' ? days : -static_cast<std::int64_t>(days);
  if (day < 1) return static_cast<DayNumber>(day + delta);

  const CivilDate date = civil_date(day);
  std::int64_t day30 = date.day;
  if (day30 == 31 || (date.month == 2 && date.day == days_in_month(date.year, 2))) day30 = 30;
  const std::int64_t count = static_cast<std::int64_t>(date.year) * 360 +
                             static_cast<std::int64_t>(date.month - 1) * 30 + (day30 - 1) + delta;

  // Rounds down for negative counts too, keeping rest in 0 to 359: -1 gives year -1, rest 359.
  const std::int64_t year = count >= 0 ? count / 360 : (count - 359) / 360;
  const std::int64_t rest = count - year * 360;
  const std::int32_t month = static_cast<std::int32_t>(rest / 30) + 1;
  std::int32_t month_day = static_cast<std::int32_t>(rest % 30) + 1;
  const std::int32_t last = days_in_month(static_cast<std::int32_t>(year), month);
  // 31 January 2023 plus 30 gives rest 59, so month 2, day 30, cut to 28.
  if (month_day > last) month_day = last;
  return day_number(static_cast<std::int32_t>(year), month, month_day);
}

}  // namespace duvak
