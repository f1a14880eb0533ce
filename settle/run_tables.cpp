#include "settle/run_tables.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/row_reader.hpp"
#include "settle/msp_columns.hpp"
#include "settle/record_copy.hpp"
#include "settle/run_state.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The text with each state's name in braces ({current}) written as its SQL
// literal.
std::string with_states(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open);
    const auto state = result_state(text.substr(open + 1, close - open - 1));
    out += state ? state_literal(*state) : std::string(text.substr(open, close - open + 1));
    text.remove_prefix(close + 1);
  }
  return out;
}

// The CREATE TABLE statement of RUN_LOANS, under `name`.
std::string run_loans_table(const sql::Connection& db, std::string_view name) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(name) + " (\n  ";
  sql += in_types(R"sql(Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  Ord INTEGER NOT NULL,
  State TEXT NOT NULL,
  Replaced_By INTEGER,
  Employee TEXT NOT NULL,
  Error TEXT,
  Rewritten INTEGER,
  First_RRU INTEGER,
  Last_RRU INTEGER,
  Call_Per_I INTEGER,
  )sql",
                  db);
  sql += "Call_F_Ult_Int " + std::string(db.column_types().date) + ",\n  ";
  sql += in_types("Record TEXT,\n  Written TEXT,\n  PRIMARY KEY (Run, N_PRESTAMO))", db);
  return sql + std::string(db.column_types().key_ordered) + ";\n";
}

std::string current_entries_view(const sql::Connection& db) {
  return std::string(db.create_view()) + with_states(R"sql( CURRENT_ENTRIES AS
  SELECT R.Periodo, T.Run, T.Seq, T.N_PRESTAMO, T.EMPLEADO, T.Concepto, T.Valor
  FROM TAB_N T JOIN RUN_LOANS L ON L.Run = T.Run AND L.N_PRESTAMO = T.N_PRESTAMO
    JOIN RUNS R ON R.Id = T.Run
  WHERE L.State IN ({current}, {closed});
)sql");
}

std::string script(const sql::Connection& db) {
  const sql::ColumnTypes& types = db.column_types();
  std::string sql = run_loans_table(db, "RUN_LOANS");
  sql += in_types(R"sql(CREATE TABLE IF NOT EXISTS RUN_CHANGES (
  Run INTEGER NOT NULL PRIMARY KEY REFERENCES RUNS (Id),
  State TEXT NOT NULL,
  Changed TEXT NOT NULL);
)sql",
                  db);
  sql += in_types(R"sql(CREATE TABLE IF NOT EXISTS RUN_LEDGER (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  EMPLEADO TEXT,
  N_PRESTAMO TEXT,
  )sql",
                  db);
  sql += "FECHA " + std::string(types.date) + ",\n";
  sql += in_types(R"sql(  Valor REAL,
  Excluido REAL,
  Marca TEXT);
CREATE INDEX IF NOT EXISTS RUN_LEDGER_Run_N_PRESTAMO ON RUN_LEDGER (Run, N_PRESTAMO);
CREATE TABLE IF NOT EXISTS RUN_BALANCES (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Opc1 INTEGER,
  Opc2 INTEGER,
  Opc3 INTEGER,
  Saldo REAL);
CREATE INDEX IF NOT EXISTS RUN_BALANCES_Run_N_PRESTAMO ON RUN_BALANCES (Run, N_PRESTAMO);
CREATE TABLE IF NOT EXISTS RUN_ACTIONS (
  Id INTEGER PRIMARY KEY,
  At TEXT NOT NULL,
  Who TEXT NOT NULL,
  Os_User TEXT NOT NULL,
  Action TEXT NOT NULL,
  Periodo TEXT NOT NULL,
  Run INTEGER NOT NULL REFERENCES RUNS (Id));
)sql",
                  db);
  sql += current_entries_view(db);
  return sql;
}

// Version 1 kept no life of its runs: each loan of an old run with entries
// is taken as its result, the latest run of a period and loan current and
// the earlier ones replaced by it, and an old projection run (mode P) as
// reverted; which records the old runs rewrote is not known.
void give_runs_a_life(sql::Connection& db) {
  db.execute(with_states(R"sql(
INSERT INTO RUN_LOANS (Run, N_PRESTAMO, Ord, State, Employee)
  SELECT Run, N_PRESTAMO, MIN(Seq), {current}, MIN(EMPLEADO) FROM TAB_N GROUP BY Run, N_PRESTAMO;
INSERT INTO RUN_CHANGES (Run, State, Changed)
  SELECT Id, {reverted}, Started FROM RUNS WHERE UPPER(SUBSTR(Mode, 1, 1)) = 'P';
UPDATE RUN_LOANS SET State = {reverted} WHERE Run IN (SELECT Run FROM RUN_CHANGES);
UPDATE RUN_LOANS SET State = {replaced}, Replaced_By = (
    SELECT MAX(L.Run) FROM RUN_LOANS L, RUNS R, RUNS O
    WHERE L.N_PRESTAMO = RUN_LOANS.N_PRESTAMO AND L.State = {current} AND R.Id = L.Run
      AND O.Id = RUN_LOANS.Run AND R.Periodo = O.Periodo)
  WHERE State = {current} AND Run < (
    SELECT MAX(L.Run) FROM RUN_LOANS L, RUNS R, RUNS O
    WHERE L.N_PRESTAMO = RUN_LOANS.N_PRESTAMO AND L.State = {current} AND R.Id = L.Run
      AND O.Id = RUN_LOANS.Run AND R.Periodo = O.Periodo);
)sql"));
}

bool run_loans_have(sql::Connection& db, std::string_view column) {
  auto s = db.prepare("SELECT * FROM RUN_LOANS WHERE 1 = 0");
  for (int i = 0; i < s->column_count(); ++i) {
    if (upper(s->column_name(i)) == upper(column)) return true;
  }
  return false;
}

// Each record that `table` keeps in its columns of MSP (the first of them
// NULL where it keeps none) put into `column` of RUN_LOANS_COMPACT as one
// copy (settle/record_copy.hpp), a chunk of rows at a time in key order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): from where, to where
void copy_records(sql::Connection& db, std::string_view table, std::string_view column) {
  constexpr int kChunk = 2000;
  auto read =
      db.prepare("SELECT Run, N_PRESTAMO" + non_key_columns() + " FROM " + std::string(table) +
                 " WHERE EMPLEADO IS NOT NULL AND (Run, N_PRESTAMO) > (?, ?)"
                 " ORDER BY Run, N_PRESTAMO LIMIT " +
                 std::to_string(kChunk));
  auto write = db.prepare("UPDATE RUN_LOANS_COMPACT SET " + std::string(column) +
                          " = ? WHERE Run = ? AND N_PRESTAMO = ?");
  std::optional<RowReader<MspRecord>> reader;
  struct Copy {
    std::int64_t run;
    std::string loan, copy;
  };
  std::vector<Copy> chunk;
  std::int64_t run = 0;
  std::string loan;
  do {
    chunk.clear();
    read->reset();
    read->bind_integer(1, run);
    read->bind_text(2, loan);
    while (read->step()) {
      if (!reader) reader.emplace(*read, table);
      chunk.push_back({read->column_integer(0), std::string(read->column_text(1)),
                       record_copy(reader->read(*read))});
    }
    for (const Copy& c : chunk) {
      write->reset();
      write->bind_text(1, c.copy);
      write->bind_integer(2, c.run);
      write->bind_text(3, c.loan);
      write->send();
    }
    if (!chunk.empty()) {
      run = chunk.back().run;
      loan = chunk.back().loan;
    }
  } while (chunk.size() == kChunk);
}

// Before version 8, RUN_LOANS kept the record a run found in a column of
// each field of MSP, and RUN_WRITTEN the records it wrote likewise: both go
// into RUN_LOANS as one copy each (Record, Written), the same records.
void compact_run_loans(sql::Connection& db) {
  if (run_loans_have(db, "Record")) return;
  db.execute(run_loans_table(db, "RUN_LOANS_COMPACT"));
  const std::string fixed =
      "Run, N_PRESTAMO, Ord, State, Replaced_By, Employee, Error, Rewritten, First_RRU, Last_RRU,"
      " Call_Per_I, Call_F_Ult_Int";
  db.execute("INSERT INTO RUN_LOANS_COMPACT (" + fixed + ") SELECT " + fixed + " FROM RUN_LOANS");
  copy_records(db, "RUN_LOANS", "Record");
  if (db.has_table("RUN_WRITTEN")) {
    copy_records(db, "RUN_WRITTEN", "Written");
    db.execute("DROP TABLE RUN_WRITTEN");
  }
  db.execute("DROP VIEW CURRENT_ENTRIES");
  db.execute("DROP TABLE RUN_LOANS");
  db.execute("ALTER TABLE RUN_LOANS_COMPACT RENAME TO RUN_LOANS");
  db.execute(current_entries_view(db));
}

void upgrade(sql::Connection& db, std::int64_t version) {
  if (version < 2) give_runs_a_life(db);
  if (version < 8) compact_run_loans(db);
}

}  // namespace

const SchemaPart& run_tables() {
  static const SchemaPart part{script, upgrade};
  return part;
}

void create_schema(sql::Connection& db) { create_schema(db, run_tables()); }

std::int64_t require_payroll_database(sql::Connection& db) {
  return require_payroll_database(db, run_tables());
}

}  // namespace duvak
