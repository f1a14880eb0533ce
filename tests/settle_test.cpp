// The settle loop on a payroll database: what a run stores and in which
// transaction, dry runs, runs ended at a stop message, and loans with bad
// data, which are skipped with nothing of them written.
#include "settle/settle.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settle/run_store.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/settle_doubles.hpp"

namespace duvak::testing {
namespace {

// Runs settle() end to end on a payroll database and checks three views of the result: what the
// listener heard, the returned summary and the stored tables. A test prepares the data, installs a
// script with set_script, and settle() then calls scripted_procedure for the loans. The fixture
// tests go through run() and share one database and one recorder, so the effects of several runs
// in a test add up. The table-driven tests at the end of the file call settle() themselves on a
// fresh database for each case, because every case spoils its data.
class SettleTest : public ::testing::Test {
 protected:
  void SetUp() override { db.add_small_payroll(); }

  // An empty period becomes P1, so run({}) is a complete request, while a test that sets its own
  // period, such as P9, keeps it. The request is taken by value, so the caller's copy stays as it
  // was and can be changed and run again. The script has to be installed before settle() starts
  // calling the procedure.
  SettleSummary run(SettleRequest request, Script script = busy_procedure) {
    if (request.period.empty()) request.period = "P1";
    set_script(std::move(script));
    return settle(db.open(), db.opener(), request, scripted_procedure, recorder);
  }

  PayrollFile db;
  // Not cleared by run(): after two runs it holds the loans of both, in the order heard.
  Recorder recorder;
};

// For L2, busy_procedure sets F_Ult_Dscto to 0 and the column is expected to be NULL: a zero date
// is stored as no date. Its Cuota must be 43000 and not 1, because the record is taken as it
// stands at rewrite_msp() and the later assignment is lost.
TEST_F(SettleTest, ARunStoresEntriesTraceRowsAndRewrites) {
  const SettleSummary summary = run({});
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"settled L1", "settled L2"}));
  EXPECT_EQ(summary.settled, 2u);
  EXPECT_EQ(summary.skipped, 0u);
  // Two loans with the entries K1 and I1 each.
  EXPECT_EQ(summary.entries, 4u);
  ASSERT_EQ(summary.run, 1);

  EXPECT_EQ(
      db.rows("SELECT Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY Seq"),
      (std::vector<std::vector<std::string>>{{"1", "1", "L1", "E1", "K1", "100.5"},
                                             {"1", "2", "L1", "E1", "I1", "20.0"},
                                             {"1", "3", "L2", "E2", "K1", "100.5"},
                                             {"1", "4", "L2", "E2", "I1", "20.0"}}));
  // By Id the rows are L1 one, L1 two, L2 one, L2 two, so index 0 and index 3 are the first and
  // last rows of the run.
  const auto trace = db.rows("SELECT Id, Texto FROM RRU ORDER BY Id");
  ASSERT_EQ(trace.size(), 4u);
  // The text is stored at its full fixed width: "row one of L1" has 13 characters and 1487 blanks
  // follow it.
  EXPECT_EQ(trace[0][1], "row one of L1" + std::string(1500 - 13, ' '));
  EXPECT_EQ(trace[3][1].substr(0, 13), "row two of L2");
  // First_RRU and Last_RRU are compared with the ids read above, which ties the run to the range
  // of trace rows it wrote.
  EXPECT_EQ(
      db.rows("SELECT Periodo, Mode, Loans, Skipped, Entries, First_RRU, Last_RRU FROM RUNS"),
      (std::vector<std::vector<std::string>>{{"P1", "", "2", "0", "4", trace[0][0], trace[3][0]}}));

  // The whole record as rewritten, and nothing of the loan not rewritten.
  EXPECT_EQ(
      db.rows(
          "SELECT Cuota, Per_I, F_Ult_Dscto, EMPLEADO, Fecha, Valor FROM MSP WHERE N_PRESTAMO = 'L2'"),
      (std::vector<std::vector<std::string>>{
          {"43000.0", "15", "NULL", "E2", "2023-07-01", "500000.0"}}));
  EXPECT_EQ(db.rows("SELECT Cuota, Per_I FROM MSP WHERE N_PRESTAMO = 'L1'"),
            (std::vector<std::vector<std::string>>{{"94560.0", "30"}}));
}

// The second run covers a period that already has one and asks for replace. The RUNS row of the
// first stays beside the new one, and the four entries of the second carry its own number.
TEST_F(SettleTest, RunsAfterRunsAddTheirOwnRows) {
  run({});
  SettleRequest again;
  again.replace = true;
  run(again);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUNS"), "2");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N WHERE Run = 2"), "4");
  // The first run wrote two trace rows for each of two loans, ids 1 to 4, so the second begins at
  // 5.
  EXPECT_EQ(db.value("SELECT MIN(First_RRU) FROM RUNS WHERE Id = 2"), "5");
}

// The run's start time is the request's clock's, read once, in UTC.
TEST_F(SettleTest, TheRunStartsAtTheTimeOfTheRequestsClock) {
  using namespace std::chrono;
  int read = 0;
  SettleRequest request;
  // The counter is captured by reference, so calls made through the copy of the request that run()
  // receives are counted here too.
  request.clock = [&read] {
    ++read;
    // Two seconds before midnight on a leap day: a conversion to a local time ahead of UTC would
    // show as the first of March.
    return sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{58};
  };
  run(request);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(db.value("SELECT Started FROM RUNS"), "2024-02-29T23:59:58Z");
}

// The entries are inserted a batch at a time: more than one batch and a
// remainder keep every entry, in order, numbered one after the other.
TEST_F(SettleTest, EntriesBeyondABatchAreStoredInOrder) {
  // Over half a batch for each loan, so neither fills a batch alone but the two together pass it.
  // With a batch of 100, each loan would have 57 entries and the run 114: one full batch and a
  // remainder of 14.
  constexpr std::size_t kPerLoan = RunStore::kEntryBatch / 2 + 7;
  run({}, [](const HostCalls& z, const HostCalls&) {
    for (std::size_t i = 0; i < kPerLoan; ++i) {
      set_text(z.glo().TAB_N.Concepto, "C" + std::to_string(i));
      // Halves are exact in binary, so the stored value reads back as the plain text "0.5", "1.5"
      // and so on.
      z.glo().TAB_N.Valor = static_cast<double>(i) + 0.5;
      z.add_tab_n();
    }
  });
  std::vector<std::vector<std::string>> expected;
  for (const auto& [loan, employee] : {std::pair{"L1", "E1"}, std::pair{"L2", "E2"}}) {
    for (std::size_t i = 0; i < kPerLoan; ++i) {
      // The size is read before the row is added, so the numbering starts at 1 and carries on from
      // L1 into L2 without starting over.
      expected.push_back({std::to_string(expected.size() + 1), loan, employee,
                          "C" + std::to_string(i), std::to_string(i) + ".5"});
    }
  }
  EXPECT_EQ(db.rows("SELECT Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY Seq"),
            expected);
  EXPECT_EQ(db.value("SELECT Entries FROM RUNS"), std::to_string(2 * kPerLoan));
}

TEST_F(SettleTest, DryRunWritesNothing) {
  const std::string before = db.dump();
  SettleRequest request;
  request.dry_run = true;
  const SettleSummary summary = run(request);
  EXPECT_EQ(summary.settled, 2u);
  // Run number 0 means that no run was stored, although the loans still count as settled.
  EXPECT_EQ(summary.run, 0);
  EXPECT_EQ(db.dump(), before);
}

TEST_F(SettleTest, EndingTheProgramAtAStopMessageWritesNothing) {
  // L3 comes after the loan that stops, so the test can tell whether the run goes any further.
  db.exec(
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ('L3', 'E3', 'C1', 'F')");
  const std::string before = db.dump();
  std::vector<std::string> called;
  SettleRequest request;
  request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kEndProgram; };
  const SettleSummary summary = run(request, [&](const HostCalls& z, const HostCalls& k) {
    called.emplace_back(text_of(z.msp().N_PRESTAMO));
    busy_procedure(z, k);
    // L2 stops only after busy_procedure has added its entries and rewritten its record, so there
    // is work of the loan in hand to be dropped.
    if (text_of(z.msp().N_PRESTAMO) == "L2") z.stop("SQL logic error MNDC no such table: MNDC");
  });
  EXPECT_EQ(called, (std::vector<std::string>{"L1", "L2"}));  // L3 is never called
  ASSERT_TRUE(summary.ended_at);
  EXPECT_EQ(summary.ended_at->loan, "L2");
  EXPECT_EQ(summary.run, 0);
  // L1 was handed to the listener before the stop, yet nothing of it remains in the database:
  // hearing "settled" does not mean the loan was committed. L2 is heard neither as settled nor as
  // skipped.
  EXPECT_EQ(recorder.heard, std::vector<std::string>{"settled L1"});
  EXPECT_EQ(db.dump(), before);
}

TEST_F(SettleTest, GoingOnPastAStopMessageSettlesTheLoan) {
  SettleRequest request;
  request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kGoOn; };
  const SettleSummary summary = run(request, [](const HostCalls& z, const HostCalls& k) {
    // The stop comes first, so the four entries below exist only if the procedure carries on after
    // it in both loans.
    z.stop("stop");
    busy_procedure(z, k);
  });
  EXPECT_FALSE(summary.ended_at);
  EXPECT_EQ(summary.settled, 2u);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N"), "4");
}

TEST_F(SettleTest, AFailedLedgerStatementIsNotBadData) {
  const SettleSummary summary = run({}, [](const HostCalls& z, const HostCalls& k) {
    // There is no table NOLIB, so the statement fails once in each loan, which gives the two
    // warnings. The procedure keeps control and its entries are stored, unlike with a malformed
    // row, which skips the loan.
    z.submit_sql(SqlTable::kLib, "Select * from NOLIB");
    busy_procedure(z, k);
  });
  EXPECT_EQ(summary.settled, 2u);
  EXPECT_EQ(summary.warnings, 2u);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N"), "4");
}

TEST_F(SettleTest, LoansAskedForInTheirOrderEachOnce) {
  SettleRequest request;
  request.loans = {"L2", "L1", "L2"};
  run(request);
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"settled L2", "settled L1"}));
  // Two entries for each loan, in the order of the request. The second mention of L2 adds none;
  // the first one fixes its place.
  EXPECT_EQ(db.value("SELECT group_concat(N_PRESTAMO) FROM TAB_N"), "L2,L2,L1,L1");
}

TEST_F(SettleTest, UnknownPeriodOrLoanStopsBeforeAnyLoan) {
  const std::string before = db.dump();
  SettleRequest request;
  request.period = "P9";
  try {
    run(request);
    ADD_FAILURE() << "no error for an unknown period";
  } catch (const UnknownPeriod& e) {
    EXPECT_EQ(e.known(), std::vector<std::string>{"P1"});
  }
  request.period = "P1";
  // L1 exists and is named first, but it must not be settled either: the whole list is checked
  // beforehand, and the error carries both unknown loans, not just the first.
  request.loans = {"L1", "L7", "L8"};
  try {
    run(request);
    ADD_FAILURE() << "no error for unknown loans";
  } catch (const UnknownLoans& e) {
    EXPECT_EQ(e.loans(), (std::vector<std::string>{"L7", "L8"}));
  }
  EXPECT_TRUE(recorder.heard.empty());
  EXPECT_EQ(db.dump(), before);
}

// Each kind of bad data in a loan's own rows skips that loan, with an error
// naming the table and the column, writes nothing of it and lets the others
// settle.
TEST(SettleBadData, SkipsOnlyTheLoansItTouches) {
  // The errors are beginnings of the expected messages; the one for Fecha, for example, leaves out
  // the date format that follows. 9e999 overflows to infinity, and 3000000000 is above 2147483647,
  // the largest 32-bit value. The last two cases first insert a bad class or amortization row and
  // then point L1 at it, so the fault lies outside MSP but is still charged to the loan.
  const struct {
    const char* change;  // SQL that spoils the data
    const char* error;
  } cases[] = {
      {"UPDATE MSP SET Valor = 'mucho' WHERE N_PRESTAMO = 'L1'",
       "MSP.Valor: not a number: 'mucho'"},
      {"UPDATE MSP SET Cuota = 9e999 WHERE N_PRESTAMO = 'L1'", "MSP.Cuota: not a finite number"},
      {"UPDATE MSP SET Fecha = '15/06/2023' WHERE N_PRESTAMO = 'L1'",
       "MSP.Fecha: malformed date '15/06/2023'"},
      {"UPDATE MSP SET Per_I = 30.5 WHERE N_PRESTAMO = 'L1'",
       "MSP.Per_I: not a whole number: 30.5"},
      {"UPDATE MSP SET Plazo = 3000000000 WHERE N_PRESTAMO = 'L1'",
       "MSP.Plazo: out of range for a long"},
      {"UPDATE MSP SET EMPLEADO = 'E123456789012345678901' WHERE N_PRESTAMO = 'L1'",
       "MSP.EMPLEADO: longer than 20 characters"},
      {"UPDATE MSP SET Clase_pre = NULL WHERE N_PRESTAMO = 'L1'",
       "MSP.Clase_pre: the loan has no class"},
      {"UPDATE MSP SET Clase_pre = 'C9' WHERE N_PRESTAMO = 'L1'",
       "CMP.Clase_pre: no loan class 'C9'"},
      {"UPDATE MSP SET Tipo_Amort = '' WHERE N_PRESTAMO = 'L1'",
       "MSP.Tipo_Amort: the loan has no amortization type"},
      {"UPDATE MSP SET Tipo_Amort = 'Q' WHERE N_PRESTAMO = 'L1'",
       "MAM.Codigo: no amortization type 'Q'"},
      {"INSERT INTO CMP (Clase_pre, Cpto_K) VALUES ('C2', 'K12345'); UPDATE MSP SET Clase_pre = 'C2' WHERE N_PRESTAMO = 'L1'",
       "CMP.Cpto_K: concept code longer than 4 characters: 'K12345'"},
      {"INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('B', x'47'); UPDATE MSP SET Tipo_Amort = 'B' WHERE N_PRESTAMO = 'L1'",
       "MAM.GEN_CUOTA: holds binary data, not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    PayrollFile db;
    db.add_small_payroll();
    db.exec(c.change);
    // Taken after the change, so the spoiled row itself must survive the run untouched.
    const auto l1_before = db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = 'L1'");
    bool l1_called = false;
    set_script([&](const HostCalls& z, const HostCalls& k) {
      if (text_of(z.msp().N_PRESTAMO) == "L1") l1_called = true;
      busy_procedure(z, k);
      // Rewrites the record for every loan, so a call for L1 would also try to store its record.
      z.rewrite_msp();
    });
    Recorder recorder;
    SettleRequest request;
    request.period = "P1";
    const SettleSummary summary =
        settle(db.open(), db.opener(), request, scripted_procedure, recorder);

    const std::string skipped = std::string("skipped L1: ") + c.error;
    // Stops this test here if the count is off, since both elements are indexed below.
    ASSERT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(recorder.heard[0].substr(0, skipped.size()), skipped) << recorder.heard[0];
    EXPECT_FALSE(l1_called);
    EXPECT_EQ(db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = 'L1'"), l1_before);
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N WHERE N_PRESTAMO = 'L1'"), "0");
    // The trace rows are found by their text, where busy_procedure puts the loan's name.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM RRU WHERE Texto LIKE '%L1%'"), "0");
    EXPECT_EQ(recorder.heard[1], "settled L2");
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N WHERE N_PRESTAMO = 'L2'"), "2");
    // Loans counts the settled ones only, so the skipped L1 is not in it.
    EXPECT_EQ(db.value("SELECT Loans || ',' || Skipped FROM RUNS"), "1,1");
  }
}

// Bad data in the period's own rows (CPR, TNM) touches every loan of it: the
// run is refused once, naming the period, the table and the column, before
// any loan is settled, and writes nothing, whether it stores, is dry or
// replaces.
TEST(SettleBadData, ABadPeriodIsRefusedOnceBeforeAnyLoan) {
  // These messages are compared whole. The months 0 and 13 and the years 0 and 10000 lie just
  // outside the accepted ranges, and a missing date is tried both as NULL and as an empty text.
  const struct {
    const char* change;  // SQL that spoils the period
    const char* error;
  } cases[] = {
      {"UPDATE CPR SET F_Fin = '2024-01-32'",
       "CPR.F_Fin: malformed date '2024-01-32', expected YYYY-MM-DD"},
      {"UPDATE CPR SET F_ini = NULL", "CPR.F_ini: the period has no first day"},
      {"UPDATE CPR SET F_Fin = ''", "CPR.F_Fin: the period has no last day"},
      {"UPDATE CPR SET Tipo_Nomina = NULL", "CPR.Tipo_Nomina: the period has no payroll type"},
      {"UPDATE CPR SET Tipo_Nomina = 'SEM'", "TNM.Codigo: no payroll type 'SEM'"},
      {"UPDATE CPR SET Mes = 'enero'", "CPR.Mes: not a whole number: 'enero'"},
      {"UPDATE CPR SET Mes = 13", "CPR.Mes: the month 13 is not one of 1 to 12"},
      {"UPDATE CPR SET Mes = 0", "CPR.Mes: the month 0 is not one of 1 to 12"},
      {"UPDATE CPR SET Ano = 0", "CPR.Ano: the year 0 is not one of 1 to 9999"},
      {"UPDATE CPR SET Ano = -2024", "CPR.Ano: the year -2024 is not one of 1 to 9999"},
      {"UPDATE CPR SET Ano = 10000", "CPR.Ano: the year 10000 is not one of 1 to 9999"},
      {"UPDATE TNM SET Dias = 'treinta'", "TNM.Dias: not a number: 'treinta'"},
  };
  enum class Kind { kStored, kDry, kReplace };
  for (const auto& c : cases) {
    for (const Kind kind : {Kind::kStored, Kind::kDry, Kind::kReplace}) {
      SCOPED_TRACE(std::string(c.change) + ", kind " + std::to_string(static_cast<int>(kind)));
      PayrollFile db;
      db.add_small_payroll();
      // Used only by the first run of the replace kind; the script set further down takes its
      // place before the run under test.
      set_script([](const HostCalls& z, const HostCalls& k) {
        busy_procedure(z, k);
        z.rewrite_msp();
      });
      SettleRequest request;
      request.period = "P1";
      if (kind == Kind::kReplace) {
        Recorder first;
        // This run needs the period still good, so it comes before the change. It has its own
        // recorder, which keeps the one checked below empty.
        settle(db.open(), db.opener(), request, scripted_procedure, first);
        request.replace = true;
      }
      request.dry_run = kind == Kind::kDry;
      db.exec(c.change);
      // Taken after the change and any first run, so for the replace kind it also shows that the
      // refused run leaves the earlier one in place.
      const std::string before = db.dump();
      bool called = false;
      set_script([&called](const HostCalls&, const HostCalls&) { called = true; });
      Recorder recorder;
      try {
        settle(db.open(), db.opener(), request, scripted_procedure, recorder);
        ADD_FAILURE() << "the bad period was settled";
      } catch (const BadPeriod& e) {
        EXPECT_EQ(std::string(e.what()), std::string("period P1 cannot be settled: ") + c.error);
        EXPECT_EQ(e.period(), "P1");
      }
      EXPECT_FALSE(called);
      EXPECT_TRUE(recorder.heard.empty());
      EXPECT_EQ(db.dump(), before);
    }
  }
}

TEST_F(SettleTest, BadRowMetDuringTheCallSkipsTheLoan) {
  // The date has the right shape but names a day that does not exist. It sits in the ledger, which
  // is read only when the procedure asks for it, so the fault appears in the middle of the call.
  db.exec(
      "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Marca) VALUES ('E1', 'L1', '2024-02-31', 5, 'X')");
  run({}, [](const HostCalls& z, const HostCalls& k) {
    busy_procedure(z, k);
    z.submit_sql(SqlTable::kLib,
                 "Select * from LIB  WHERE  LIB.EMPLEADO = " + k.FNSQLFMT(z.msp().EMPLEADO) +
                     " AND  LIB.N_PRESTAMO = " + k.FNSQLFMT(z.msp().N_PRESTAMO) +
                     " ORDER BY LIB.FECHA");
    // The rows are read only to reach the bad one; by then L1 has already added entries and trace
    // rows, which must be dropped with it.
    while (z.next_row(SqlTable::kLib)) {
    }
    z.rewrite_msp();
  });
  EXPECT_EQ(recorder.heard,
            (std::vector<std::string>{
                "skipped L1: LIB.FECHA: malformed date '2024-02-31', expected YYYY-MM-DD",
                "settled L2"}));
  // Only L2 is left: the two entries L1 made before the bad row are gone.
  EXPECT_EQ(db.value("SELECT group_concat(DISTINCT N_PRESTAMO) FROM TAB_N"), "L2");
}

TEST_F(SettleTest, AnOutcomeTheDatabaseCannotHoldSkipsTheLoan) {
  run({}, [](const HostCalls& z, const HostCalls& k) {
    busy_procedure(z, k);
    // L2 returns here with its usual entries, so only L1 gets the extra one.
    if (text_of(z.msp().N_PRESTAMO) != "L1") return;
    set_text(z.glo().TAB_N.Concepto, "S1");
    // SQLite has no NaN and would turn it into NULL. The loan is skipped as a whole for this one
    // entry, although its first two are good.
    z.glo().TAB_N.Valor = std::nan("");
    z.add_tab_n();
  });
  EXPECT_EQ(recorder.heard,
            (std::vector<std::string>{
                "skipped L1: TAB_N.Valor: the entry of concept 'S1' is not a finite number",
                "settled L2"}));
}

}  // namespace
}  // namespace duvak::testing
