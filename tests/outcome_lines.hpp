// A listener that keeps every outcome a run hands over as one line: the loan,
// its error, its entries, trace rows and warnings, so that two runs compare
// as two lists of texts.
#pragma once

#include <string>
#include <vector>

#include "settle/settle.hpp"
#include "support/text.hpp"

namespace duvak::testing {

class OutcomeLines final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { lines.push_back("settled " + shown(o)); }
  void skipped(const LoanOutcome& o) override { lines.push_back("skipped " + shown(o)); }
  std::vector<std::string> lines;

 private:
  static std::string shown(const LoanOutcome& o) {
    std::string line = o.loan + " [" + o.error.value_or("") + "]";
    for (const ResultRow& e : o.entries)
      line += " " + e.concept_code + "=" + std::to_string(e.amount);
    for (const std::string& t : o.trace) line += " <" + std::string(trim_right(t)) + ">";
    for (const std::string& w : o.warnings) line += " !" + w;
    return line;
  }
};

}  // namespace duvak::testing
