// The schedule of a loan and its chart: the balance after each period as a
// line, the deductions of each period as stacked bars.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settle/projection.hpp"
#include "support/text.hpp"

namespace duvak::cli {

// One period of a loan's schedule, its amounts exact.
using ScheduleRow = ProjectedPeriod;

// A self-contained SVG document: labelled axes (deductions on the left,
// balance on the right), a legend, amounts rounded to `decimals` in its
// labels; white ground, for the screen and for print.
std::string schedule_svg(const std::string& loan, const std::vector<ScheduleRow>& rows,
                         int decimals);

}  // namespace duvak::cli
