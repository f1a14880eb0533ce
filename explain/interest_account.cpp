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
#include "explain/words.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// Why there is no interest line.
std::string no_interest(const Account& a) {
  const CallContext* records = a.records;
  if (records != nullptr && is_blank(text_of(records->cmp.Cpto_I))) {
    return fill(a.tr("None: the loan class {0} has no interest concept."),
                {quoted(text_of(records->cmp.Clase_pre))});
  }
  if (records != nullptr) {
    return fill(a.tr("None: the loan pays no interest (its MSP:Pag_Interes is {0}, not A or V)."),
                {quoted(text_of(records->msp.Pag_Interes))});
  }
  return a.tr("None: the loan class has no interest concept, or the loan pays no interest.");
}

std::string balance_words(const Account& a, const InterestLine& t) {
  if (a.trace.verification && a.records != nullptr && a.records->cmp.Ajuste_Sld != 0) {
    return fill(a.tr("Balance {0} ({1} less the class's adjustment {2}, to a whole amount)."),
                {a.money(t.balance), a.money(a.trace.verification->balance),
                 a.money(a.records->cmp.Ajuste_Sld)});
  }
  return fill(a.tr("Balance {0}."), {a.money(t.balance)});
}

std::string days_words(const Account& a, const InterestLine& t) {
  if (const std::optional<InterestDaysLine>& days = a.trace.interest_days) {
    const bool both =
        both_ends_counted(t.days.number(), days->last_interest.date(), days->interest_end.date());
    return fill(both ? a.tr("Days of interest: {0}, from {1} to {2}, both counted (nothing paid "
                            "up yet).")
                     : a.tr("Days of interest: {0}, from {1} to {2}."),
                {t.days.text, days->last_interest.text, days->interest_end.text});
  }
  std::string off = a.tr("the interest period check is off for this loan");
  if (a.records != nullptr) {
    off = is_code(a.records->gen_nomina, "C")
              ? a.tr("payroll generation C does not check the interest period")
              : a.tr("the interest concept's Msp:VerificaPerI is N");
  }
  return fill(a.tr("Days of interest: {0}, the loan's interest period ({1})."), {t.days.text, off});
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
  part.sentences.push_back(
      fill(a.tr("Rate {0} % a year over {1} of a {2}-day year: {3} of the balance, {4} × {3} = "
                "{5} (to a whole amount)."),
           {a.num(t.yearly_rate), a.days(t.days), t.year_days.text, a.rounded(t.rate_part),
            a.money(t.balance), a.money(full)}));
  const double amount = t.amount.number();
  if (full > 0 && amount != full) {
    part.sentences.push_back(
        fill(a.tr("Interest on the installment (MSP:Pag_Interes V): the period's interest on the "
                  "capital part of the installment, {0}, comes off: {1}."),
             {a.money(full - amount), a.money(amount)}));
  }
  if (const std::optional<InstallmentLine>& i = a.trace.installment;
      i && i->installment.number() != t.installment.number()) {
    part.sentences.push_back(
        fill(a.tr("The installment {0} is more than the balance plus the interest: it is lowered "
                  "to {1}."),
             {a.money(i->installment), a.money(t.installment)}));
  }
  part.sentences.push_back(fill(
      amount > 0 ? a.tr("Interest: {0}.") : a.tr("No interest entry: the interest comes to {0}."),
      {a.money(amount)}));
}

}  // namespace

Part interest_account(const Account& a) {
  Part part{"interest", a.tr("Interest"), {}, {}};
  if (const std::optional<NotGeneratedLine>& n = a.trace.not_generated) {
    part.sentences.push_back(
        fill(a.tr("Not generated this period: the loan's interest period of {0} from {1} is "
                  "complete only on {2}, after the period's control date {3}. No interest is "
                  "deducted."),
             {a.days(n->interest_period), n->last_interest.text, n->complete_on.text,
              n->control_date.text}));
  } else if (a.trace.interest) {
    computed(a, *a.trace.interest, part);
  } else {
    part.sentences.push_back(no_interest(a));
  }
  return part;
}

}  // namespace duvak::explain
