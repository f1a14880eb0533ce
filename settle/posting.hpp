// Posting a closed period: each settled loan's record moved forward by what
// the period deducted, so that the next period settles from where this one
// ended. Every rule of posting is in this file; the README lists them.
//
// An installment was deducted when the loan has an entry of its capital
// concept or of its interest concept (CMP.Cpto_K, CMP.Cpto_I). Then:
//   F_Ult_Dscto   the period's last day (CPR.F_Fin): the due-period check
//                 counts the next installment from it;
//   CuotasPag     one more: the installments paid, which a regenerated
//                 installment on balances takes off the installments left;
//   ACUM_PAG      plus the capital deducted, to the cent: the balance the
//                 host reports without a kept balance is MSP.Valor less it.
// Whatever was deducted:
//   F_Ult_Int, Per_I  as the call left them in the record buffer (the
//                 interest check fills an empty date or period and moves the
//                 date of a loan with nothing paid to the period's start);
//                 when interest was deducted, F_Ult_Int then becomes the
//                 period's last interest day, up to which it was charged;
//   Transcurrido  stays: the procedure spreads the loan's value, or on
//                 balances its balance less the installments paid, over
//                 (Plazo - Transcurrido) / Amortizacion installments, so
//                 moving it as well would count every installment twice;
//   Cuota         stays as the run stored it (a regenerated installment is
//                 already in the record);
//   ACUM_PAG      also plus the ledger's payments applied (below);
//   the ledger    the loan's marked rows of a positive amount, which the
//                 ledger scan adds up and the capital part is capped by
//                 (the balance less the ledger's payments), are applied:
//                 their amounts less their excluded parts lower what the
//                 loan owes, up to what it still owes after the period's
//                 capital (a payment beyond it is not the loan's), and their
//                 mark is cleared, as the payroll marks a payment applied,
//                 so that no later period counts them again. Applied once,
//                 they no longer hold the capital part back;
//   SALDOS        every balance row of the loan under its capital concept,
//                 except the overdue balance (options 0, 0, 1), is lowered
//                 by the capital deducted and the ledger's payments applied,
//                 to the cent;
//   the overdue balance  is what fell due earlier and was not paid, on
//                 which the late-payment interest is charged. The period's
//                 installment pays the period's installment, not the
//                 arrears, so the capital deducted leaves it; a payment on
//                 the ledger, made outside the payroll, pays the arrears
//                 first, so it is lowered by the ledger's payments applied,
//                 to no less than 0. And it never exceeds what the loan still
//                 owes after posting: once the loan is paid off it is 0, and
//                 no late-payment interest is charged after payoff.
// Charges and late-payment interest move nothing: they are paid in the
// period under their own concepts, not the loan's capital, and do not count
// as its installment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/records.hpp"
#include "refhost/reference_host.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// What posting starts from for one loan.
struct PostingInput {
  MspRecord stored{};              // the loan's record as stored now
  DayNumber call_F_Ult_Int = 0;    // MSP:F_Ult_Int as the call left it in the buffer
  std::int32_t call_Per_I = 0;     // MSP:Per_I as the call left it in the buffer
  std::vector<ResultRow> entries;  // the loan's entries in the period
  CmpRecord loan_class{};          // the loan's CMP row (its concept codes)
  CprRecord period{};
  TnmRecord payroll_type{};
  // What the loan owes before posting: the balance the host reports under
  // its capital concept with options 0, 0 (a kept balance, or
  // MSP.Valor - MSP.ACUM_PAG).
  double owed = 0;
  // The ledger's payments that the scan counts: each marked row of a
  // positive amount, its amount less its excluded part.
  double ledger = 0;
  std::size_t ledger_rows = 0;    // the rows that make it up
  std::optional<double> overdue;  // the overdue balance row, when the loan has one
};

struct Posting {
  MspRecord posted{};         // the record as posting leaves it
  double capital = 0;         // the capital deducted: what SALDOS rows are lowered by
  bool installment = false;   // an installment was deducted
  double ledger_applied = 0;  // the ledger's payments applied, to the cent
  // What every balance row but the overdue one is lowered by: the capital
  // deducted and the ledger's payments applied.
  double lowered = 0;
  std::optional<double> overdue;  // the overdue balance as posting leaves it
};

// The last day of the period on which interest is charged: the period's end,
// or the TNM.Dias-th day of the period when the payroll type counts fewer
// days than the period has.
DayNumber last_interest_day(const CprRecord& period, const TnmRecord& payroll_type);

Posting post(const PostingInput& input);

// The statement that lowers the loan's balance rows (see above) by the
// capital deducted and the ledger's payments applied, to the cent; its
// parameters are that amount, the loan and its capital concept.
std::string balance_posting(const sql::Connection& db);

// The statement that sets the loan's overdue balance; its parameters are the
// balance, the loan and its capital concept.
std::string overdue_posting();

// The statement that reads the loan's overdue balance (parameters: the loan
// and its capital concept).
std::string overdue_balance_query();

// The statement that reads the loan's ledger rows (parameters: the employee
// and the loan) for ledger_payments: Valor, Excluido, Marca.
std::string ledger_query();

// The ledger's payments of the rows a statement of ledger_query() gives, as
// the ledger scan adds them up, and how many rows count.
struct LedgerPayments {
  double sum = 0;
  std::size_t rows = 0;
};
LedgerPayments ledger_payments(sql::Statement& rows);

// The statement that marks applied the rows that ledger_payments() counts
// (parameters: the employee and the loan): their mark cleared.
std::string ledger_posting();

}  // namespace duvak
