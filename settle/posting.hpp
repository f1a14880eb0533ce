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
//   SALDOS        every balance row of the loan under its capital concept,
//                 except the overdue balance (options 0, 0, 1), is lowered
//                 by the capital deducted, to the cent. The overdue balance
//                 is not paid by the period's installment.
// Charges and late-payment interest move nothing: they are not the loan's
// capital and do not count as its installment.
#pragma once

#include <cstdint>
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
};

struct Posting {
  MspRecord posted{};        // the record as posting leaves it
  double capital = 0;        // the capital deducted: what SALDOS rows are lowered by
  bool installment = false;  // an installment was deducted
};

// The last day of the period on which interest is charged: the period's end,
// or the TNM.Dias-th day of the period when the payroll type counts fewer
// days than the period has.
DayNumber last_interest_day(const CprRecord& period, const TnmRecord& payroll_type);

Posting post(const PostingInput& input);

// The statement that lowers the loan's balance rows (see above) by the
// capital deducted, to the cent; its parameters are the capital, the loan and
// its capital concept.
std::string balance_posting(const sql::Connection& db);

}  // namespace duvak
