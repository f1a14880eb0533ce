// The output of `duvak settle`: each loan as it is settled, then the totals.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "settle/settle.hpp"

namespace duvak::cli {

enum class Format { kTable, kCsv, kJson, kJsonLines };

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
