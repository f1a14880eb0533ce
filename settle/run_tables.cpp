#include "settle/run_tables.hpp"

#include <string>
#include <string_view>

#include "settle/run_state.hpp"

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

std::string script(const sql::Connection& db) {
  const sql::ColumnTypes& types = db.column_types();
  std::string sql = in_types(R"sql(CREATE TABLE IF NOT EXISTS RUN_LOANS (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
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
  sql += "Call_F_Ult_Int " + std::string(types.date) + ",\n  ";
  sql += msp_copy_columns(types);
  sql += ",\n  PRIMARY KEY (Run, N_PRESTAMO))" + std::string(types.key_ordered) + ";\n";
  sql += in_types(R"sql(CREATE TABLE IF NOT EXISTS RUN_CHANGES (
  Run INTEGER NOT NULL PRIMARY KEY REFERENCES RUNS (Id),
  State TEXT NOT NULL,
  Changed TEXT NOT NULL);
)sql",
                  db);
  sql += in_types(R"sql(CREATE TABLE IF NOT EXISTS RUN_WRITTEN (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  )sql",
                  db);
  sql += msp_copy_columns(types);
  sql += ",\n  PRIMARY KEY (Run, N_PRESTAMO))" + std::string(types.key_ordered) + ";\n";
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
  sql += db.create_view();
  sql += with_states(R"sql( CURRENT_ENTRIES AS
  SELECT R.Periodo, T.Run, T.Seq, T.N_PRESTAMO, T.EMPLEADO, T.Concepto, T.Valor
  FROM TAB_N T JOIN RUN_LOANS L ON L.Run = T.Run AND L.N_PRESTAMO = T.N_PRESTAMO
    JOIN RUNS R ON R.Id = T.Run
  WHERE L.State IN ({current}, {closed});
)sql");
  return sql;
}

// Version 1 kept no life of its runs: each loan of an old run with entries
// is taken as its result, the latest run of a period and loan current and
// the earlier ones replaced by it, and an old projection run (mode P) as
// reverted; which records the old runs rewrote is not known.
void upgrade(sql::Connection& db, std::int64_t version) {
  if (version >= 2) return;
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
