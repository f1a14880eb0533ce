// The rows that the demo payroll and the generated payroll have in common.
#pragma once

#include "sql/sql_connection.hpp"

namespace duvak::demo {

// The payroll types (TNM: monthly MEN and fortnightly QUI, both on a base of
// 30 days) and the amortization types (MAM: FIJA, a fixed installment, and
// VAR, one the procedure regenerates).
void add_payroll_types(sql::Connection& db);

}  // namespace duvak::demo
