// The account of the interest step: interest not generated, none, or the
// balance, the days, the rate and the amount.
//
// The interest line shows the balance, the rate, its part of the balance, the
// days and the amount. Two figures are derived: the whole period's interest
// before interest on the installment takes the capital part's own off
// (period_interest), and whether the days counted both ends
// (both_ends_counted). Why there is no interest, and why the period was not
// checked, are told from the records.
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// Why there is no interest line.
std::string no_interest(const CallContext* records) {
  if (records != nullptr && is_blank(text_of(records->cmp.Cpto_I))) {
    return "None: the loan class " + quoted(text_of(records->cmp.Clase_pre)) +
           " has no interest concept.";
  }
  if (records != nullptr) {
    return "None: the loan pays no interest (its MSP:Pag_Interes is " +
           quoted(text_of(records->msp.Pag_Interes)) + ", not A or V).";
  }
  return "None: the loan class has no interest concept, or the loan pays no interest.";
}

std::string balance_words(const Account& a, const InterestLine& t) {
  std::string balance = "Balance " + a.money(t.balance);
  if (a.trace.verification && a.records != nullptr && a.records->cmp.Ajuste_Sld != 0) {
    balance += " (" + a.money(a.trace.verification->balance) + " less the class's adjustment " +
               a.money(a.records->cmp.Ajuste_Sld) + ", to a whole amount)";
  }
  return balance + ".";
}

std::string days_words(const Account& a, const InterestLine& t) {
  if (const std::optional<InterestDaysLine>& days = a.trace.interest_days) {
    const bool both =
        both_ends_counted(t.days.number(), days->last_interest.date(), days->interest_end.date());
    return "Days of interest: " + t.days.text + ", from " + days->last_interest.text + " to " +
           days->interest_end.text + (both ? ", both counted (nothing paid up yet)" : "") + ".";
  }
  std::string off = "the interest period check is off for this loan";
  if (a.records != nullptr) {
    off = is_code(a.records->gen_nomina, "C")
              ? "payroll generation C does not check the interest period"
              : "the interest concept's Msp:VerificaPerI is N";
  }
  return "Days of interest: " + t.days.text + ", the loan's interest period (" + off + ").";
}

void computed(const Account& a, const InterestLine& t, Part& part) {
  add_figure(part, "SldTtl", t.balance);
  add_figure(part, "VlrInt", t.amount);
  add_figure(part, "I", t.yearly_rate);
  add_figure(part, "PrcInt", t.rate_part);
  add_figure(part, "DiaAno", t.year_days);
  add_figure(part, "DiaInt", t.days);
  add_figure(part, "CuotaK", t.installment);
  part.sentences.push_back(balance_words(a, t));
  part.sentences.push_back(days_words(a, t));
  const double full = period_interest(t.balance.number(), t.rate_part.number());
  part.sentences.push_back("Rate " + t.yearly_rate.text + " % a year over " + t.days.text +
                           " days of a " + t.year_days.text + "-day year: " + t.rate_part.text +
                           " of the balance, " + a.money(t.balance) + " × " + t.rate_part.text +
                           " = " + a.money(full) + " (to a whole amount).");
  const double amount = t.amount.number();
  if (full > 0 && amount != full) {
    part.sentences.push_back(
        "Interest on the installment (MSP:Pag_Interes V): the period's interest on the capital "
        "part of the installment, " +
        a.money(full - amount) + ", comes off: " + a.money(amount) + ".");
  }
  if (const std::optional<InstallmentLine>& i = a.trace.installment;
      i && i->installment.number() != t.installment.number()) {
    part.sentences.push_back("The installment " + a.money(i->installment) +
                             " is more than the balance plus the interest: it is lowered to " +
                             a.money(t.installment) + ".");
  }
  part.sentences.push_back(amount > 0 ? "Interest: " + a.money(amount) + "."
                                      : "No interest entry: the interest comes to " +
                                            a.money(amount) + ".");
}

}  // namespace

Part interest_account(const Account& a) {
  Part part{"interest", "Interest", {}, {}};
  if (const std::optional<NotGeneratedLine>& n = a.trace.not_generated) {
    part.sentences.push_back(
        "Not generated this period: the loan's interest period of " + n->interest_period.text +
        " days from " + n->last_interest.text + " is complete only on " + n->complete_on.text +
        ", after the period's control date " + n->control_date.text + ". No interest is deducted.");
  } else if (a.trace.interest) {
    computed(a, *a.trace.interest, part);
  } else {
    part.sentences.push_back(no_interest(a.records));
  }
  return part;
}

}  // namespace duvak::explain
