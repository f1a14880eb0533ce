// The run's tables in the payroll database: what became of each run's loans
// after the run stored them, kept out of RUNS, whose rows stay as a run
// writes them.
//
// RUN_LOANS: one row per loan a run settled or skipped, in the run's order
// (Ord): its State (settle/run_state.hpp: current, replaced, reverted,
// closed; skipped with its Error), the run that replaced it, its employee,
// its first and last trace row, MSP.F_Ult_Int and MSP.Per_I as the call left
// them in the record buffer (what closing the period posts), whether the run
// rewrote its record (1, 0; NULL for runs stored before runs kept that), the
// record as the run found it (Record: NULL for a loan skipped, and for a
// record the run did not rewrite, stored before runs kept every one) and,
// where the run rewrote it, as the run wrote it (Written: what a replace or
// a revert finds edited since; NULL for runs stored before runs kept that),
// each record in one text (settle/record_copy.hpp).
// RUN_CHANGES: the runs reverted or closed, and when.
// RUN_ACTIONS: who settled, replaced, reverted and closed, and when
// (settle/action_log.hpp); kept from version 5 on.
// RUN_BALANCES: the SALDOS rows of each loan a close posted, as they were
// before it posted them, under the run whose result it closed: with the
// record the run found, what the loan was settled from in that period.
// RUN_LEDGER: the same of the LIB rows of each loan a close posted.
// The view CURRENT_ENTRIES gives the current entries of every period: each
// loan's entries exactly once, those of its current or closed result.
//
// They are created, and brought up to date from an older version, with the
// host's tables (refhost/schema.hpp) in one transaction: create_schema and
// require_payroll_database below are those of the host with these tables.
#pragma once

#include <cstdint>

#include "refhost/schema.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// The run's tables as a part of the payroll database's schema.
const SchemaPart& run_tables();

// The host's tables and the run's (refhost/schema.hpp).
void create_schema(sql::Connection& db);
std::int64_t require_payroll_database(sql::Connection& db);

}  // namespace duvak
