// The output of `duvak settle`: each loan as it is settled, then the totals.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "settle/settle.hpp"

namespace duvak::cli {

enum class Format { kTable, kCsv, kJson };

// Writes the loans as the run hands them over, in loan order, and the totals
// at finish().
class Report : public SettleListener {
 public:
  virtual void finish(const SettleSummary& summary) = 0;
};

std::unique_ptr<Report> make_report(Format format, std::string_view period, std::ostream& out);

}  // namespace duvak::cli
