// A generated payroll of any size, for trying the command and for the
// benchmarks: several loan classes and payroll types, fixed and regenerated
// installments, calendar and commercial days, payments ledgers, overdue
// balances, and monthly rates of two origins. The same options and seed give
// the same database, row for row.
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
