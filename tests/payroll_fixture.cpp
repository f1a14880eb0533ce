/*
 * Keeps a payroll in a temporary SQLite file that lives as long as its PayrollFile, and reads it
 * back as text for comparison. The constructor clears leftovers and may create the tables; after
 * that each helper opens a connection of its own, so calls share only what is in the file. Apart
 * from that, one script slot for the whole process holds what scripted_procedure runs against the
 * host bound at that moment, so set_script has to come before the run.
 */
#include "tests/payroll_fixture.hpp"

#include <unistd.h>

#include <cstdio>

#include "host/binding.hpp"
#include "settle/run_tables.hpp"
#include "sql/sqlite_connection.hpp"

namespace duvak::testing {
namespace {

// Created at first use and kept between tests: a script stays in force until set_script replaces
// it.
Script& current_script() {
  static Script script;
  return script;
}

}  // namespace

PayrollFile::PayrollFile(bool with_schema, const std::string& suffix) {
  // Null when no test is running, hence the fallback name.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "payroll";
  // Parameterised tests have slashes in their names, which the path would take for directories:
  // "AddsUpLoanByLoan/SQLiteDemo" becomes "AddsUpLoanByLoan_SQLiteDemo".
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The process id keeps test processes running side by side apart; the suffix does the same for
  // two files of one test.
  path_ = ::testing::TempDir() + "duvak-" + std::to_string(getpid()) + "-" + name + suffix + ".db";
  // SQLite keeps its journal, WAL and shared memory beside the database, and a stale one must not
  // be applied to the new file. Removing a name that does not exist just fails, which is ignored.
  for (const char* suffix_of_file : {"", "-journal", "-wal", "-shm"})
    std::remove((path_ + suffix_of_file).c_str());
  if (with_schema) create_schema(*open());
}

PayrollFile::~PayrollFile() {
  for (const char* suffix_of_file : {"", "-journal", "-wal", "-shm"})
    std::remove((path_ + suffix_of_file).c_str());
}

std::unique_ptr<sql::Connection> PayrollFile::open() const {
  return sql::open_sqlite(path_, sql::OpenMode::kCreate);
}

std::function<std::unique_ptr<sql::Connection>()> PayrollFile::opener() const {
  // Captures a copy of the path, not the object, so the function itself does not depend on this
  // PayrollFile; the file still goes with the destructor.
  return [path = path_] { return sql::open_sqlite(path, sql::OpenMode::kExisting); };
}

// The connection ends with this statement, so an open transaction or a temporary table does not
// carry over to the next call.
void PayrollFile::exec(const std::string& script) const { open()->execute(script); }

std::vector<std::vector<std::string>> PayrollFile::rows(const std::string& query) const {
  // Declared before the statement so that it is destroyed after it.
  auto db = open();
  auto statement = db->prepare(query);
  std::vector<std::vector<std::string>> out;
  while (statement->step()) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(statement->column_count()));
    for (int i = 0; i < statement->column_count(); ++i) {
      // The type is checked first so that NULL stays distinct from an empty string, and the text
      // is copied before the next step moves the row on.
      row.emplace_back(statement->column_type(i) == sql::ValueType::kNull
                           ? std::string("NULL")
                           : std::string(statement->column_text(i)));
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::string PayrollFile::value(const std::string& query) const {
  const auto found = rows(query);
  // No row gives an empty string, a NULL gives "NULL", and rows after the first are ignored.
  return found.empty() || found[0].empty() ? std::string() : found[0][0];
}

std::string PayrollFile::dump() const {
  std::string out;
  for (const std::string& table : open()->table_names()) {
    out.append("== ").append(table).append("\n");
    // TAB_N, RUN_LOANS and RUN_WRITTEN (of a file of an older version) are
    // kept in their keys' order and have no row id.
    const std::string order = table == "TAB_N"         ? "Run, Seq"
                              : table == "RUN_LOANS"   ? "Run, Ord"
                              : table == "RUN_WRITTEN" ? "Run, N_PRESTAMO"
                                                       : "rowid";
    // Without an ORDER BY, SQL promises no row order, and two dumps of the same data could differ.
    const std::string query =
        std::string("SELECT * FROM ").append(table).append(" ORDER BY ").append(order);
    for (const auto& row : rows(query)) {
      for (const std::string& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

// Needs the tables to exist. L1 is under way, with 250000 of 1000000 paid and an installment of
// 94560; L2 is untouched, with no installment and no earlier dates. Both have an Amortizacion of
// 30, equal to the Dias of MEN.
void PayrollFile::add_small_payroll() const {
  exec(R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES ('MSP:GenNomina', 'N');
INSERT INTO CMP (Clase_pre, Cpto_K, Cpto_I, Cpto_Cargo, Cpto_iM, Ajuste_Sld, Tasa_Cargo, Valor_Min,
                 Tasa_IM, Puntos_IM, TIPINT_IM, MONEDAINTM, Suma_Ptos)
  VALUES ('C1', 'K1', 'I1', 'S1', 'M1', 0, 2, 0, 24, 0, 'Fija', 'DTF', 'N');
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30);
INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('F', 'N');
INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes)
  VALUES ('P1', 'MEN', '2024-01-01', '2024-01-31', 2024, 1);
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor,
                 Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag,
                 TipoDias, Pag_Interes) VALUES
  ('L1', 'E1', 'C1', 'F', '2023-06-15', '2023-12-31', NULL, 1000000, 94560, 250000, 24, 1, 30, 360,
   180, 30, '6', 'J', 'V'),
  ('L2', 'E2', 'C1', 'F', '2023-07-01', NULL, NULL, 500000, 0, 0, 12, 0, 30, 360, 0, 30, '', '', 'A');
)sql");
}

void set_script(Script script) { current_script() = std::move(script); }

void scripted_procedure() {
  const duvak_host* host = duvak_bound_host();
  // ASSERT returns from this function only; the caller carries on with the failure recorded.
  ASSERT_NE(host, nullptr);
  const HostCalls calls(*host);
  // Calling an empty std::function would throw, so without a script the procedure does nothing.
  // One object serves as both of the script's arguments.
  if (current_script()) current_script()(calls, calls);
}

}  // namespace duvak::testing
