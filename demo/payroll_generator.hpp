// A generated payroll of any size, for trying the command and for the
// benchmarks: several loan classes and payroll types, fixed and regenerated
// installments, calendar and commercial days, payments ledgers, overdue
// balances, and monthly rates of two origins. The same options and seed give
// the same database, row for row.
//
// Every loan is one a payroll would hold: the installments it has paid are
// in CuotasPag and none of its term in Transcurrido, so that the installments
// left, (Plazo - Transcurrido) / Amortizacion - CuotasPag, are those of the
// term not yet paid; a fixed installment is the level installment of its
// balance over them at its rate, to a whole unit up and one more; the
// extraordinary payments of its ledger and its overdue balance each stay
// below half its balance. So each loan amortizes within its term.
#pragma once

#include <cstdint>
#include <string>

#include "sql/sql_connection.hpp"

namespace duvak::demo {

struct GeneratorOptions {
  std::int64_t loans = 0;
  std::int32_t ledger_rows = 4;  // ledger rows per loan, on average
  // Ledger rows per loan, on average, of the employee's loans paid off
  // before: rows of other loans, which no statement of the period reads.
  std::int32_t paid_off_ledger_rows = 0;
  std::int32_t rate_months = 120;  // months of rates, ending December 2025
  std::uint64_t seed = 1;
  // Loans no payroll would hold, for tests: the months run counted both in
  // the days run (Transcurrido) and in the installments paid (CuotasPag), so
  // that a regenerated installment of a loan past the middle of its term has
  // no installments left or fewer than none and comes out negative; fixed
  // installments drawn without regard to the rate, some too small to pay the
  // loan off in its term; extraordinary payments and overdue balances drawn
  // without regard to the balance.
  bool odd_loans = false;
};

struct GeneratedPayroll {
  std::int64_t loans = 0;
  std::int64_t ledger_rows = 0;           // of the loans of the payroll
  std::int64_t paid_off_ledger_rows = 0;  // of loans paid off before
  std::int64_t rate_rows = 0;
  std::string suggested_period;  // a period worth settling first
};

// Fills a payroll database that holds no rows yet, in one transaction.
GeneratedPayroll generate_payroll(sql::Connection& db, const GeneratorOptions& options);

}  // namespace duvak::demo
