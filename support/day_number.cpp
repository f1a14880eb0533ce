#include "support/day_number.hpp"

#include <cmath>

namespace duvak {
namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian),
// after Howard Hinnant's days_from_civil.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): year, month, day
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count to the year before, which puts the leap day at the end of the year,
  // where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are moved first to round down: year -1 gives
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  // Days since 1 March: 1 April has mp = 1, and (153 + 2) / 5 + 1 - 1 = 31.
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil64 {
  std::int64_t year, month, day;
};

Civil64 civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era,
  // 0 to 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Day number 1 is 1 January of year 1.
constexpr std::int64_t kUnixEpochDay = 719163;

// The same as civil_from_days for the days from 1 January 1970 in
// [kFastFirst, kFastLast], in 32-bit unsigned arithmetic without a division
// that the compiler cannot make a multiplication (after Neri and Schneider,
// "Euclidean affine functions and their application to calendar
// algorithms"): the days are counted from 1 March of a year 82 eras of 400
// years before the epoch's, so that every one of the range is positive and
// four times it still fits 32 bits.
constexpr std::int64_t kFastShift = 82;  // eras of 400 years
constexpr std::int64_t kFastFirst = -146097 * kFastShift - 719468;
constexpr std::int64_t kFastLast = 1'000'000'000;

Civil64 civil_from_days_fast(std::int64_t z) {
  const auto n = static_cast<std::uint32_t>(z + 719468 + 146097 * kFastShift);
  // The century, and the day within it.
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t in_century = n1 % 146097 / 4;
  // The year within the century, and the day within the year.
  const std::uint32_t n2 = 4 * in_century + 3;
  const std::uint64_t p2 = std::uint64_t{2939745} * n2;
  const auto year_in_century = static_cast<std::uint32_t>(p2 >> 32);
  const auto in_year = static_cast<std::uint32_t>(p2 & 0xffffffffU) / 2939745 / 4;
  // The month counted from March, and the day within it.
  const std::uint32_t n3 = 2141 * in_year + 197913;
  const std::uint32_t month = n3 >> 16;
  const std::uint32_t day = (n3 & 0xffffU) / 2141;
  // January and February belong to the next year.
  const bool next_year = in_year >= 306;
  const std::int64_t year = static_cast<std::int64_t>(100 * century + year_in_century) -
                            400 * kFastShift + (next_year ? 1 : 0);
  return {year, static_cast<std::int64_t>(next_year ? month - 12 : month),
          static_cast<std::int64_t>(day + 1)};
}

Civil64 civil64(std::int64_t day) {
  const std::int64_t z = day - kUnixEpochDay;
  return z >= kFastFirst && z <= kFastLast ? civil_from_days_fast(z) : civil_from_days(z);
}

void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

bool is_leap_year(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t days_in_month(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): year, month, day
DayNumber day_number(std::int32_t year, std::int32_t month, std::int32_t day) {
  if (year >= 1 && month >= 1 && month <= 12) {
    // The same count without carrying months into years: the years before
    // the one that begins in March (so that a leap day is its last), their
    // leap days, and the days of the months from March on. Every one is
    // positive, so the divisions are by constants of unsigned numbers.
    const auto y = static_cast<std::uint32_t>(year - (month <= 2 ? 1 : 0));
    const auto from_march = static_cast<std::uint32_t>(month <= 2 ? month + 9 : month - 3);
    const std::int64_t days =
        std::int64_t{365} * y + y / 4 - y / 100 + y / 400 + (153 * from_march + 2) / 5;
    return static_cast<DayNumber>(days - 306 + day);
  }
  std::int64_t months = static_cast<std::int64_t>(year) * 12 + (month - 1);
  std::int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
  std::int64_t m = months - y * 12 + 1;
  // The day is added linearly to the first of the month, so it may run past it.
  std::int64_t n = days_from_civil(y, m, 1) + kUnixEpochDay + (day - 1);
  return static_cast<DayNumber>(n);
}

CivilDate civil_date(DayNumber day) {
  const Civil64 c = civil64(day);
  return {static_cast<std::int32_t>(c.year), static_cast<std::int32_t>(c.month),
          static_cast<std::int32_t>(c.day)};
}

std::int32_t year_of(DayNumber day) { return civil_date(day).year; }
std::int32_t month_of(DayNumber day) { return civil_date(day).month; }
std::int32_t day_of(DayNumber day) { return civil_date(day).day; }

std::int32_t february_days_to_30(DayNumber period_end) {
  if (period_end < 1) return 0;
  const CivilDate end = civil_date(period_end);
  return end.month == 2 && end.day >= 28 ? 30 - end.day : 0;
}

std::string date_text(double day) {
  // Below 1 is no date; beyond any year a payroll can hold is not a date either.
  if (!(day >= 1) || day > 1e12) return std::string();
  // The limit above lets through days beyond 32 bits, so this uses civil64 and not civil_date. NaN
  // never gets here, as it fails day >= 1.
  const Civil64 c = civil64(static_cast<std::int64_t>(std::trunc(day)));
  std::string out;
  out.reserve(10);
  append_padded(out, c.day, 2);
  out += '.';
  append_padded(out, c.month, 2);
  out += '.';
  append_padded(out, c.year, 4);
  return out;
}

}  // namespace duvak
