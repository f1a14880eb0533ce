// Two runs of the same loans at once on PostgreSQL: while the first is still
// open, the second fails at once and writes nothing; the first then commits
// as if alone.
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settle/run_store.hpp"
#include "settle/settle.hpp"
#include "tests/outcome_lines.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

class Quiet final : public SettleListener {
 public:
  void settled(const LoanOutcome&) override {}
  void skipped(const LoanOutcome&) override {}
};

const char* const kSmallPayroll = R"sql(
INSERT INTO CMP (Clase_pre, Cpto_K) VALUES ('C1', 'K1');
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30);
INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('F', 'N');
INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES ('P1', 'MEN', '2024-01-01', '2024-01-31', 2024, 1);
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ('L1', 'E1', 'C1', 'F'), ('L2', 'E2', 'C1', 'F');
)sql";

TEST(PostgresRunsTest, ASecondRunOfTheSameLoansWhileTheFirstIsOpenFails) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  schema.exec(kSmallPayroll);

  // The first run stops at its first loan until the second has tried.
  std::promise<void> first_is_open, second_has_tried;
  std::shared_future<void> go_on = second_has_tried.get_future().share();
  bool waited = false;
  set_script([&](const HostCalls& z, const HostCalls&) {
    if (!waited) {
      waited = true;
      first_is_open.set_value();
      go_on.wait();
    }
    set_text(z.glo().TAB_N.Concepto, "K1");
    z.glo().TAB_N.Valor = 10;
    z.add_tab_n();
  });
  SettleRequest request;
  request.period = "P1";
  std::thread first([&] {
    Quiet quiet;
    const SettleSummary summary =
        settle(schema.open(), schema.opener(), request, scripted_procedure, quiet);
    EXPECT_EQ(summary.settled, 2u);
  });
  first_is_open.get_future().wait();

  // The same run again, and a run of the one loan the first has not reached.
  Quiet quiet;
  SettleRequest second = request;
  EXPECT_THROW(settle(schema.open(), schema.opener(), second, scripted_procedure, quiet),
               LoansBusy);
  second.loans = {"L2"};
  EXPECT_THROW(settle(schema.open(), schema.opener(), second, scripted_procedure, quiet),
               LoansBusy);
  auto db = schema.open();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  second_has_tried.set_value();
  first.join();

  EXPECT_EQ(typed_rows(*db, "SELECT Run, N_PRESTAMO, Valor FROM TAB_N ORDER BY Seq"),
            (std::vector<std::vector<std::string>>{{"1", "L1", "10"}, {"1", "L2", "10"}}));
  set_script(nullptr);
}

// Forty loans, read ahead a claim at a time on PostgreSQL: L13's record
// holds an employee too long for its field, L22's class does not exist;
// balance rows with and without options, one that is no number, and loans
// with none.
std::string claims_payroll() {
  std::string script = kSmallPayroll;
  script += "DELETE FROM MSP;";
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i);
    script +=
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Valor, Cuota,"
        " ACUM_PAG) VALUES ('L" +
        n + "', '" + (i == 13 ? std::string(30, 'E') : "E" + n) + "', '" + (i == 22 ? "C9" : "C1") +
        "', 'F', " + std::to_string(1000 * i) + ", " + std::to_string(100 + i) + ", " +
        std::to_string(10 * i) + ");";
  }
  return script + R"sql(
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, NULL, 111), ('L1', 'K1', NULL, NULL, NULL, 1), ('L1', 'I1', 0, 0, 1, 11),
  ('L3', 'K1', NULL, NULL, NULL, 333), ('L5', 'K1', 0, 0, 1, 555), ('L5', 'K1', 0, 0, NULL, 55),
  ('L30', 'K1', 0, 0, NULL, 3030), ('L39', 'I1', 0, 0, NULL, 39);
)sql";
}

// The loan's balances and two other loans', an entry of each, a trace row of
// the record as positioned, and the record rewritten.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the procedure's own order
void balances_script(const HostCalls& z, const HostCalls& k) {
  const std::string loan(text_of(z.msp().N_PRESTAMO));
  auto entry = [&](const char* code, double value) {
    set_text(z.glo().TAB_N.Concepto, code);
    z.glo().TAB_N.Valor = value;
    z.add_tab_n();
  };
  entry("B1", k.O_SLDMSP(loan, "K1", 0, 0, std::nullopt));
  entry("B2", k.O_SLDMSP(loan, "K1", 0, 0, 1));
  entry("B3", k.O_SLDMSP(loan, "I1", 0, 0, std::nullopt));
  entry("O1", k.O_SLDMSP("L3", "K1", 0, 0, std::nullopt));
  entry("O2", k.O_SLDMSP("L2", "K1", 0, 0, std::nullopt));
  set_fixed_text(z.rru().Texto, loan + " Cuota " + std::to_string(z.msp().Cuota));
  z.add_rru();
  z.msp().Cuota += 7;
  z.rewrite_msp();
}

// PostgreSQL reads each claim of loans ahead, SQLite each loan alone: a run
// and a run that replaces it tell and store the same, with one job and with
// four.
TEST(PostgresRunsTest, RunsThatReadAheadGiveWhatSqliteGives) {
  DUVAK_NEED_POSTGRES();
  set_script(balances_script);
  for (const std::size_t jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    PayrollFile file(true, std::to_string(jobs));
    PgSchema schema;
    file.exec(claims_payroll());
    schema.exec(claims_payroll());
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(replace ? "replacing" : "first");
      SettleRequest request;
      request.period = "P1";
      request.jobs = jobs;
      request.replace = replace;
      OutcomeLines on_sqlite, on_postgres;
      settle(file.open(), file.opener(), request, scripted_procedure, on_sqlite);
      settle(schema.open(), schema.opener(), request, scripted_procedure, on_postgres);
      ASSERT_EQ(on_sqlite.lines.size(), 40u);
      EXPECT_EQ(on_postgres.lines, on_sqlite.lines);
    }
    auto sqlite = file.open();
    auto postgres = schema.open();
    for (const char* query : {
             "SELECT Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY Run, Seq",
             "SELECT Texto FROM RRU ORDER BY Id",
             "SELECT * FROM MSP ORDER BY N_PRESTAMO",
             "SELECT Id, Periodo, Loans, Skipped, Entries FROM RUNS ORDER BY Id",
         }) {
      SCOPED_TRACE(query);
      const auto rows = typed_rows(*sqlite, query);
      EXPECT_FALSE(rows.empty());
      EXPECT_EQ(typed_rows(*postgres, query), rows);
    }
  }
  set_script(nullptr);
}

// The payroll of kSmallPayroll with `loans` loans, L1, L2, ...
std::string payroll_of(std::size_t loans) {
  std::string sql = kSmallPayroll;
  sql += "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ";
  for (std::size_t i = 3; i <= loans; ++i) {
    sql += (i == 3 ? "" : ", ") + std::string("('L") + std::to_string(i) + "', 'E" +
           std::to_string(i) + "', 'C1', 'F')";
  }
  return sql + ";\n";
}

// A run of many loans leaves the planner the statistics of the tables it
// grew, on both engines; a small one leaves them as they were.
TEST(PostgresRunsTest, ALargeRunLeavesStatisticsOfWhatItGrew) {
  DUVAK_NEED_POSTGRES();
  set_script([](const HostCalls& z, const HostCalls&) {
    set_text(z.glo().TAB_N.Concepto, "K1");
    z.glo().TAB_N.Valor = 10;
    z.add_tab_n();
  });
  for (const std::size_t loans : {RunStore::kStatisticsLoans - 1, RunStore::kStatisticsLoans}) {
    SCOPED_TRACE(std::to_string(loans) + " loans");
    PayrollFile file(true, std::to_string(loans));
    PgSchema schema;
    file.exec(payroll_of(loans));
    schema.exec(payroll_of(loans));
    SettleRequest request;
    request.period = "P1";
    request.jobs = 2;
    Quiet quiet;
    settle(file.open(), file.opener(), request, scripted_procedure, quiet);
    settle(schema.open(), schema.opener(), request, scripted_procedure, quiet);

    const bool large = loans >= RunStore::kStatisticsLoans;
    const std::string stat1 =
        file.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'") == "1"
            ? file.value(
                  "SELECT GROUP_CONCAT(tbl, ' ') FROM (SELECT DISTINCT tbl FROM "
                  "sqlite_stat1 WHERE tbl IN ('RUN_LOANS', 'TAB_N') ORDER BY tbl)")
            : "";
    EXPECT_EQ(stat1, large ? "RUN_LOANS TAB_N" : "");
    auto postgres = schema.open();
    const auto rows =
        typed_rows(*postgres,
                   "SELECT C.relname, C.reltuples FROM pg_class C JOIN pg_namespace N ON N.oid = "
                   "C.relnamespace WHERE N.nspname = '" +
                       schema.name() + "' AND C.relname IN ('run_loans', 'tab_n') ORDER BY 1");
    // The planner knows the columns that join the entries to their loans.
    const auto columns = typed_rows(
        *postgres, "SELECT tablename, attname FROM pg_stats WHERE schemaname = '" + schema.name() +
                       "' AND tablename IN ('run_loans', 'tab_n') AND attname IN ('run', "
                       "'n_prestamo', 'state') ORDER BY 1, 2");
    if (large) {
      EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"run_loans", std::to_string(loans)},
                                                             {"tab_n", std::to_string(loans)}}));
      EXPECT_EQ(columns, (std::vector<std::vector<std::string>>{{"run_loans", "n_prestamo"},
                                                                {"run_loans", "run"},
                                                                {"run_loans", "state"},
                                                                {"tab_n", "n_prestamo"},
                                                                {"tab_n", "run"}}));
    }
  }
  set_script(nullptr);
}

}  // namespace
}  // namespace duvak::testing
