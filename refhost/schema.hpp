// The payroll database of the reference host: its tables and how to tell a
// payroll database from any other.
//
// Tables named after the record prefixes hold the records, one column per
// field (host/record_columns.hpp): MSP (key N_PRESTAMO, with the host
// columns Clase_pre and Tipo_Amort), CMP (key Clase_pre), CPR (key Periodo,
// with Tipo_Nomina, Ano and Mes), TNM (key Codigo), MAM (key Codigo), LIB and
// MNDC; RRU holds the trace rows. The host's own tables: VSV (system
// settings), VARCPT (concept variables), SALDOS (balances), TAB_N (the result
// entries of each run), RUNS (one row per committed run) and DUVAK_SCHEMA
// (the schema version, which marks the file as a payroll database). The
// tables that keep each run's loans, what became of them since and what the
// run found and wrote (RUN_LOANS, RUN_CHANGES and the others named RUN_) are
// the run's, defined by settle/run_tables.hpp and created and brought up to
// date with these, as a SchemaPart.
//
// Every engine holds the same tables and indexes, created with unquoted
// names, in the engine's column types (sql::ColumnTypes): on PostgreSQL, for
// one, names in lower case, texts as text of collation "C", dates as date
// and numbers as double precision.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sql/sql_connection.hpp"

namespace duvak {

// 1: the records, the host's tables, TAB_N and RUNS. 2: the life of the
// runs (the run's RUN_LOANS and RUN_CHANGES). 3: the loans of a run whose
// statements failed (RUNS.Failed). 4: the balance rows of the loans a
// close posted, as it found them (the run's RUN_BALANCES). 5: the records as
// a run wrote them (the run's RUN_WRITTEN). 6: who did what (the run's
// RUN_ACTIONS). 7: the ledger rows of the loans a close posted, as it found
// them (the run's RUN_LEDGER). 8: the records a run found and wrote kept in
// one text each (the run's RUN_LOANS.Record and Written, in place of a
// column per field and of RUN_WRITTEN).
inline constexpr int kSchemaVersion = 8;

// The file is not a payroll database, or one of a version this host does not
// know.
class NotPayrollDatabase : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tables of a layer above the host that the payroll database holds beside the
// host's: created, and brought up to date from an older version, in the same
// transaction as the host's.
struct SchemaPart {
  // Its CREATE TABLE/INDEX/VIEW statements, each of which does nothing where
  // its table is there already, in the engine's types; run after the host's.
  std::function<std::string(const sql::Connection&)> script;
  // Brings its tables' rows from `version` to this one, after the missing
  // tables are created and before the host's own upgrade.
  std::function<void(sql::Connection&, std::int64_t version)> upgrade;
};

// Creates every table and index that is missing, the host's and the part's;
// a payroll database keeps its rows. Throws NotPayrollDatabase when the
// database holds tables of something else.
void create_schema(sql::Connection& db, const SchemaPart& part);

// Throws NotPayrollDatabase unless the database was created by create_schema.
// A database of an older version is first brought to this one, in a
// transaction of its own, with every row kept; returns the version the
// database had.
std::int64_t require_payroll_database(sql::Connection& db, const SchemaPart& part);

// For a part's tables: the script written with the type words TEXT, REAL,
// INTEGER and "INTEGER PRIMARY KEY" (a row id the engine numbers), in the
// engine's types.
std::string in_types(std::string_view script, const sql::Connection& db);

}  // namespace duvak
