// The account of the due-period check: whether the installment falls due in
// this payroll period.
//
// With payment control the check's line shows every date and count. Without
// it the call compares no dates, and the account says why from the records:
// installments as far apart as the payroll period (a derived figure,
// due_every_period), or a loan class without payment control.
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "support/decimal.hpp"

namespace duvak::explain {
namespace {

// The control date, and February's extra days when it has them.
std::string control_words(const DueLine& d) {
  const std::string& extra = d.february_days.text;
  return "the control date " + d.control_date.text + " (the period's end " + d.period_end.text +
         (extra != "0" ? ", February counted as 30 days: " + extra +
                             (extra == "1" ? " day" : " days") + " more"
                       : "") +
         ")";
}

std::string compared(const DueLine& d) {
  const std::string control = control_words(d);
  if (d.pays.text == "1") {
    return "Due: with payment control, the next installment falls due on " + d.falls_due.text +
           ", by " + control + ", and " + d.days_since.text +
           " days lie between the last deduction (or the loan date) " + d.last_deduction.text +
           " and it, at least the installment interval of " + d.interval.text + " days.";
  }
  if (d.control_date.date() < d.falls_due.date()) {
    return "Not due: with payment control, the next installment falls due on " + d.falls_due.text +
           " (" + d.interval.text + " days after the last deduction), after " + control + ".";
  }
  return "Not due: only " + d.days_since.text +
         " days lie between the last deduction (or the loan date) " + d.last_deduction.text +
         " and " + control + ", fewer than the installment interval of " + d.interval.text +
         " days.";
}

// Why the call compared no dates.
std::string not_compared(const CallContext* records) {
  if (records == nullptr) {
    return "Due: the dates were not compared (installments as far apart as the payroll "
           "period, or no payment control).";
  }
  if (due_every_period(records->msp, records->tnm)) {
    return "Due: the loan's installments are " + std::to_string(records->msp.Amortizacion) +
           " days apart, as long as the payroll period (" + real_text(records->tnm.Dias) +
           " days), so one falls due in every period.";
  }
  return "Due: the loan class " + quoted(text_of(records->cmp.Clase_pre)) +
         " asks for no payment control (its capital concept's Msp:CtlPag and "
         "Msp:VerificaPag are not S), so the installment is due in every period.";
}

}  // namespace

bool installment_due(const TraceReading& trace) {
  return !trace.due || trace.due->pays.text == "1";
}

Part due_account(const Account& a) {
  Part part{"due", "Due", {}, {}};
  if (const std::optional<DueLine>& d = a.trace.due) {
    add_figure(part, "FPAGAR", d->falls_due.date());
    add_figure(part, "MSPAmortizacion", d->interval);
    add_figure(part, "NVAAMO", d->days_since);
    add_figure(part, "DiasExc", d->february_days);
    add_figure(part, "SePaga", d->pays);
    part.sentences.push_back(compared(*d));
  } else {
    part.sentences.push_back(not_compared(a.records));
  }
  if (!installment_due(a.trace))
    part.sentences.push_back("A loan that is not due gets no deduction of any kind this period.");
  return part;
}

}  // namespace duvak::explain
