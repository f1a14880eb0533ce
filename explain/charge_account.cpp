// The account of the periodic charge: the rule the call applied, or why it
// made none.
//
// No trace line shows the charge itself, so the account tells its rule from
// the records (which rule, and why there is none), with the balance of the
// capital line and, on the balance, the monthly factor of the late-payment
// rate line. Where those lines are missing two figures are derived: the
// monthly factor (monthly_charge_factor) and the period's days
// (charge_days).
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "explain/words.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// Why the loan gets no charge whatever the rule; empty when it may get one.
std::string no_charge(const Account& a) {
  const CmpRecord& cmp = a.records->cmp;
  const MspRecord& msp = a.records->msp;
  if (is_blank(text_of(cmp.Cpto_Cargo))) return a.tr("None: the loan class has no charge concept.");
  if (msp.Tasa_Cargo <= 0) {
    return fill(a.tr("None: the loan's charge rate MSP:Tasa_Cargo is {0}, not positive."),
                {a.words.number(real_text(msp.Tasa_Cargo))});
  }
  if (cmp.Valor_Min > msp.Valor) {
    return fill(a.tr("None: the loan's value {0} is below the class's minimum {1}."),
                {a.money(msp.Valor), a.money(cmp.Valor_Min)});
  }
  return "";
}

// Payroll generation C: the class's rate a month on the balance.
void on_the_balance(const Account& a, const Shown& balance, Part& part) {
  const CmpRecord& cmp = a.records->cmp;
  const Shown factor = a.trace.late_rate ? a.trace.late_rate->factor
                                         : Shown{real_text(monthly_charge_factor(cmp.Tasa_Cargo))};
  add_figure(part, "wFact", factor);
  part.sentences.push_back(
      fill(a.tr("Rule on the balance (payroll generation C): the class's rate {0} % a year, ÷ "
                "1200 = {1} a month (six places), on the balance {2}."),
           {a.words.number(real_text(cmp.Tasa_Cargo)), a.num(factor), a.money(balance)}));
}

// Otherwise: the loan's rate of its value for the period's days. False when
// the rule gives nothing.
bool by_days(const Account& a, const Shown& balance, Part& part) {
  const CallContext& records = *a.records;
  const Shown days = a.trace.verification
                         ? a.trace.verification->period_days
                         : Shown{std::to_string(charge_days(records.cpr, records.tnm))};
  add_figure(part, "DiaPrd", days);
  if (balance.number() <= 0) {
    part.sentences.push_back(
        fill(a.tr("None: the day rule charges only a loan with a positive balance, and the "
                  "balance is {0}."),
             {a.money(balance)}));
    return false;
  }
  if (records.tnm.Base == 0) {
    part.sentences.push_back(fill(a.tr("None: the payroll type {0} has no base (TNM.Base 0)."),
                                  {quoted(text_of(records.tnm.Codigo))}));
    return false;
  }
  part.sentences.push_back(
      fill(a.tr("Day rule: the loan's rate {0} % of its value {1} for {2}, × {3} ÷ ({4} × "
                "1000)."),
           {a.words.number(real_text(records.msp.Tasa_Cargo)), a.money(records.msp.Valor),
            a.days(days), a.words.number(real_text(records.tnm.Factor)),
            a.words.number(real_text(records.tnm.Base))}));
  return true;
}

}  // namespace

Part charge_account(const Account& a) {
  Part part{"charge", a.tr("Periodic charge"), {}, {}};
  if (a.records == nullptr) {
    part.sentences.push_back(a.tr("The charge's rule is not known without the loan's records."));
    return part;
  }
  if (std::string none = no_charge(a); !none.empty()) {
    part.sentences.push_back(std::move(none));
    return part;
  }
  const Shown balance = a.trace.capital ? a.trace.capital->balance : Shown{"0"};
  if (is_code(a.records->gen_nomina, "C")) {
    on_the_balance(a, balance, part);
  } else if (!by_days(a, balance, part)) {
    return part;
  }
  const ResultRow* e = a.entry(a.records->cmp.Cpto_Cargo);
  part.sentences.push_back(e != nullptr ? fill(a.tr("Charge: {0}."), {a.money(e->amount)})
                                        : a.tr("No charge entry: the charge is not positive."));
  return part;
}

}  // namespace duvak::explain
