/*
 * Works out in memory how a settled loan's record changes when its period closes, and builds the
 * SQL that lowers its balance rows by the capital post() found.
 */
#include "settle/posting.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

bool same_code(std::string_view entry, const ConceptCode& code) {
  // A blank code in the loan class matches no entry, not even one whose own concept is blank.
  return !is_blank(text_of(code)) && trim_right(entry) == trim_right(text_of(code));
}

double cents(double value) { return round_decimal(value, 2); }

}  // namespace

DayNumber last_interest_day(const CprRecord& period, const TnmRecord& payroll_type) {
  std::int32_t days = period.F_Fin - period.F_ini + 1;
  // For a period of days 100 to 130, which is 31 days, Dias 30 gives day 129; Dias 31 or more
  // leaves the end, 130.
  if (payroll_type.Dias < static_cast<double>(days)) days = truncated_long(payroll_type.Dias);
  return std::min(period.F_Fin, period.F_ini + days - 1);
}

Posting post(const PostingInput& in) {
  Posting out;
  out.posted = in.stored;
  MspRecord& msp = out.posted;
  bool interest = false;
  for (const ResultRow& entry : in.entries) {
    if (same_code(entry.concept_code, in.loan_class.Cpto_K)) {
      out.capital += entry.amount;
      out.installment = true;
    } else if (same_code(entry.concept_code, in.loan_class.Cpto_I)) {
      interest = true;
      out.installment = true;
    }
  }
  out.capital = cents(out.capital);

  msp.F_Ult_Int = in.call_F_Ult_Int;
  msp.Per_I = in.call_Per_I;
  if (interest) msp.F_Ult_Int = last_interest_day(in.period, in.payroll_type);
  if (out.installment) {
    msp.F_Ult_Dscto = in.period.F_Fin;
    const double paid = std::trunc(text_number(text_of(msp.CuotasPag)));
    set_text(msp.CuotasPag, real_text(paid + 1));
    msp.ACUM_PAG = cents(msp.ACUM_PAG + out.capital);
  }
  return out;
}

std::string balance_posting(const sql::Connection& db) {
  // The -1 stands in for a NULL option: without it the comparison could come out NULL, and the
  // WHERE would pass over the row.
  return "UPDATE SALDOS SET Saldo = " + db.rounded("Saldo - ?", 2) +
         " WHERE N_PRESTAMO = ? AND Concepto = ? AND Saldo IS NOT NULL"
         " AND NOT (COALESCE(Opc1, -1) = 0 AND COALESCE(Opc2, -1) = 0 AND COALESCE(Opc3, -1) = 1)";
}

}  // namespace duvak
