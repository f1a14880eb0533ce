// The commercial reckoning of dates: every month has 30 days.
//
// A date counts as day 30 when it is the 31st of its month or the last day of
// February. Adding days moves through 30-day months, and converting back, a
// day past the end of February gives February's last day. A day number below
// 1 (no date) gives the plain sum.
#pragma once

#include <cstdint>

#include "support/day_number.hpp"

namespace duvak {

// The day number `days` days after (sign '+') or before (any other sign) `day`.
DayNumber commercial_add(DayNumber day, std::int32_t days, char sign);

}  // namespace duvak
