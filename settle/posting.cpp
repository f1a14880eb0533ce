/*
 * Works out in memory what a closed period does to one loan, and supplies the SQL that reads and
 * writes the rows involved. post() touches no database: it turns a PostingInput into a Posting
 * whose amounts fit the parameters of the update statements. The overdue row and the other balance
 * rows are picked by opposite conditions, so no SALDOS row is changed by both updates.
 */
#include "settle/posting.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// Trailing spaces do not count. A blank class code matches nothing, so an entry with a blank
// concept is never taken for an installment.
bool same_code(std::string_view entry, const ConceptCode& code) {
  return !is_blank(text_of(code)) && trim_right(entry) == trim_right(text_of(code));
}

double cents(double value) { return round_decimal(value, 2); }

}  // namespace

DayNumber last_interest_day(const CprRecord& period, const TnmRecord& payroll_type) {
  std::int32_t days = period.F_Fin - period.F_ini + 1;
  // With Dias 15, a period from the 16th to the 31st has 16 days, so interest ends on the 30th.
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
      // Reached only when the entry is not capital: if both codes are equal, the entry counts as
      // capital alone.
      interest = true;
      out.installment = true;
    }
  }
  out.capital = cents(out.capital);

  const double owed_after_capital = cents(in.owed - out.capital);
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires. Owed
  // 1000, capital 200 and ledger 900 leave 800 to apply, so lowered is 1000.
  out.ledger_applied = cents(std::clamp(in.ledger, 0.0, std::max(owed_after_capital, 0.0)));
  out.lowered = cents(out.capital + out.ledger_applied);
  if (in.overdue) {
    const double owed_after = std::max(cents(owed_after_capital - out.ledger_applied), 0.0);
    double overdue = *in.overdue;
    if (out.ledger_applied > 0 && overdue > 0)
      overdue = std::max(cents(overdue - out.ledger_applied), 0.0);
    out.overdue = std::min(overdue, owed_after);
  }

  msp.F_Ult_Int = in.call_F_Ult_Int;
  msp.Per_I = in.call_Per_I;
  // Must follow the copy from the call, which would otherwise overwrite this date.
  if (interest) msp.F_Ult_Int = last_interest_day(in.period, in.payroll_type);
  if (out.installment) {
    msp.F_Ult_Dscto = in.period.F_Fin;
    const double paid = std::trunc(text_number(text_of(msp.CuotasPag)));
    set_text(msp.CuotasPag, real_text(paid + 1));
  }
  if (out.lowered != 0) msp.ACUM_PAG = cents(msp.ACUM_PAG + out.lowered);
  return out;
}

std::string overdue_posting() {
  return "UPDATE SALDOS SET Saldo = ? WHERE N_PRESTAMO = ? AND Concepto = ? AND Saldo IS NOT NULL"
         " AND Opc1 = 0 AND Opc2 = 0 AND Opc3 = 1";
}

std::string overdue_balance_query() {
  return "SELECT Saldo FROM SALDOS WHERE N_PRESTAMO = ? AND Concepto = ? AND Saldo IS NOT NULL"
         " AND Opc1 = 0 AND Opc2 = 0 AND Opc3 = 1";
}

std::string ledger_query() {
  return "SELECT Valor, Excluido, Marca FROM LIB WHERE EMPLEADO = ? AND N_PRESTAMO = ?";
}

LedgerPayments ledger_payments(sql::Statement& rows) {
  LedgerPayments payments;
  while (rows.step()) {
    const double valor = rows.column_type(0) == sql::ValueType::kNull ? 0 : rows.column_real(0);
    const double excluido = rows.column_type(1) == sql::ValueType::kNull ? 0 : rows.column_real(1);
    // A null or blank mark does not count, matching the condition in ledger_posting().
    const bool marked = rows.column_type(2) != sql::ValueType::kNull &&
                        compare_padded(rows.column_text(2), std::string_view()) != 0;
    if (marked && valor > 0) {
      payments.sum = (valor - excluido) + payments.sum;
      ++payments.rows;
    }
  }
  return payments;
}

std::string ledger_posting() {
  return "UPDATE LIB SET Marca = '' WHERE EMPLEADO = ? AND N_PRESTAMO = ? AND Valor > 0"
         " AND TRIM(COALESCE(Marca, '')) <> ''";
}

std::string balance_posting(const sql::Connection& db) {
  // The options default to -1 because a null one, as in NULL, 0, 1, would make the condition null
  // and leave that row unlowered.
  return "UPDATE SALDOS SET Saldo = " + db.rounded("Saldo - ?", 2) +
         " WHERE N_PRESTAMO = ? AND Concepto = ? AND Saldo IS NOT NULL"
         " AND NOT (COALESCE(Opc1, -1) = 0 AND COALESCE(Opc2, -1) = 0 AND COALESCE(Opc3, -1) = 1)";
}

}  // namespace duvak
