// The account of the late-payment interest: where its rate came from (the
// class's fixed rate, or a dated rate converted to monthly compounding), the
// overdue balance and the amount.
//
// Every figure is one of the five late-payment lines'; the account reads
// only the class's points (CMP:Suma_Ptos, CMP:Puntos_IM) from the records,
// and derives nothing.
#include <string>

#include "explain/account.hpp"
#include "explain/words.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// The steps are quoted from the trace line, not recomputed here, and each result feeds the next. A
// rate of 20 gives 1 − 20 ÷ 400 = 0.95, then (1 ÷ 0.95)^4 ≈ 1.227738, whose twelfth root is about
// 1.017245, so about 20.69 % a year. DivTasa goes to the figures only; the sentence passes
// straight from the rate to the discount.
void converted(const Account& a, const LateConvertedLine& v, Part& part) {
  add_figure(part, "DivTasa", v.quarter_rate);
  add_figure(part, "DivTota", v.discount);
  add_figure(part, "EXPO4", v.fourth_power);
  add_figure(part, "EXPO12", v.twelfth_root);
  part.sentences.push_back(
      fill(a.tr("Read as payable quarterly in advance and converted to monthly compounding: 1 − "
                "{0} ÷ 400 = {1}; (1 ÷ {1})^4 = {2}; to the power {3} (1 ÷ 12) = {4}; ({4} − 1) × "
                "12 × 100 = {5} % a year."),
           {a.rounded(v.rate), a.rounded(v.discount), a.rounded(v.fourth_power),
            a.rounded(v.exponent), a.rounded(v.twelfth_root), a.rounded(v.yearly_rate)}));
}

// A dated rate: the rate found and its conversion. False when the account
// ends here, without a rate.
bool dated_rate(const Account& a, const LateFoundLine& found, Part& part) {
  const std::string origin = quoted(found.origin.text);
  // A stop does not end the account: each failure is told first, and the rate the line shows still
  // decides what follows.
  for (const std::string& stop : a.call.stops) {
    part.sentences.push_back(
        fill(a.tr("The rates statement failed: {0}; the call went on without a rate."),
             {trim_right(stop)}));
  }
  // Leaving before LOC:TASA is added keeps a rate that was not found out of the figures.
  if (found.rate.number() <= 0) {
    // The absence of stops is what tells a table without a rate from a rate that could not be
    // read.
    part.sentences.push_back(fill(
        a.call.stops.empty()
            ? a.tr("Dated rate of origin {0}: the rates table holds none for the period's month, "
                   "so there is no late-payment interest.")
            : a.tr("Dated rate of origin {0}: no rate was read, so there is no late-payment "
                   "interest."),
        {origin}));
    return false;
  }
  add_figure(part, "LOC:TASA", found.rate);
  // The points are known only from the records, so without them the plain sentence is used, as for
  // a class that adds none.
  if (a.records != nullptr && is_code(text_of(a.records->cmp.Suma_Ptos), "S")) {
    part.sentences.push_back(
        fill(a.trn("Dated rate of origin {0} for the period's month: {1} %, plus the class's {2} "
                   "point.",
                   "Dated rate of origin {0} for the period's month: {1} %, plus the class's {2} "
                   "points.",
                   plural_count(a.records->cmp.Puntos_IM)),
             {origin, a.num(found.rate), a.words.number(real_text(a.records->cmp.Puntos_IM))}));
  } else {
    part.sentences.push_back(fill(a.tr("Dated rate of origin {0} for the period's month: {1} %."),
                                  {origin, a.num(found.rate)}));
  }
  // A missing conversion line together with a late rate of 0 or less means the dated rate could
  // not be converted: at 400 the discount is 1 − 400 ÷ 400 = 0, and 1 ÷ 0 has no value. When
  // neither branch applies, nothing is added and the account goes on.
  if (a.trace.late_converted) {
    converted(a, *a.trace.late_converted, part);
  } else if (a.trace.late_rate && a.trace.late_rate->rate.number() <= 0) {
    part.sentences.push_back(
        a.tr("A rate of 400 % or more (or not positive) has no meaning payable quarterly in "
             "advance: no late-payment interest."));
    // False stops late_interest_account here, which would otherwise add its own sentence about a
    // late rate of 0.
    return false;
  }
  return true;
}

// The rate's origin. False when the account ends here.
bool rate_origin(const Account& a, const LateFixedLine& fixed, Part& part) {
  // The presence of the found line picks the path, not the rate type; the fixed rate is then left
  // out of the account.
  if (a.trace.late_found) return dated_rate(a, *a.trace.late_found, part);
  add_figure(part, "Tasa_IM", fixed.rate);
  part.sentences.push_back(fill(a.tr("Fixed rate: the class's {0} % a year (rate type {1})."),
                                {a.num(fixed.rate), quoted(fixed.rate_type.text)}));
  return true;
}

// With a rate of 20.6937 the factor is 20.6937 ÷ 1200 ≈ 0.017245, which on a balance of 1,000,000
// makes about 17,245. The amount shown is the line's own, not this product.
void late_amount(const Account& a, const LateAmountLine& v, Part& part) {
  add_figure(part, "wInt", v.rate);
  add_figure(part, "wFact", v.factor);
  add_figure(part, "SldTtl", v.balance);
  add_figure(part, "Vlr", v.amount);
  part.sentences.push_back(
      fill(a.tr("Rounded to {0} % a year (four places), ÷ 1200 = {1} a month (six places), on the "
                "overdue balance {2}."),
           {a.num(v.rate), a.num(v.factor), a.money(v.balance)}));
  if (v.amount.number() > 0) {
    part.sentences.push_back(fill(a.tr("Late-payment interest: {0}."), {a.money(v.amount)}));
  } else {
    part.sentences.push_back(
        a.tr("No late-payment interest: it is charged only together with the charge on the "
             "balance (payroll generation C), which this call did not make, so the amount is "
             "multiplied by 0."));
  }
}

}  // namespace

Part late_interest_account(const Account& a) {
  Part part{"late_interest", a.tr("Late-payment interest"), {}, {}};
  // The order of the tests matters: late_fixed must be known before it is dereferenced, and
  // rate_origin has already written its sentences when late_rate is tested. A trace that ends
  // early therefore still tells where the rate came from.
  if (!a.trace.late_fixed || !rate_origin(a, *a.trace.late_fixed, part) || !a.trace.late_rate)
    return part;
  if (a.trace.late_rate->rate.number() <= 0) {
    part.sentences.push_back(a.tr("The late rate is 0: no late-payment interest."));
  } else if (!a.trace.late_amount) {
    // Reached only with a positive rate, so the missing amount line is put down to the balance.
    part.sentences.push_back(
        a.tr("The overdue balance the host reports is not positive: no late-payment interest."));
  } else {
    late_amount(a, *a.trace.late_amount, part);
  }
  return part;
}

}  // namespace duvak::explain
