/*
 * Totals one loan's payments with a single statement, bound to the employee and number in the loan
 * record.
 */
#include "refhost/ledger.hpp"

#include "support/text.hpp"

namespace duvak {
namespace {

double real_or_zero(const sql::Statement& s, int column) {
  return s.column_type(column) == sql::ValueType::kNull ? 0 : s.column_real(column);
}

}  // namespace

double ledger_payments(sql::Connection& db, const MspRecord& loan) {
  auto rows = db.prepare(
      "SELECT Valor, Excluido, Marca FROM LIB WHERE EMPLEADO = ? AND N_PRESTAMO = ?"
      " ORDER BY FECHA");
  rows->bind_text(1, text_of(loan.EMPLEADO));
  rows->bind_text(2, text_of(loan.N_PRESTAMO));
  double sum = 0;
  while (rows->step()) {
    const double value = real_or_zero(*rows, 0);
    const bool marked =
        rows->column_type(2) != sql::ValueType::kNull && !is_blank(rows->column_text(2));
    // A marked row of Valor 100 and Excluido 30 adds 70. Only Valor is tested for its sign, so 20
    // with 50 excluded lowers the sum by 30.
    if (marked && value > 0) sum = (value - real_or_zero(*rows, 1)) + sum;
  }
  return sum;
}

}  // namespace duvak
