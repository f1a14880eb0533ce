/*
 * Builds the script that creates a payroll database and checks whether a database is one this
 * program can work with. The record tables take their columns from a walk over the records'
 * fields, while the host's other tables are written out as SQL. Creation checks the recorded
 * version, runs the script and records the version inside one write transaction. A later opening
 * is accepted or refused by that recorded version alone.
 */
#include "host/schema.hpp"

#include <cstdint>

#include "host/record_columns.hpp"

namespace duvak {
namespace {

// The CREATE TABLE statement of a record's table: one column per field, the
// key first in the record's order, then the host's extra columns.
// The column definitions of a record's table.
struct ColumnDefinitions {
  std::string_view key;
  std::string sql;
  void add(std::string_view name, std::string_view type) {
    // The separator goes before each column except the first, so the list never ends in a comma,
    // which SQL would reject.
    if (!sql.empty()) sql += ",\n  ";
    sql += name;
    sql += ' ';
    sql += type;
    // With the key Codigo, a text field of that name gives "Codigo TEXT PRIMARY KEY NOT NULL". A
    // key that matches no column leaves the table without a primary key.
    if (name == key) sql += " PRIMARY KEY NOT NULL";
  }
  template <std::size_t N>
  void text(std::string_view name, const CText<N>&) { add(name, "TEXT"); }
  void code(std::string_view name, const ConceptCode&) { add(name, "TEXT"); }
  // DayNumber is the same C++ type as an integer field, so only the choice of this method makes
  // the column text, the form in which the tables hold dates.
  void date(std::string_view name, const DayNumber&) { add(name, "TEXT"); }
  void real(std::string_view name, const double&) { add(name, "REAL"); }
  void integer(std::string_view name, const std::int32_t&) { add(name, "INTEGER"); }
};

template <class Record>
std::string record_table(std::string_view table, std::string_view key, std::string_view extra = {}) {
  ColumnDefinitions cols{key, {}};
  // The visitor uses only the names and types of the fields, so a zeroed record serves to walk
  // them.
  const Record probe{};
  columns(probe, cols);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (\n  " + cols.sql;
  if (!extra.empty()) sql += ",\n  " + std::string(extra);
  return sql + ");\n";
}

std::string schema_script() {
  std::string sql;
  sql += record_table<MspRecord>("MSP", "N_PRESTAMO");
  sql += record_table<CmpRecord>("CMP", "Clase_pre");
  sql += record_table<CprRecord>("CPR", "Periodo", "Ano INTEGER,\n  Mes INTEGER");
  sql += record_table<TnmRecord>("TNM", "Codigo");
  sql += record_table<MamRecord>("MAM", "Codigo");
  sql += record_table<LibRecord>("LIB", "");
  sql += "CREATE INDEX IF NOT EXISTS LIB_EMPLEADO_N_PRESTAMO_FECHA ON LIB (EMPLEADO, N_PRESTAMO, FECHA);\n";
  sql += record_table<MndcRecord>("MNDC", "");
  sql += "CREATE INDEX IF NOT EXISTS MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA);\n";
  sql += R"sql(
CREATE TABLE IF NOT EXISTS RRU (
  Id INTEGER PRIMARY KEY,
  Texto TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS VSV (
  Nombre TEXT PRIMARY KEY NOT NULL,
  Valor TEXT);
CREATE TABLE IF NOT EXISTS VARCPT (
  Concepto TEXT NOT NULL,
  Variable TEXT NOT NULL,
  Valor TEXT,
  PRIMARY KEY (Concepto, Variable));
CREATE TABLE IF NOT EXISTS SALDOS (
  N_PRESTAMO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Opc1 INTEGER,
  Opc2 INTEGER,
  Opc3 INTEGER,
  Saldo REAL);
CREATE INDEX IF NOT EXISTS SALDOS_N_PRESTAMO_Concepto ON SALDOS (N_PRESTAMO, Concepto);
CREATE TABLE IF NOT EXISTS RUNS (
  Id INTEGER PRIMARY KEY,
  Periodo TEXT NOT NULL,
  Started TEXT NOT NULL,
  Mode TEXT NOT NULL,
  Loans INTEGER NOT NULL DEFAULT 0,
  Skipped INTEGER NOT NULL DEFAULT 0,
  Entries INTEGER NOT NULL DEFAULT 0,
  First_RRU INTEGER,
  Last_RRU INTEGER);
CREATE TABLE IF NOT EXISTS TAB_N (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  Seq INTEGER NOT NULL,
  N_PRESTAMO TEXT NOT NULL,
  EMPLEADO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Valor REAL NOT NULL,
  PRIMARY KEY (Run, Seq));
CREATE TABLE IF NOT EXISTS DUVAK_SCHEMA (
  Version INTEGER NOT NULL);
)sql";
  return sql;
}

// The schema version recorded in the database, 0 when it records none.
std::int64_t recorded_version(sql::Connection& db) {
  // Asked first because a SELECT on a table that does not exist would fail instead of giving 0.
  if (!db.has_table("DUVAK_SCHEMA")) return 0;
  auto statement = db.prepare("SELECT MAX(Version) FROM DUVAK_SCHEMA");
  return statement->step() ? statement->column_integer(0) : 0;
}

}  // namespace

// Can be run again on a database it created: the script skips tables and indexes that exist. A
// refusal or failure at any step rolls the transaction back and reaches the caller as the original
// exception.
void create_schema(sql::Connection& db) {
  db.begin_write();
  try {
    const std::int64_t version = recorded_version(db);
    if (version == 0 && !db.table_names().empty()) {
      throw NotPayrollDatabase("not a payroll database: it already holds tables of something else");
    }
    // Checked before the script runs, so a newer database is refused with nothing added to it.
    if (version > kSchemaVersion) {
      throw NotPayrollDatabase("a payroll database of a newer version (" + std::to_string(version) +
                               ") than this program knows (" + std::to_string(kSchemaVersion) + ")");
    }
    db.execute(schema_script());
    // A database that already records a version gets no second row.
    if (version == 0) {
      db.execute("INSERT INTO DUVAK_SCHEMA (Version) VALUES (" + std::to_string(kSchemaVersion) + ")");
    }
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

// Stricter than create_schema: an older version is refused as well as a newer one. It only reads,
// and opens no transaction of its own.
void require_payroll_database(sql::Connection& db) {
  const std::int64_t version = recorded_version(db);
  if (version == 0) throw NotPayrollDatabase("not a payroll database (create one with duvak init)");
  if (version != kSchemaVersion) {
    throw NotPayrollDatabase("a payroll database of version " + std::to_string(version) +
                             ", this program knows version " + std::to_string(kSchemaVersion));
  }
}

}  // namespace duvak
