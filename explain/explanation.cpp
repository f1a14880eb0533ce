// The whole account of a call: its heading, then each step's account in the
// procedure's order (account.hpp), then its entries.
#include "explain/explanation.hpp"

#include <string>

#include "explain/account.hpp"
#include "explain/trace_reading.hpp"

namespace duvak::explain {
namespace {

std::string heading(const CallRecord& call) {
  std::string text =
      "Loan " + call.loan + ", employee " + call.employee + ", period " + call.period;
  if (call.run) return text + ", as run " + std::to_string(*call.run) + " settled it";
  text += ": settled as a dry run with tracing on; nothing was stored";
  if (call.settled_again_over) {
    text += " (from the loan's record as it was before run " +
            std::to_string(*call.settled_again_over) + ")";
  }
  return text;
}

// A stored run that was not traced: only its entries can be shown.
Part no_trace(const CallRecord& call) {
  Part part{"trace", "No trace", {}, {}};
  part.sentences.push_back("Tracing was off when run " + std::to_string(call.run.value_or(0)) +
                           " settled this loan, so the run stored none of the figures behind "
                           "its deductions; only its entries are shown.");
  part.sentences.push_back("duvak explain --period " + call.period + " --loan " + call.loan +
                           " settles it again as a dry run with tracing on.");
  return part;
}

}  // namespace

Explanation explain_call(const CallRecord& call, int decimals) {
  const TraceReading trace = read_trace(call.trace);
  const Account a{call, trace, call.context ? &*call.context : nullptr, decimals};
  Explanation out;
  out.loan = call.loan;
  out.employee = call.employee;
  out.period = call.period;
  out.run = call.run;
  out.traced = call.traced;
  out.heading = heading(call);
  out.entries = entry_meanings(a);
  if (!call.traced) {
    out.parts.push_back(no_trace(call));
  } else {
    out.parts.push_back(due_account(a));
    if (installment_due(trace)) {
      out.parts.push_back(installment_account(a));
      out.parts.push_back(interest_account(a));
      out.parts.push_back(capital_account(a));
      out.parts.push_back(charge_account(a));
      out.parts.push_back(late_interest_account(a));
    }
  }
  out.parts.push_back(entries_account(a, out.entries));
  return out;
}

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading + "\n";
  for (const Part& part : explanation.parts) {
    if (part.sentences.empty()) continue;
    text += "\n" + part.title + "\n";
    for (const std::string& sentence : part.sentences) text += "  " + sentence + "\n";
  }
  return text;
}

}  // namespace duvak::explain
