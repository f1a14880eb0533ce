/*
 * Works out, from record fields and figures already read, the values the step accounts quote when
 * no trace line gives them. The functions share no state and can be called in any order, and the
 * rounding and truncation here decide the exact figures reported.
 */
#include "explain/derived_figures.hpp"

#include "support/commercial_calendar.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {

bool due_every_period(const MspRecord& msp, const TnmRecord& tnm) {
  return tnm.Dias == static_cast<double>(msp.Amortizacion);
}

DayNumber next_due_date(const MspRecord& msp) {
  if (is_code(text_of(msp.TipoDias), "J")) return msp.F_Ult_Dscto + msp.Amortizacion;
  return commercial_add(msp.F_Ult_Dscto, msp.Amortizacion, '+');
}

int rate_year_days(const MspRecord& msp) {
  return is_code_as_stored(text_of(msp.TipoDias), "J") ? 365 : 360;
}

double installments_of_term(const MspRecord& msp) {
  const double left = decimal_divide(static_cast<double>(msp.Plazo) - msp.Transcurrido,
                                     static_cast<double>(msp.Amortizacion));
  // Only an exact 0 becomes 1: with Plazo and Transcurrido both 360 the result is 1, while a
  // Transcurrido beyond Plazo stays negative.
  return left == 0 ? 1 : left;
}

double period_interest(double balance, double rate_part) {
  const double interest = round_to(balance * rate_part, Multiple::kUnit);
  return interest > 0 ? interest : 0;
}

bool both_ends_counted(double days, DayNumber first, DayNumber last) {
  return days == last - first + 1;
}

double capital_within_balance(double capital_part, double balance) {
  return balance < capital_part ? balance : capital_part;
}

double ledger_payments(double balance, double capital_entry) { return balance - capital_entry; }

double monthly_charge_factor(double class_rate) {
  return round_quotient(class_rate, 1200, Multiple::kMillionth);
}

std::int32_t charge_days(const CprRecord& cpr, const TnmRecord& tnm) {
  // Widening to double first keeps the subtraction out of integer arithmetic. A period of 31 days
  // with Dias 30 gives 30.
  const std::int32_t days = truncated_long(static_cast<double>(cpr.F_Fin) - cpr.F_ini + 1);
  return tnm.Dias < days ? truncated_long(tnm.Dias) : days;
}

}  // namespace duvak::explain
