/*
 * Builds the whole chart as one string. A first pass over the rows finds the tallest stack of
 * deductions and the largest balance, each gets a scale that ends on a round tick, and y_d and y_b
 * then turn amounts into pixels for everything drawn later. SVG paints in document order, so the
 * grid comes first, then the bars, the balance line and the axes. Bars and legend both walk
 * kSeries, which keeps their colours and names in agreement.
 */
#include "cli/schedule_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "cli/language.hpp"
#include "support/amount.hpp"

namespace duvak::cli {
namespace {

// Coordinates go out to a tenth of a pixel. SVG accepts only a point as decimal sign, so this
// relies on an LC_NUMERIC locale that prints one.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A round step for about `ticks` ticks up to `top`.
double nice_step(double top, int ticks) {
  // log10 has no finite value at zero, so an empty or all-zero chart gets a step of 1.
  if (top <= 0) return 1;
  const double raw = top / ticks;
  // The power of ten at or below the raw step. For top 1234 and 5 ticks, raw is 246.8 and
  // magnitude 100; 100 and 200 are too small, so the step is 250.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * magnitude) return m * magnitude;
  }
  // Reached only if rounding in log10 or pow leaves raw just above the last candidate.
  return 10 * magnitude;
}

// The characters of a UTF-8 text, for the room its label takes.
std::size_t characters(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each character once, by
  // its lead byte.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The name is a message key that tr translates at drawing time, and the member pointer lets one
// loop read a different field for each series.
struct Series {
  const char* name;
  const char* colour;
  double ScheduleRow::*amount;
};
// The order here is the stacking order from the bottom up and the legend's order from the left.
constexpr Series kSeries[] = {
    {N_("Capital"), "#1f5fa8", &ScheduleRow::capital},
    {N_("Interest"), "#e08a1e", &ScheduleRow::interest},
    {N_("Charge"), "#4a9a4a", &ScheduleRow::charge},
    {N_("Late interest"), "#b03030", &ScheduleRow::late},
};

}  // namespace

std::string schedule_svg(const std::string& loan, const std::vector<ScheduleRow>& rows,
                         int decimals) {
  const double width = 900, height = 460;
  const double left = 90, right = 100, top = 50, bottom = 90;
  const double plot_w = width - left - right, plot_h = height - top - bottom;
  double top_deductions = 0, top_balance = 0;
  for (const ScheduleRow& r : rows) {
    // This sum must cover the same fields as kSeries, or a stack could rise above the scale.
    top_deductions = std::max(top_deductions, r.capital + r.interest + r.charge + r.late);
    top_balance = std::max(top_balance, r.balance);
  }
  const double d_step = nice_step(top_deductions, 5), b_step = nice_step(top_balance, 5);
  // Rounds up to a whole number of steps: 1234 with step 250 gives 1250. The lower bound of one
  // step keeps the divisor in y_d above zero when there are no amounts.
  const double d_top = std::max(d_step, std::ceil(top_deductions / d_step) * d_step);
  const double b_top = std::max(b_step, std::ceil(top_balance / b_step) * b_step);
  // At least one slot, so that an empty schedule does not divide by zero.
  const double n = std::max<double>(1, static_cast<double>(rows.size()));
  const double slot = plot_w / n;
  // The plot is 710 pixels wide, so 12 rows give bars of about 41; from 498 rows on, the one-pixel
  // minimum applies.
  const double bar = std::max(1.0, slot * 0.7);
  // SVG's y grows downwards: zero lies at 370 and d_top at 50.
  auto y_d = [&](double v) { return top + plot_h - v / d_top * plot_h; };
  auto y_b = [&](double v) { return top + plot_h - v / b_top * plot_h; };

  std::string s;
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
       number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
       "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<title>" + escaped(trf("Schedule of loan {0}", {loan})) + "</title>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += "<text x=\"" + number(left) + "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" +
       escaped(trf("Loan {0}: deductions per period and balance after each", {loan})) + "</text>\n";
  // Grid and the left axis: deductions.
  for (double v = 0; v <= d_top + d_step / 2; v += d_step) {
    // The half step in the loop's bound keeps the top tick even when repeated addition lands
    // slightly above d_top.
    s += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + plot_w) + "\" y1=\"" +
         number(y_d(v)) + "\" y2=\"" + number(y_d(v)) + "\" stroke=\"#dddddd\"/>\n";
    s += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y_d(v) + 4) +
         "\" text-anchor=\"end\">" + reader_number(amount_digits(v, decimals)) + "</text>\n";
  }
  for (double v = 0; v <= b_top + b_step / 2; v += b_step) {
    // Labels only: the grid lines belong to the left scale, and this one may have a different
    // number of ticks.
    s += "<text x=\"" + number(left + plot_w + 6) + "\" y=\"" + number(y_b(v) + 4) +
         "\" fill=\"#333333\">" + reader_number(amount_digits(v, decimals)) + "</text>\n";
  }
  s += "<text transform=\"translate(18 " + number(top + plot_h / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + escaped(tr("Deductions per period")) +
       "</text>\n";
  s += "<text transform=\"translate(" + number(width - 14) + " " + number(top + plot_h / 2) +
       ") rotate(90)\" text-anchor=\"middle\">" + escaped(tr("Balance after the period")) +
       "</text>\n";
  s += "<text x=\"" + number(left + plot_w / 2) + "\" y=\"" + number(height - 40) +
       "\" text-anchor=\"middle\">" + escaped(tr("Period")) + "</text>\n";
  // The bars, stacked.
  const std::size_t label_every = std::max<std::size_t>(1, rows.size() / 12);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScheduleRow& r = rows[i];
    const double x = left + slot * static_cast<double>(i) + (slot - bar) / 2;
    double base = 0;
    for (const Series& series : kSeries) {
      const double v = r.*series.amount;
      if (v <= 0) continue;
      // A rect is placed by its top edge. With d_top 250, 50 stacked on 200 starts at y 50 and is
      // 64 high. The nested title shows as a tooltip.
      s += "<rect class=\"bar\" x=\"" + number(x) + "\" y=\"" + number(y_d(base + v)) +
           "\" width=\"" + number(bar) + "\" height=\"" + number(y_d(base) - y_d(base + v)) +
           "\" fill=\"" + series.colour + "\"><title>" +
           escaped(trf("{0} {1}: {2}",
                       {r.period, tr(series.name), reader_number(amount_text(v, decimals))})) +
           "</title></rect>\n";
      base += v;
    }
    // Integer division thins the labels: 30 rows label every second period, while 23 still label
    // each one.
    if (i % label_every == 0) {
      s += "<text x=\"" + number(x + bar / 2) + "\" y=\"" + number(top + plot_h + 16) +
           "\" text-anchor=\"middle\" font-size=\"10\">" + escaped(r.period) + "</text>\n";
    }
  }
  // The balance, a line over the bars.
  if (!rows.empty()) {
    std::string points;
    // Points sit at the slot centres, in line with the bars, but are measured on the right-hand
    // scale.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      points += number(left + slot * (static_cast<double>(i) + 0.5)) + "," +
                number(y_b(rows[i].balance)) + " ";
    }
    s += "<polyline class=\"balance\" fill=\"none\" stroke=\"#222222\" stroke-width=\"2\" "
         "points=\"" +
         points + "\"/>\n";
  }
  s += "<line x1=\"" + number(left) + "\" x2=\"" + number(left) + "\" y1=\"" + number(top) +
       "\" y2=\"" + number(top + plot_h) + "\" stroke=\"#000000\"/>\n";
  s += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + plot_w) + "\" y1=\"" +
       number(top + plot_h) + "\" y2=\"" + number(top + plot_h) + "\" stroke=\"#000000\"/>\n";
  // The legend.
  double lx = left;
  const double ly = height - 18;
  for (const Series& series : kSeries) {
    const std::string name = tr(series.name);
    s += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly - 10) +
         "\" width=\"12\" height=\"12\" fill=\"" + series.colour + "\"/><text x=\"" +
         number(lx + 16) + "\" y=\"" + number(ly) + "\">" + escaped(name) + "</text>\n";
    // The text width is estimated at 6.5 pixels a character: 13 characters fit the minimum of 120,
    // 14 advance by 123.
    lx += std::max(120.0, 32 + 6.5 * static_cast<double>(characters(name)));
  }
  s += "<line x1=\"" + number(lx) + "\" x2=\"" + number(lx + 24) + "\" y1=\"" + number(ly - 4) +
       "\" y2=\"" + number(ly - 4) + "\" stroke=\"#222222\" stroke-width=\"2\"/><text x=\"" +
       number(lx + 30) + "\" y=\"" + number(ly) + "\">" + escaped(tr("Balance after")) +
       "</text>\n";
  s += "</svg>\n";
  return s;
}

}  // namespace duvak::cli
