// Day numbers: dates as a whole count of days.
//
// Day 1 is 1 January of year 1 in the proleptic Gregorian calendar, so every
// real date has a positive day number and consecutive days differ by one.
// A date field that holds nothing is day number 0; any value below 1 means
// "no date".
#pragma once

#include <cstdint>
#include <string>

namespace duvak {

using DayNumber = std::int32_t;

struct CivilDate {
  std::int32_t year;
  std::int32_t month;  // 1..12
  std::int32_t day;    // 1..31
};

bool is_leap_year(std::int32_t year);
std::int32_t days_in_month(std::int32_t year, std::int32_t month);

// The day number of a year, month and day. A month outside 1..12 carries into
// the year and a day outside the month carries into the following or
// preceding months, so (2023, 12, 32) is 1 January 2024.
DayNumber day_number(std::int32_t year, std::int32_t month, std::int32_t day);

// Year, month and day of a positive day number.
CivilDate civil_date(DayNumber day);
std::int32_t year_of(DayNumber day);
std::int32_t month_of(DayNumber day);
std::int32_t day_of(DayNumber day);

// Days that make a period ending on the 28th or 29th of February run to
// February's 30th day, as if every month had 30: 2 for the 28th, 1 for the
// 29th, and 0 for any other day or no date.
std::int32_t february_days_to_30(DayNumber period_end);

// A day number written as dd.mm.yyyy with leading zeros. A real day number is
// truncated toward zero first; anything below 1 (no date) is the empty text.
std::string date_text(double day);

}  // namespace duvak
