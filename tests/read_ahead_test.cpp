// Reading a claim of loans ahead (ReferenceHost::read_ahead), as the host
// does where every statement is a round trip: here on SQLite, through
// connections that answer remote_engine() as a server's do
// (faulty_connection.hpp). A run that reads ahead stores what a run that
// reads each loan alone stores, outcome for outcome and row for row: bad
// data in a loan's record is that loan's error, a restored record wins over
// the one read ahead, a loan with no balance rows falls back as it does
// alone, and a read-ahead the engine fails is dropped for reading alone.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settle/settle.hpp"
#include "tests/faulty_connection.hpp"
#include "tests/outcome_lines.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

constexpr int kLoans = 40;  // more than two claims of one job
constexpr const char* kMspAhead = "SELECT * FROM MSP WHERE N_PRESTAMO IN (";
constexpr const char* kSaldosAhead = "SELECT N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo FROM";
constexpr const char* kMspAlone = "SELECT * FROM MSP WHERE N_PRESTAMO = ?";
constexpr const char* kSaldosAlone = "SELECT Concepto, Opc1, Opc2, Opc3, Saldo FROM SALDOS";

// The small payroll with copies of L1 up to L40; L13's record holds bad
// data, L22's class does not exist; balance rows with and without options,
// one that cannot be read, and loans with none at all.
void add_payroll(const PayrollFile& db) {
  db.add_small_payroll();
  std::string script = "BEGIN;";
  for (int i = 3; i <= kLoans; ++i) {
    script +=
        "CREATE TEMP TABLE c AS SELECT * FROM MSP WHERE N_PRESTAMO = 'L1';"
        "UPDATE c SET N_PRESTAMO = 'L" +
        std::to_string(i) + "', Cuota = Cuota + " + std::to_string(i) +
        "; INSERT INTO MSP SELECT * FROM c; DROP TABLE c;";
  }
  db.exec(script + R"sql(
UPDATE MSP SET Cuota = 'mucho' WHERE N_PRESTAMO = 'L13';
UPDATE MSP SET Clase_pre = 'C9' WHERE N_PRESTAMO = 'L22';
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, NULL, 111), ('L1', 'K1', NULL, NULL, NULL, 1), ('L1', 'I1', 0, 0, 1, 11),
  ('L3', 'K1', NULL, NULL, NULL, 333), ('L5', 'K1', 0, 0, 1, 555), ('L5', 'K1', 0, 0, NULL, 55),
  ('L7', 'K1', 0, 0, NULL, 'mucho'), ('L30', 'K1', 0, 0, NULL, 3030), ('L39', 'I1', 0, 0, NULL, 39);
COMMIT;)sql");
}

bool g_other_loans = true;  // the procedure asks for balances of other loans too

// The loan's balances with and without options, another loan's when asked,
// an entry of each, a trace row of the record as positioned and the record
// rewritten.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the procedure's own order
void balances_procedure(const HostCalls& z, const HostCalls& k) {
  const std::string loan(text_of(z.msp().N_PRESTAMO));
  auto entry = [&](const char* code, double value) {
    set_text(z.glo().TAB_N.Concepto, code);
    z.glo().TAB_N.Valor = value;
    z.add_tab_n();
  };
  entry("B1", k.O_SLDMSP(loan, "K1", 0, 0, std::nullopt));
  entry("B2", k.O_SLDMSP(loan, "K1", 0, 0, 1));
  entry("B3", k.O_SLDMSP(loan, "I1", 0, 0, std::nullopt));
  if (g_other_loans) {
    entry("O1", k.O_SLDMSP("L3", "K1", 0, 0, std::nullopt));
    entry("O2", k.O_SLDMSP("L2", "K1", 0, 0, std::nullopt));
    entry("O3", k.O_SLDMSP("L99", "K1", 0, 0, std::nullopt));
  }
  set_fixed_text(z.rru().Texto, loan + " Cuota " + std::to_string(z.msp().Cuota));
  z.add_rru();
  z.msp().Cuota += 7;
  z.rewrite_msp();
}

SettleRequest request_of(std::size_t jobs, bool replace) {
  SettleRequest request;
  request.period = "P1";
  request.jobs = jobs;
  request.replace = replace;
  request.clock = [] { return std::chrono::sys_days{std::chrono::year{2024} / 2 / 1}; };
  return request;
}

// What a run and then a run that replaces it store and tell.
struct Runs {
  std::vector<std::string> heard;
  std::string stored;
};

// The two runs on a new payroll, the readers' connections through `faults`
// when there are any.
Runs two_runs(std::size_t jobs, const std::shared_ptr<Faults>& faults, const std::string& suffix) {
  PayrollFile db(true, suffix);
  add_payroll(db);
  set_script(balances_procedure);
  Runs runs;
  for (const bool replace : {false, true}) {
    OutcomeLines heard;
    auto readers = faults ? with_faults(db.opener(), faults) : db.opener();
    settle(db.open(), readers, request_of(jobs, replace), scripted_procedure, heard);
    runs.heard.insert(runs.heard.end(), heard.lines.begin(), heard.lines.end());
  }
  runs.stored = db.dump();
  return runs;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): both usually defaulted
Fault fault(Fault::At at, std::string statement, int times = 1, int after = 0) {
  Fault f;
  f.at = at;
  f.statement = std::move(statement);
  f.times = times;
  f.after = after;
  return f;
}

TEST(ReadAhead, GivesWhatReadingEachLoanAloneGives) {
  const struct {
    const char* what;
    bool other_loans;
    std::vector<Fault> faults;
    std::size_t failed;  // how many times the faults fail the runs
  } cases[] = {
      {"balances of other loans too", true, {}, 0},
      // The loans' records and balance rows come from what was read ahead:
      // a loan that read alone would fail the run.
      {"nothing read alone",
       false,
       {fault(Fault::At::kStep, kMspAlone, 0), fault(Fault::At::kStep, kSaldosAlone, 0)},
       0},
      {"a read-ahead of each table that fails once",
       true,
       {fault(Fault::At::kStep, kMspAhead, 1, 1), fault(Fault::At::kStep, kSaldosAhead, 1, 2),
        fault(Fault::At::kPrepare, kSaldosAhead)},
       3},
  };
  for (const std::size_t jobs : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
      g_other_loans = c.other_loans;
      const Runs alone = two_runs(jobs, nullptr, "alone");
      auto faults = std::make_shared<Faults>();
      faults->answer_remote_engine(true);
      for (const Fault& f : c.faults) faults->add(f);
      const Runs ahead = two_runs(jobs, faults, "ahead");
      EXPECT_EQ(faults->failed(), c.failed);
      EXPECT_EQ(ahead.heard, alone.heard);
      EXPECT_EQ(ahead.stored, alone.stored);
    }
  }
  g_other_loans = true;
}

// What the runs tell, for the record: the record read ahead is the loan's as
// it reads alone, its bad data its own error, and the replacing run starts
// from the records the first run found.
TEST(ReadAhead, EachLoanHasItsOwnRecordBalancesAndErrors) {
  auto faults = std::make_shared<Faults>();
  faults->answer_remote_engine(true);
  const Runs ahead = two_runs(1, faults, "");
  ASSERT_EQ(ahead.heard.size(), 2u * kLoans);
  const auto heard_of = [&](std::size_t run, const std::string& loan) {
    for (std::size_t i = run * kLoans; i < (run + 1) * kLoans; ++i) {
      if (ahead.heard[i].find(" " + loan + " [") != std::string::npos) return ahead.heard[i];
    }
    return std::string("not heard");
  };
  const std::string others = " O1=333.000000 O2=500000.000000 O3=0.000000";
  for (const std::size_t run : {0u, 1u}) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    EXPECT_EQ(heard_of(run, "L1"), "settled L1 [] B1=111.000000 B2=1.000000 B3=750000.000000" +
                                       others + " <L1 Cuota 94560.000000>");
    EXPECT_EQ(heard_of(run, "L5"), "settled L5 [] B1=55.000000 B2=555.000000 B3=750000.000000" +
                                       others + " <L5 Cuota 94565.000000>");
    EXPECT_EQ(heard_of(run, "L7"),
              "skipped L7 [SALDOS.Saldo: not a number: 'mucho'] B1=0.000000 B2=750000.000000"
              " B3=750000.000000" +
                  others + " <L7 Cuota 94567.000000>");
    EXPECT_EQ(heard_of(run, "L13"), "skipped L13 [MSP.Cuota: not a number: 'mucho']");
    EXPECT_EQ(heard_of(run, "L22"), "skipped L22 [CMP.Clase_pre: no loan class 'C9']");
  }
}

// A read-ahead that keeps failing is dropped: the loans read alone, and the
// one whose own read fails ends the run, named.
TEST(ReadAhead, ALastingFailureIsTheLoanThatMeetsIt) {
  for (const std::size_t jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    PayrollFile db;
    add_payroll(db);
    const std::string before = db.dump();
    set_script(balances_procedure);
    auto faults = std::make_shared<Faults>();
    faults->answer_remote_engine(true);
    faults->add(fault(Fault::At::kStep, kMspAhead, 0));
    Fault alone = fault(Fault::At::kStep, kMspAlone);
    alone.bound = "L27";
    faults->add(alone);
    OutcomeLines heard;
    try {
      settle(db.open(), with_faults(db.opener(), faults), request_of(jobs, false),
             scripted_procedure, heard);
      ADD_FAILURE() << "the run did not fail";
    } catch (const sql::SqlError& e) {
      EXPECT_STREQ(e.what(), "loan L27: reading its records failed: disk I/O error: injected");
    }
    EXPECT_EQ(db.dump(), before);
  }
}

// Nothing is read ahead where a statement costs no round trip, nor with the
// cache off.
TEST(ReadAhead, NoneOnAnEngineInsideTheProcessNorWithoutTheCache) {
  for (const bool batches : {false, true}) {
    SCOPED_TRACE(batches ? "cache off" : "SQLite");
    PayrollFile db;
    add_payroll(db);
    set_script(balances_procedure);
    auto faults = std::make_shared<Faults>();
    if (batches) faults->answer_remote_engine(true);
    faults->add(fault(Fault::At::kPrepare, kMspAhead, 0));
    faults->add(fault(Fault::At::kPrepare, kSaldosAhead, 0));
    SettleRequest request = request_of(4, false);
    request.cache = !batches;
    OutcomeLines heard;
    const SettleSummary summary =
        settle(db.open(), with_faults(db.opener(), faults), request, scripted_procedure, heard);
    EXPECT_EQ(summary.settled + summary.skipped, static_cast<std::size_t>(kLoans));
    EXPECT_EQ(faults->failed(), 0u);
  }
}

}  // namespace
}  // namespace duvak::testing
