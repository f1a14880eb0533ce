// The output of `duvak settle`: each loan as it is settled, then the totals.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settle/settle.hpp"

namespace duvak::cli {

// How a run's entries are printed. csv is meant for people and the
// spreadsheets they open it in: a text value that a spreadsheet would take
// for a formula is neutralised (csv_field()). csv-exact is the same csv with
// every value as it is, for programs, as json and jsonl are.
enum class Format { kTable, kCsv, kCsvExact, kJson, kJsonLines };

// The --format names of the formats, in the order the help lists them.
const std::vector<std::string>& format_names();

// The format of a name of format_names(); table for any other.
Format format_named(std::string_view name);

// A text value as a field of csv: quoted where it holds a comma, a double
// quote or a line break. Unless `exact`, a value that begins with =, +, -,
// @, a tab or a carriage return gets a leading apostrophe first, so that a
// spreadsheet opening the file shows it as text rather than run it as a
// formula. Amounts are numbers, never passed here.
std::string csv_field(std::string_view text, bool exact);
// The same field added to the end of `out`.
void append_csv_field(std::string& out, std::string_view text, bool exact);

// Writes the loans as the run hands them over, in loan order, and the totals
// at finish().
class Report : public SettleListener {
 public:
  virtual void finish(const SettleSummary& summary) = 0;
};

// With `run`, the report of a stored run (duvak show): its JSON names the
// run and leaves out what a run does not store (each loan's record buffer,
// statements, clipboard and stop messages). Table and csv show amounts as
// the payroll pays them, rounded to `decimals` places (support/amount.hpp);
// json keeps the exact values.
std::unique_ptr<Report> make_report(Format format, std::string_view period, std::ostream& out,
                                    std::optional<std::int64_t> run = std::nullopt,
                                    int decimals = 2);

}  // namespace duvak::cli
