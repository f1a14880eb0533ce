// The account of the due-period check: whether the installment falls due in
// this payroll period.
//
// With payment control the check's line shows every date and count, but for
// the due date of an installment found due, which it shows as the control
// date: that one is a derived figure (next_due_date). Without
// it the call compares no dates, and the account says why from the records:
// installments as far apart as the payroll period (a derived figure,
// due_every_period), or a loan class without payment control.
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "explain/words.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"

namespace duvak::explain {
namespace {

// The control date, and February's extra days when it has them.
std::string control_words(const Account& a, const DueLine& d) {
  const std::string& extra = d.february_days.text;
  if (extra == "0") {
    return fill(a.tr("the control date {0} (the period's end {1})"),
                {d.control_date.text, d.period_end.text});
  }
  return fill(a.trn("the control date {0} (the period's end {1}, February counted as 30 days: "
                    "{2} day more)",
                    "the control date {0} (the period's end {1}, February counted as 30 days: "
                    "{2} days more)",
                    static_cast<unsigned long>(d.february_days.number())),
              {d.control_date.text, d.period_end.text, extra});
}

// An installment found due. Its line shows the control date where the due
// date was, so the due date comes from the loan's record (next_due_date);
// without the record, or for a loan never deducted (whose due date is no
// date), the account says only that it falls due by the control date.
std::string found_due(const Account& a, const DueLine& d, const std::string& control) {
  if (a.records == nullptr || a.records->msp.F_Ult_Dscto <= 0) {
    return fill(
        a.tr("Due: with payment control, the next installment falls due by {0}, and the last "
             "deduction (or the loan date) {2} lies {1} before it, at least the installment "
             "interval of {3}."),
        {control, a.days(d.days_since), d.last_deduction.text, a.days(d.interval)});
  }
  return fill(
      a.tr("Due: with payment control, the next installment falls due on {0}, by {1}, and the "
           "last deduction (or the loan date) {3} lies {2} before it, at least the installment "
           "interval of {4}."),
      {date_text(next_due_date(a.records->msp)), control, a.days(d.days_since),
       d.last_deduction.text, a.days(d.interval)});
}

std::string compared(const Account& a, const DueLine& d) {
  const std::string control = control_words(a, d);
  if (d.pays.text == "1") return found_due(a, d, control);
  if (d.control_date.date() < d.falls_due.date()) {
    return fill(a.tr("Not due: with payment control, the next installment falls due on {0} ({1} "
                     "after the last deduction), after {2}."),
                {d.falls_due.text, a.days(d.interval), control});
  }
  return fill(a.tr("Not due: the last deduction (or the loan date) {1} lies only {0} before {2}, "
                   "less than the installment interval of {3}."),
              {a.days(d.days_since), d.last_deduction.text, control, a.days(d.interval)});
}

// Why the call compared no dates.
std::string not_compared(const Account& a) {
  const CallContext* records = a.records;
  if (records == nullptr) {
    return a.tr(
        "Due: the dates were not compared (installments as far apart as the payroll "
        "period, or no payment control).");
  }
  if (due_every_period(records->msp, records->tnm)) {
    return fill(
        a.tr("Due: the loan's installments are {0} apart, as long as the payroll period ({1}), "
             "so one falls due in every period."),
        {a.days(std::to_string(records->msp.Amortizacion), records->msp.Amortizacion),
         a.days(a.words.number(real_text(records->tnm.Dias)), records->tnm.Dias)});
  }
  return fill(a.tr("Due: the loan class {0} asks for no payment control (its capital concept's "
                   "Msp:CtlPag and Msp:VerificaPag are not S), so the installment is due in "
                   "every period."),
              {quoted(text_of(records->cmp.Clase_pre))});
}

}  // namespace

bool installment_due(const TraceReading& trace) {
  return !trace.due || trace.due->pays.text == "1";
}

Part due_account(const Account& a) {
  Part part{"due", a.tr("Due"), {}, {}};
  if (const std::optional<DueLine>& d = a.trace.due) {
    add_figure(part, "FPAGAR", d->falls_due.date());
    add_figure(part, "MSPAmortizacion", d->interval);
    add_figure(part, "NVAAMO", d->days_since);
    add_figure(part, "DiasExc", d->february_days);
    add_figure(part, "SePaga", d->pays);
    part.sentences.push_back(compared(a, *d));
  } else {
    part.sentences.push_back(not_compared(a));
  }
  if (!installment_due(a.trace))
    part.sentences.push_back(
        a.tr("A loan that is not due gets no deduction of any kind this period."));
  return part;
}

}  // namespace duvak::explain
