// The schedule of a loan and its chart: the balance after each period as a
// line, the deductions of each period as stacked bars.
#pragma once

#include <string>
#include <vector>

namespace duvak::cli {

// One period of a loan's schedule, its amounts exact.
struct ScheduleRow {
  std::string period;
  bool due = false;  // an installment was deducted (a capital or interest entry)
  double capital = 0, interest = 0, charge = 0, late = 0;
  double balance = 0;  // after the period was closed
};

// A self-contained SVG document: labelled axes (deductions on the left,
// balance on the right), a legend, amounts rounded to `decimals` in its
// labels; white ground, for the screen and for print.
std::string schedule_svg(const std::string& loan, const std::vector<ScheduleRow>& rows,
                         int decimals);

// Text escaped for XML and HTML.
std::string escaped(std::string_view text);

}  // namespace duvak::cli
