// The whole account of a call: its heading, then each step's account in the
// procedure's order (account.hpp), then its entries.
#include "explain/explanation.hpp"

#include <string>

#include "explain/account.hpp"
#include "explain/trace_reading.hpp"
#include "explain/words.hpp"

namespace duvak::explain {
namespace {

std::string heading(const Account& a) {
  const CallRecord& call = a.call;
  if (call.run) {
    // A stored run returns here, so settled_again_over and over are read only for a dry run.
    return fill(a.tr("Loan {0}, employee {1}, period {2}, as run {3} settled it"),
                {call.loan, call.employee, call.period, std::to_string(*call.run)});
  }
  std::string text =
      fill(a.tr("Loan {0}, employee {1}, period {2}: settled as a dry run with tracing on; "
                "nothing was stored"),
           {call.loan, call.employee, call.period});
  if (!call.settled_again_over) return text;
  const std::string run = std::to_string(*call.settled_again_over);
  switch (call.over) {
    case CallRecord::Over::kBefore:
      return text + fill(a.tr(" (from the loan's record as it was before run {0})"), {run});
    case CallRecord::Over::kFound:
      return text + fill(a.tr(" (from the loan's records as run {0} found them)"), {run});
    case CallRecord::Over::kFoundClosed:
      return text + fill(a.tr(" (from the loan's records as run {0} found them, before the "
                              "period was closed)"),
                         {run});
    case CallRecord::Over::kPosted:
      return text + fill(a.tr(" (from the loan's records as they stand since the close of run "
                              "{0}: the run kept no copy of what it settled from, so the figures "
                              "may not be those it stored)"),
                         {run});
  }
  // Reached only if over holds a value outside the enumerators, since each case above returns; the
  // heading then goes without its origin.
  return text;
}

// A stored run that was not traced: only its entries can be shown.
Part no_trace(const Account& a) {
  const CallRecord& call = a.call;
  Part part{"trace", a.tr("No trace"), {}, {}};
  // An untraced call that carries no run number would read as run 0 here.
  part.sentences.push_back(
      fill(a.tr("Tracing was off when run {0} settled this loan, so the run stored none of the "
                "figures behind its deductions; only its entries are shown."),
           {std::to_string(call.run.value_or(0))}));
  part.sentences.push_back(
      fill(a.tr("duvak explain --period {0} --loan {1} settles it again as a dry run with "
                "tracing on."),
           {call.period, call.loan}));
  return part;
}

}  // namespace

Explanation explain_call(const CallRecord& call, int decimals, const Words& words) {
  const TraceReading trace = read_trace(call.trace);
  // The account only refers to its inputs: trace must stay a named local that outlives it, and the
  // records pointer leads into call's own optional, null when there is no context.
  const Account a{call, trace, call.context ? &*call.context : nullptr, decimals, words};
  Explanation out;
  out.loan = call.loan;
  out.employee = call.employee;
  out.period = call.period;
  out.run = call.run;
  out.traced = call.traced;
  out.heading = heading(a);
  // Filled before the parts because entries_account reads this list at the end, so the text and
  // the program-facing entries come from the same meanings.
  out.entries = entry_meanings(a);
  if (!call.traced) {
    out.parts.push_back(no_trace(a));
  } else {
    out.parts.push_back(due_account(a));
    // installment_due is also true when the trace has no due line, so a call that compared no
    // dates still gets the five step accounts. A loan found not due gets just the due part and the
    // entries.
    if (installment_due(trace)) {
      out.parts.push_back(installment_account(a));
      out.parts.push_back(interest_account(a));
      out.parts.push_back(capital_account(a));
      out.parts.push_back(charge_account(a));
      out.parts.push_back(late_interest_account(a));
    }
  }
  // Added on every path, so an untraced call yields two parts, "trace" and "entries".
  out.parts.push_back(entries_account(a, out.entries));
  return out;
}

Explanation explain_call(const CallRecord& call, int decimals) {
  return explain_call(call, decimals, english_words());
}

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading + "\n";
  for (const Part& part : explanation.parts) {
    // A part can carry no sentences, as capital_account returns when the trace has no capital
    // line. Skipping it avoids a title with nothing under it, while the part itself stays in
    // explanation.parts for programs.
    if (part.sentences.empty()) continue;
    text += "\n" + part.title + "\n";
    for (const std::string& sentence : part.sentences) text += "  " + sentence + "\n";
  }
  return text;
}

}  // namespace duvak::explain
