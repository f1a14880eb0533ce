// What a run does when its database fails under it, the failures injected
// by a connection that fails where the test asks (faulty_connection.hpp):
// a failure of the writer, of a reader before the first loan, of the engine
// while a loan is settled or of a settling thread ends the run with its
// error, and nothing of it is written; a statement the engine rejects is the
// procedure's to hear, and the run goes on.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settle/settle.hpp"
#include "tests/faulty_connection.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/settle_doubles.hpp"

namespace duvak::testing {
namespace {

constexpr int kLoans = 60;

// The small payroll with copies of L1 up to L60: more entries than one
// insert batch holds, and loans enough for every thread.
void add_payroll(const PayrollFile& db) {
  db.add_small_payroll();
  std::string script = "BEGIN;";
  for (int i = 3; i <= kLoans; ++i) {
    script +=
        "CREATE TEMP TABLE c AS SELECT * FROM MSP WHERE N_PRESTAMO = 'L1';"
        "UPDATE c SET N_PRESTAMO = 'L" +
        std::to_string(i) + "'; INSERT INTO MSP SELECT * FROM c; DROP TABLE c;";
  }
  db.exec(script + "COMMIT;");
}

// Two ledger rows for every loan.
void add_ledger_rows(const PayrollFile& db) {
  db.exec(
      "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Marca) SELECT EMPLEADO, N_PRESTAMO,"
      " '2023-12-01', 5, 'X' FROM MSP UNION ALL SELECT EMPLEADO, N_PRESTAMO, '2023-12-15', 6, 'X'"
      " FROM MSP");
}

// The run's loans, in their order.
std::vector<std::string> loans_of(const PayrollFile& db) {
  std::vector<std::string> loans;
  for (const auto& row : db.rows("SELECT N_PRESTAMO FROM MSP ORDER BY N_PRESTAMO"))
    loans.push_back(row[0]);
  return loans;
}

// The busy procedure, then the loan's ledger read to its end, and an entry
// "R" of the rows read.
void ledger_procedure(const HostCalls& z, const HostCalls& k) {
  busy_procedure(z, k);
  z.submit_sql(SqlTable::kLib,
               "Select * from LIB  WHERE  LIB.EMPLEADO = " + k.FNSQLFMT(z.msp().EMPLEADO) +
                   " AND  LIB.N_PRESTAMO = " + k.FNSQLFMT(z.msp().N_PRESTAMO) +
                   " ORDER BY LIB.FECHA");
  int rows = 0;
  while (z.next_row(SqlTable::kLib)) ++rows;
  set_text(z.glo().TAB_N.Concepto, "R");
  z.glo().TAB_N.Valor = rows;
  z.add_tab_n();
}

// The first `n` loans, as the recorder hears them settled.
std::vector<std::string> settled_first(const std::vector<std::string>& loans, std::size_t n) {
  std::vector<std::string> heard;
  for (std::size_t i = 0; i < n && i < loans.size(); ++i) heard.push_back("settled " + loans[i]);
  return heard;
}

SettleRequest request_of(std::size_t jobs) {
  SettleRequest request;
  request.period = "P1";
  request.jobs = jobs;
  return request;
}

// The run fails with the injected error and leaves the database as it was,
// free for the next run, which is the database's first.
void expect_failed_and_nothing_written(const PayrollFile& db, const std::string& before,
                                       const std::function<SettleSummary()>& run,
                                       const Faults& faults) {
  try {
    run();
    ADD_FAILURE() << "the run did not fail";
  } catch (const sql::SqlError& e) {
    EXPECT_STREQ(e.what(), "disk I/O error: injected");
  }
  EXPECT_EQ(faults.failed(), 1u);
  EXPECT_EQ(db.dump(), before);
  Recorder again;
  const SettleSummary next =
      settle(db.open(), db.opener(), request_of(2), scripted_procedure, again);
  EXPECT_EQ(next.run, 1);
  EXPECT_EQ(next.settled, static_cast<std::size_t>(kLoans));
}

// A fault where `at` meets a statement whose text begins with `statement`
// (any: empty), after `after` such calls went through.
Fault fault(Fault::At at, std::string statement = {}, int after = 0) {
  Fault f;
  f.at = at;
  f.statement = std::move(statement);
  f.after = after;
  return f;
}

TEST(SettleFaults, AWriterThatFailsWritesNothing) {
  using At = Fault::At;
  const struct {
    const char* where;
    Fault fault;
  } cases[] = {
      {"recording the run", fault(At::kStep, "INSERT INTO RUNS")},
      {"a trace row", fault(At::kStep, "INSERT INTO RRU", 7)},
      {"the rewritten loan", fault(At::kStep, "UPDATE MSP")},
      {"the first batch of entries", fault(At::kStep, "INSERT INTO TAB_N")},
      {"the last entries, at the commit", fault(At::kStep, "INSERT INTO TAB_N", 1)},
      {"completing the run", fault(At::kStep, "UPDATE RUNS")},
      {"the commit", fault(At::kCommit)},
  };
  for (const std::size_t jobs : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.where) + ", jobs " + std::to_string(jobs));
      PayrollFile db;
      add_payroll(db);
      const std::string before = db.dump();
      set_script(busy_procedure);
      auto faults = std::make_shared<Faults>();
      faults->add(c.fault);
      Recorder recorder;
      expect_failed_and_nothing_written(
          db, before,
          [&] {
            return settle(with_faults(db.open(), faults), db.opener(), request_of(jobs),
                          scripted_procedure, recorder);
          },
          *faults);
    }
  }
}

// The readers open and take their snapshots, and their threads make their
// hosts, before any loan is settled.
TEST(SettleFaults, AReaderThatCannotOpenOrBeginEndsTheRunBeforeAnyLoan) {
  using At = Fault::At;
  const struct {
    const char* where;
    Fault fault;
  } cases[] = {
      {"opening the third reader", fault(At::kOpen, "", 2)},
      {"the third reader's snapshot", fault(At::kBeginRead, "", 2)},
      {"the third host's statements", fault(At::kPrepare, "SELECT * FROM MAM WHERE Codigo", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    PayrollFile db;
    add_payroll(db);
    const std::string before = db.dump();
    set_script(busy_procedure);
    g_busy_calls = 0;
    auto faults = std::make_shared<Faults>();
    faults->add(c.fault);
    Recorder recorder;
    expect_failed_and_nothing_written(
        db, before,
        [&] {
          return settle(db.open(), with_faults(db.opener(), faults), request_of(4),
                        scripted_procedure, recorder);
        },
        *faults);
    EXPECT_TRUE(recorder.heard.empty());
    EXPECT_EQ(g_busy_calls.load(), kLoans);  // all of them by the run after
  }
}

// A failure of the engine while a loan is settled, on one thread of four or
// on the one: the run stores no loan from that one on and fails, naming the
// loan and what failed. Whatever the procedure made of it is no deduction.
TEST(SettleFaults, AnEngineFailureDuringALoanEndsTheRun) {
  using At = Fault::At;
  const struct {
    const char* where;
    Fault fault;
    const char* error;  // before the engine's text
  } cases[] = {
      {"positioning the loan", fault(At::kStep, "SELECT * FROM MSP WHERE"),
       "reading its records failed"},
      {"the ledger statement", fault(At::kStep, "Select * from LIB"),
       "running a statement on LIB failed"},
      {"the second ledger row", fault(At::kStep, "Select * from LIB"),
       "reading the rows of LIB failed"},
  };
  for (const std::size_t jobs : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.where) + ", jobs " + std::to_string(jobs));
      PayrollFile db;
      add_payroll(db);
      add_ledger_rows(db);
      const std::vector<std::string> loans = loans_of(db);
      const std::string& failing = loans[30];
      const std::string before = db.dump();
      set_script(ledger_procedure);
      Fault f = c.fault;
      f.bound = failing;
      if (std::string(c.where) == "the second ledger row") f.step = 2;
      auto faults = std::make_shared<Faults>();
      faults->add(f);
      Recorder recorder;
      try {
        settle(db.open(), with_faults(db.opener(), faults), request_of(jobs), scripted_procedure,
               recorder);
        ADD_FAILURE() << "the run did not fail";
      } catch (const sql::SqlError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "loan " + failing + ": " + c.error + ": disk I/O error: injected");
        EXPECT_EQ(e.failure(), sql::Failure::kEngine);
      }
      EXPECT_EQ(faults->failed(), 1u);
      EXPECT_EQ(db.dump(), before);
      ASSERT_LE(recorder.heard.size(), 30u);
      EXPECT_EQ(recorder.heard, settled_first(loans, recorder.heard.size()));
    }
  }
}

// A ledger statement the engine rejects as a statement is the failed
// statement the procedure expects: it hears the error and goes on, and the
// run is stored.
TEST(SettleFaults, ARejectedLedgerStatementLetsTheRunGoOn) {
  PayrollFile db;
  add_payroll(db);
  add_ledger_rows(db);
  const std::string failing = loans_of(db)[30];
  set_script(ledger_procedure);
  Fault f = fault(Fault::At::kStep, "Select * from LIB");
  f.bound = failing;
  f.error = "SQL logic error";
  f.driver_error = "no such column: LIB.FECHA";
  f.failure = sql::Failure::kStatement;
  auto faults = std::make_shared<Faults>();
  faults->add(f);
  std::vector<LoanOutcome> outcomes;
  class Keeper final : public SettleListener {
   public:
    explicit Keeper(std::vector<LoanOutcome>& kept) : kept_(kept) {}
    void settled(const LoanOutcome& o) override { kept_.push_back(o); }
    void skipped(const LoanOutcome& o) override { kept_.push_back(o); }

   private:
    std::vector<LoanOutcome>& kept_;
  } keeper(outcomes);
  const SettleSummary summary = settle(db.open(), with_faults(db.opener(), faults), request_of(4),
                                       scripted_procedure, keeper);
  EXPECT_EQ(faults->failed(), 1u);
  EXPECT_EQ(summary.settled, static_cast<std::size_t>(kLoans));
  EXPECT_NE(summary.run, 0);
  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kLoans));
  for (const LoanOutcome& o : outcomes) {
    SCOPED_TRACE(o.loan);
    const bool rejected = o.loan == failing;
    EXPECT_EQ(o.failed_statements, rejected ? 1u : 0u);
    // The rows it counted: none of the failed statement, the two of the loan's
    // ledger otherwise.
    EXPECT_EQ(o.entries.back(), (ResultRow{"R", rejected ? 0.0 : 2.0}));
  }
  EXPECT_EQ(
      db.value("SELECT Valor FROM TAB_N WHERE N_PRESTAMO = '" + failing + "' AND Concepto = 'R'"),
      "0.0");
}

// A failure that escapes the host on a settling thread: the writer stores
// no loan from that one on, and the run fails with the thread's error.
TEST(SettleFaults, AThreadThatFailsEndsTheRunWithItsError) {
  for (const std::size_t jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    PayrollFile db;
    add_payroll(db);
    const std::string before = db.dump();
    const std::vector<std::string> loans = loans_of(db);
    const std::string& failing = loans[30];
    set_script(busy_procedure);
    auto faults = std::make_shared<Faults>();
    // Resetting the loan's query once the procedure is done with the loan.
    Fault reset = fault(Fault::At::kReset, "SELECT * FROM MSP WHERE");
    reset.bound = failing;
    faults->add(reset);
    Recorder recorder;
    expect_failed_and_nothing_written(
        db, before,
        [&] {
          return settle(db.open(), with_faults(db.opener(), faults), request_of(jobs),
                        scripted_procedure, recorder);
        },
        *faults);
    ASSERT_LE(recorder.heard.size(), 30u);
    EXPECT_EQ(recorder.heard, settled_first(loans, recorder.heard.size()));
  }
}

}  // namespace
}  // namespace duvak::testing
