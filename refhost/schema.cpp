/*
 * Builds the SQL that creates the payroll tables and uses the version stored in DUVAK_SCHEMA to
 * decide whether a database is new, current, older or unacceptable. Record tables are derived from
 * the fields that columns() visits, the other tables from scripts whose type words in_types
 * replaces. Both entry points run the same script, which leaves existing tables alone, and then
 * upgrade an older database. Script, upgrade and version number share one transaction, so the
 * recorded version matches the tables once it commits.
 */
#include "refhost/schema.hpp"

#include <cstdint>

#include "refhost/record_columns.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The CREATE TABLE statement of a record's table: one column per field, the
// key first in the record's order, then the host's extra columns, in the
// engine's column types.
struct ColumnDefinitions {
  // An empty key, as given for LIB and MNDC, matches no field name, and the table then gets no
  // primary key.
  std::string_view key;
  const sql::ColumnTypes& types;
  std::string sql;
  void add(std::string_view name, std::string_view type) {
    // The separator goes in front of each column but the first, so the list never ends in a comma.
    if (!sql.empty()) sql += ",\n  ";
    sql += name;
    sql += ' ';
    sql += type;
    if (name == key) sql += " PRIMARY KEY NOT NULL";
  }
  // The capacity N does not reach the column type; the length is checked when a row is read.
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>&) {
    add(name, types.text);
  }
  void code(std::string_view name, const ConceptCode&) { add(name, types.text); }
  void date(std::string_view name, const DayNumber&) { add(name, types.date); }
  void real(std::string_view name, const double&) { add(name, types.real); }
  void integer(std::string_view name, const std::int32_t&) { add(name, types.integer); }
};

}  // namespace

std::string in_types(std::string_view script, const sql::Connection& db) {
  const sql::ColumnTypes& types = db.column_types();
  // The comparison is exact, so type words must be written in capitals to be replaced.
  auto word = [](const sql::Token& token, std::string_view text) {
    return token.kind == sql::TokenKind::kWord && token.text == text;
  };
  std::string out;
  sql::Tokenizer tokens(script, db.dialect());
  sql::Token token;
  while (tokens.next(token)) {
    if (word(token, "INTEGER")) {
      // Looks ahead on a copy, so that the main tokenizer has not moved if the words turn out not
      // to be a row id.
      sql::Tokenizer ahead = tokens;
      sql::Token t;
      bool row_id = true;
      // Exactly one blank must stand between the words. In "Seq INTEGER NOT NULL" the second step
      // meets NOT, the match ends, and INTEGER is replaced alone.
      for (const std::string_view next : {" ", "PRIMARY", " ", "KEY"})
        row_id = row_id && ahead.next(t) && t.text == next;
      if (row_id) {
        out += types.row_id;
        // Skips past PRIMARY KEY, which the engine's row_id text therefore has to supply itself.
        tokens = ahead;
      } else {
        // Script integers get the big type, whereas integer fields of records use types.integer.
        out += types.big_integer;
      }
    } else if (word(token, "TEXT")) {
      out += types.text;
    } else if (word(token, "REAL")) {
      out += types.real;
    } else {
      out += token.text;
    }
  }
  return out;
}

namespace {

// The probe record is there just for its field names and types; its values are not read. Extra
// columns follow those of the record.
template <class Record>
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named at every call
std::string record_table(const sql::ColumnTypes& types, std::string_view table,
                         std::string_view key, std::string_view extra = {}) {
  ColumnDefinitions cols{key, types, {}};
  const Record probe{};
  columns(probe, cols);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (\n  " + cols.sql;
  if (!extra.empty()) sql += ",\n  " + std::string(extra);
  return sql + ");\n";
}

// The order matters: TAB_N refers to RUNS and so comes after it, and the part's script runs last,
// when the host's tables exist. Statements need IF NOT EXISTS, because the script also runs on
// databases already in use.
std::string schema_script(const sql::Connection& db, const SchemaPart& part) {
  const sql::ColumnTypes& types = db.column_types();
  std::string sql;
  sql += record_table<MspRecord>(types, "MSP", "N_PRESTAMO");
  sql += record_table<CmpRecord>(types, "CMP", "Clase_pre");
  // Ano and Mes are not fields of the record, so they are added by hand.
  sql += record_table<CprRecord>(
      types, "CPR", "Periodo",
      "Ano " + std::string(types.integer) + ",\n  Mes " + std::string(types.integer));
  sql += record_table<TnmRecord>(types, "TNM", "Codigo");
  sql += record_table<MamRecord>(types, "MAM", "Codigo");
  sql += record_table<LibRecord>(types, "LIB", "");
  sql +=
      "CREATE INDEX IF NOT EXISTS LIB_EMPLEADO_N_PRESTAMO_FECHA ON LIB (EMPLEADO, N_PRESTAMO, FECHA);\n";
  sql += record_table<MndcRecord>(types, "MNDC", "");
  sql += "CREATE INDEX IF NOT EXISTS MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA);\n";
  sql += in_types(R"sql(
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
  Last_RRU INTEGER,
  Failed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS DUVAK_SCHEMA (
  Version INTEGER NOT NULL);
)sql",
                  db);
  // A run adds a few entries for every loan and reads them back in key
  // order only; kept in their key's tree, each entry is written once, not
  // once in the table and again in the key's index. (Databases made before
  // keep theirs as they are; both hold and give the same rows.)
  sql += in_types(R"sql(CREATE TABLE IF NOT EXISTS TAB_N (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  Seq INTEGER NOT NULL,
  N_PRESTAMO TEXT NOT NULL,
  EMPLEADO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Valor REAL NOT NULL,
  PRIMARY KEY (Run, Seq)))sql",
                  db) +
         std::string(types.key_ordered) + ";\n";
  sql += part.script(db);
  return sql;
}

// The schema version recorded in the database, 0 when it records none.
std::int64_t recorded_version(sql::Connection& db) {
  // Without this test the query below would fail on a database that lacks the table.
  if (!db.has_table("DUVAK_SCHEMA")) return 0;
  auto statement = db.prepare("SELECT MAX(Version) FROM DUVAK_SCHEMA");
  return statement->step() ? statement->column_integer(0) : 0;
}

// Brings a database of an older version to this one, in the caller's
// transaction, after the missing tables are created.
void upgrade(sql::Connection& db, std::int64_t version, const SchemaPart& part) {
  part.upgrade(db, version);
  // The loans of a run whose statements failed.
  if (version < 3) {
    // Selects no rows; the statement serves to list the columns. The script leaves an old RUNS
    // table as it was but creates a missing one with Failed included, so the version alone does
    // not tell whether the column is there.
    auto runs = db.prepare("SELECT * FROM RUNS WHERE 1 = 0");
    bool has_failed = false;
    // Compared in capitals, since engines may fold unquoted names to another case.
    for (int i = 0; i < runs->column_count(); ++i)
      has_failed |= upper(runs->column_name(i)) == "FAILED";
    // Lets go of the statement on RUNS before the table is altered.
    runs.reset();
    if (!has_failed) db.execute("ALTER TABLE RUNS ADD COLUMN Failed INTEGER NOT NULL DEFAULT 0");
  }
  // Written last, after both the part's and the host's changes.
  db.execute("UPDATE DUVAK_SCHEMA SET Version = " + std::to_string(kSchemaVersion));
}

}  // namespace

void create_schema(sql::Connection& db, const SchemaPart& part) {
  sql::Transaction transaction(db);
  const std::int64_t version = recorded_version(db);
  // Must come before the script runs, while the table list still shows what was there beforehand.
  // An empty database passes.
  if (version == 0 && !db.table_names().empty()) {
    throw NotPayrollDatabase("not a payroll database: it already holds tables of something else");
  }
  if (version > kSchemaVersion) {
    throw NotPayrollDatabase("a payroll database of a newer version (" + std::to_string(version) +
                             ") than this program knows (" + std::to_string(kSchemaVersion) + ")");
  }
  db.execute(schema_script(db, part));
  // Uses the version read before the script: 0 is a new database and gets its first row, a lower
  // one is upgraded, and the current one needs nothing more.
  if (version == 0) {
    db.execute("INSERT INTO DUVAK_SCHEMA (Version) VALUES (" + std::to_string(kSchemaVersion) +
               ")");
  } else if (version < kSchemaVersion) {
    upgrade(db, version, part);
  }
  transaction.commit();
}

std::int64_t require_payroll_database(sql::Connection& db, const SchemaPart& part) {
  std::int64_t version = recorded_version(db);
  if (version == 0) throw NotPayrollDatabase("not a payroll database (create one with duvak init)");
  if (version > 0 && version < kSchemaVersion) {
    const std::int64_t older = version;
    sql::Transaction transaction(db);
    // Read again inside the transaction, because another connection may have upgraded the database
    // since the first reading; the work is then skipped.
    version = recorded_version(db);
    if (version < kSchemaVersion) {
      db.execute(schema_script(db, part));
      upgrade(db, version, part);
    }
    transaction.commit();
    // The version from before the upgrade, so a caller can tell that one took place: a database
    // found at 5 returns 5, not 8.
    return older;
  }
  // Older versions have returned above, so a newer one is refused here with nothing changed.
  if (version != kSchemaVersion) {
    throw NotPayrollDatabase("a payroll database of version " + std::to_string(version) +
                             ", this program knows version " + std::to_string(kSchemaVersion));
  }
  return version;
}

}  // namespace duvak
