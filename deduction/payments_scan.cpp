#include <string>

#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The ledger rows of the loan's employee and loan number, oldest first. The
// two values enter only as literals written by the host's SQL formatter.
std::string ledger_statement(Call& call) {
  const MspRecord& msp = call.host.msp();
  std::string statement = "Select * from LIB  WHERE  LIB.EMPLEADO = ";
  statement += call.host.FNSQLFMT(text_of(msp.EMPLEADO));
  statement += " AND ";
  statement += " LIB.N_PRESTAMO = ";
  statement += call.host.FNSQLFMT(text_of(msp.N_PRESTAMO));
  statement += " ORDER BY LIB.FECHA";
  return statement;
}

// A failed statement is reported in the trace table whatever the trace
// switch, and left on the clipboard for whoever looks into it.
void report_failure(Call& call, const SqlOutcome& outcome, std::string_view statement) {
  std::string line;
  trace::append_piece(line, outcome.error);
  trace::append_piece(line, " LIB  ");
  trace::append_piece(line, outcome.driver_error);
  set_fixed_text(call.host.rru().Texto, line);
  call.host.set_clipboard(statement);
  call.host.add_rru();
}

}  // namespace

void payments_scan(Call& call) {
  call.SqlTexto = ledger_statement(call);
  const std::string_view statement = trim_right(call.SqlTexto.view());
  const SqlOutcome outcome = call.host.submit_sql(SqlTable::kLib, statement);
  if (!trim_right(outcome.error).empty()) report_failure(call, outcome, statement);

  // A failure ends nothing: the rows, if any come, are summed as usual.
  while (call.host.next_row(SqlTable::kLib)) {
    const LibRecord& row = call.host.lib();
    // A row counts only when it carries a mark and a positive amount; what it
    // excludes comes off, even below zero.
    if (compare_padded(text_of(row.Marca), std::string_view()) == 0) continue;
    if (!(row.Valor > 0)) continue;
    call.wa.Abonos = (row.Valor - row.Excluido) + call.wa.Abonos;
  }
}

}  // namespace duvak
