// The run lifecycle commands end to end: runs, show, trace --run/--loan,
// settle --replace, revert and close, their messages and exit codes; the
// projection rule; and a payroll database of the version before, upgraded
// with every row kept.
#include <pwd.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

// Gives each test a demo payroll of its own that has no runs yet. GoogleTest builds a new fixture
// object per test, so stored runs number from 1 in the order a test settles, and the tests name
// runs by those literal numbers. The demo holds seven loans: 1001, 1002, 1003, 2001, 2002, 3001
// and 3002. Counts such as "5 loans without a result" are what remains of the seven, so changing
// the demo changes the expected messages.
class CliRunsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a payroll
  // that was not created.
  void SetUp() override { ASSERT_EQ(duvak({"demo", db.path()}).code, 0); }

  // Settles the whole payroll unless extra narrows it with --loan. The --quiet flag leaves out the
  // summary line but not the warnings, which lets tests compare standard error with the exact
  // warnings, or with an empty string.
  Ran settle(std::vector<std::string> extra, const std::string& period = "2024-01") {
    std::vector<std::string> args = {"settle", db.path(), "--period", period, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return duvak(args);
  }

  PayrollFile db{false};
};

// Compares a live settle with what show rebuilds from the stored rows, then checks that the json
// trace and the trace command agree on one loan.
TEST_F(CliRunsTest, ShowPrintsAStoredRunAsSettlePrintedIt) {
  for (const std::string format : {"table", "csv"}) {
    SCOPED_TRACE(format);
    // The first pass has nothing to replace and stores run 1. The second needs --replace, because
    // settling a period that already has a current result is refused with code 11.
    const Ran settled = settle({"--format", format, "--replace"});
    ASSERT_EQ(settled.code, 0) << settled.err;
    // The highest Id is the run just stored: 1 on the table pass, 2 on the csv pass.
    const std::string run = db.value("SELECT MAX(Id) FROM RUNS");
    const Ran shown = duvak({"show", db.path(), "--run", run, "--format", format});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.out, settled.out);
  }
  // Run 1 has been replaced by run 2 at this point, so this also checks that a replaced run can
  // still be shown.
  const Ran json = duvak({"show", db.path(), "--run", "1", "--loan", "3001", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["run"], 1);
  ASSERT_EQ(doc["loans"].size(), 1u);
  EXPECT_EQ(doc["loans"][0]["entries"],
            Json::parse(R"([{"concept": "K300", "amount": 150000.0}])"));
  EXPECT_EQ(doc["loans"][0]["trace"][1].get<std::string>().rfind("-+-+-+- INICIA DUVAK 3001 ", 0),
            0u);
  // The loan's trace rows are what trace --run --loan prints.
  const Ran trace = duvak({"trace", db.path(), "--run", "1", "--loan", "3001"});
  std::string lines;
  for (const Json& line : doc["loans"][0]["trace"]) lines += line.get<std::string>() + "\n";
  EXPECT_EQ(trace.out, lines);
  // Without --run the loan's latest run is traced, here run 2. Its lines equal run 1's because the
  // payroll did not change between the two.
  EXPECT_EQ(duvak({"trace", db.path(), "--loan", "3001"}).out, lines);  // its last run

  // An unknown run and a known run without the loan share exit code 6, so only the message tells
  // them apart.
  const Ran unknown = duvak({"show", db.path(), "--run", "99"});
  EXPECT_EQ(unknown.code, 6);
  EXPECT_EQ(unknown.err, "duvak: no such run: 99\n");
  const Ran not_in_run = duvak({"show", db.path(), "--run", "1", "--loan", "9999"});
  EXPECT_EQ(not_in_run.code, 6);
  EXPECT_EQ(not_in_run.err, "duvak: run 1 did not settle loan 9999\n");
}

// Runs a mix of stored, dry and refused commands, then expects exactly five log lines: settle,
// replace, revert, settle and close. The dry run, the second settle and the second close must
// leave no line.
TEST_F(CliRunsTest, EveryStoredChangeIsLoggedWithWhoAndWhenAndNothingElseIs) {
  passwd* me = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): one thread
  ASSERT_NE(me, nullptr);
  // Copied into a string at once, since getpwuid returns a pointer to storage that a later call
  // may overwrite.
  const std::string user = me->pw_name;
  ASSERT_EQ(settle({"--dry-run"}).code, 0);
  ASSERT_EQ(settle({}).code, 0);
  ASSERT_EQ(settle({}).code, 11);  // refused: nothing logged
  // The console gives the command the person it signed in.
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--replace", "--quiet"}, "",
                  {"DUVAK_CONSOLE_USER=ana"})
                .code,
            0);
  ASSERT_EQ(duvak({"revert", db.path(), "--run", "2"}).code, 0);
  // The log calls this run "settle" although --replace is given: run 2 was reverted, and that left
  // no current result to replace.
  ASSERT_EQ(settle({"--replace"}).code, 0);
  ASSERT_EQ(duvak({"close", db.path(), "--period", "2024-01"}).code, 0);
  ASSERT_NE(duvak({"close", db.path(), "--period", "2024-01"}).code, 0);  // refused

  // In the csv, who is the console's user when one was given and os_user is the account the
  // process ran under. Only run 2 has them differ: ana against the account name.
  const Ran csv = duvak({"runs", db.path(), "--actions", "--period", "2024-01", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // The times as the runs and their changes record them.
  const std::string started1 = db.value("SELECT Started FROM RUNS WHERE Id = 1");
  // Replacing run 1 is logged once, under run 2 and at run 2's start. The revert and the close
  // start no run, so their times come from RUN_CHANGES instead.
  const std::string started2 = db.value("SELECT Started FROM RUNS WHERE Id = 2");
  const std::string started3 = db.value("SELECT Started FROM RUNS WHERE Id = 3");
  const std::string reverted = db.value("SELECT Changed FROM RUN_CHANGES WHERE Run = 2");
  const std::string closed = db.value("SELECT Changed FROM RUN_CHANGES WHERE Run = 3");
  EXPECT_EQ(csv.out, "at,who,os_user,action,period,run\n" + started1 + "," + user + "," + user +
                         ",settle,2024-01,1\n" + started2 + ",ana," + user +
                         ",replace,2024-01,2\n" + reverted + "," + user + "," + user +
                         ",revert,2024-01,2\n" + started3 + "," + user + "," + user +
                         ",settle,2024-01,3\n" + closed + "," + user + "," + user +
                         ",close,2024-01,3\n");
  // With no rows to widen them, the columns keep the width of their headings, and a sentence
  // stands in for the rows.
  EXPECT_EQ(duvak({"runs", db.path(), "--actions", "--period", "2024-02"}).out,
            "At  Who  OS user  Action  Period  Run\n\nNo actions.\n");
  const Ran table = duvak({"runs", db.path(), "--actions"});
  EXPECT_TRUE(contains(table.out, started2 + "  ana  ")) << table.out;
}

// Runs each refused command against the same stored state and compares a full dump of the database
// around it, so a refusal that wrote even one row would fail. Because nothing changes, the cases
// do not depend on their order.
TEST_F(CliRunsTest, EachRefusalSaysWhyWithItsOwnCodeAndChangesNothing) {
  // Run 1 covers two of the seven loans, which gives the "2 loans" already settled and the "5
  // loans" without a result in the messages below.
  ASSERT_EQ(settle({"--loan", "1003", "--loan", "2001"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    // Left empty where only the exit code is checked.
    std::string err;
  };
  // The codes tell the reasons apart: 11 for a period that already has a current result, 13 for a
  // close that cannot go ahead, 6 for an unknown run or period, and 2 for options that do not fit
  // together. A dry run is refused with 11 as well, although it would store nothing.
  const std::vector<Case> cases = {
      {{"settle", db.path(), "--period", "2024-01", "--quiet"},
       11,
       "duvak: period 2024-01 already has a current result for 2 loans of this run (run 1); "
       "nothing was written. settle --replace replaces it; revert --run 1 undoes it\n"},
      {{"settle", db.path(), "--period", "2024-01", "--quiet", "--dry-run"}, 11, ""},
      {{"close", db.path(), "--period", "2024-01"},
       13,
       "duvak: period 2024-01 cannot be closed: 5 loans of the payroll without a result (1001 "
       "not settled; 1002 not settled; 2002 not settled; 3001 not settled; 3002 not settled). "
       "Settle them, or close with --force to close the 2 loans with a result; nothing was "
       "changed\n"},
      {{"close", db.path(), "--period", "2024-02"},
       13,
       "duvak: period 2024-02 has no current run to close; nothing was changed\n"},
      {{"close", db.path(), "--period", "2099-01"}, 6, ""},
      {{"revert", db.path(), "--run", "7"}, 6, "duvak: no such run: 7\n"},
      {{"settle", db.path(), "--period", "2024-01", "--mode", "P"},
       2,
       "duvak: --mode P: a projection needs --numero (the installments) or --valores (the "
       "principal and balance) to project\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string before = db.dump();
    const Ran ran = duvak(c.args);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
    EXPECT_EQ(db.dump(), before);
  }
  // The two counts are separate: two results stop being current, while no payroll record has to be
  // restored.
  ASSERT_EQ(duvak({"revert", db.path(), "--run", "1"}).out,
            "run 1 reverted: 2 loans no longer current, 0 records put back\n");
  // Reverting is not repeatable: the second try gets code 12. Only the message up to the
  // parenthesis is compared.
  const Ran twice = duvak({"revert", db.path(), "--run", "1"});
  EXPECT_EQ(twice.code, 12);
  EXPECT_TRUE(contains(twice.err, "duvak: run 1 is reverted (")) << twice.err;
}

// A close names its runs apart from the count of the loans it posted.
TEST_F(CliRunsTest, ACloseNamesItsRunsApartFromItsLoans) {
  // One settle per loan makes runs 1, 2 and 3, so the close has a list of runs to join with commas
  // and "and". Four of the seven loans stay unsettled, hence --force and the count in its warning.
  for (const std::string loan : {"1003", "2001", "3001"})
    ASSERT_EQ(settle({"--loan", loan}).code, 0);
  const Ran closed = duvak({"close", db.path(), "--period", "2024-01", "--force"});
  EXPECT_EQ(closed.code, 0) << closed.err;
  EXPECT_EQ(closed.out,
            "period 2024-01 closed (runs 1, 2 and 3): 3 loans posted (3 with an installment "
            "deducted)\n");
  EXPECT_EQ(closed.err,
            "duvak: warning: closed with --force: 4 loans of the payroll have no result for period "
            "2024-01\n");
  // One run with one loan checks the singular wording, "run 4" and "1 loan".
  ASSERT_EQ(settle({"--loan", "1003"}, "2024-02").code, 0);
  EXPECT_EQ(duvak({"close", db.path(), "--period", "2024-02", "--force"}).out,
            "period 2024-02 closed (run 4): 1 loan posted (1 with an installment deducted)\n");
}

// A period that cannot be closed for two reasons names both at once, the one
// that closing what there is does not mend first; closing what there is then
// is refused for that one alone. One loan without a result is one loan.
TEST_F(CliRunsTest, ACloseRefusedForTwoReasonsNamesBoth) {
  // Run 1 settles 1003 and 2001 for 2024-01, then run 2 settles 1003 for 2024-02. This gives both
  // obstacles: a later run that used records the close would change, and five loans without a
  // result.
  ASSERT_EQ(settle({"--loan", "1003", "--loan", "2001"}).code, 0);
  ASSERT_EQ(settle({"--loan", "1003"}, "2024-02").code, 0);
  const std::string before = db.dump();
  const Ran both = duvak({"close", db.path(), "--period", "2024-01"});
  EXPECT_EQ(both.code, 13);
  EXPECT_EQ(both.err,
            "duvak: period 2024-01 cannot be closed: run 2 of period 2024-02 settled some of its "
            "loans before period 2024-01 was closed (revert run 2, close this period, then settle "
            "that one again), and 5 loans of the payroll have no result (1001 not settled; 1002 "
            "not settled; 2002 not settled; 3001 not settled; 3002 not settled). Settle them, or "
            "close with --force to close the 2 loans with a result; nothing was changed\n");
  // --force waives the missing results but not the later run, so the refusal keeps code 13 and
  // names only run 2.
  const Ran forced = duvak({"close", db.path(), "--period", "2024-01", "--force"});
  EXPECT_EQ(forced.code, 13);
  EXPECT_EQ(forced.err,
            "duvak: run 2 of period 2024-02 settled some of these loans before period 2024-01 was "
            "closed; revert run 2, close this period, then settle that one again. Nothing was "
            "changed\n");
  EXPECT_EQ(db.dump(), before);

  // Reverting run 2 removes the obstacle that --force cannot waive. Settling four of the five
  // remaining loans leaves only 3002 without a result, so the warning reads "1 loan ... has".
  ASSERT_EQ(duvak({"revert", db.path(), "--run", "2"}).code, 0);
  for (const std::string loan : {"1001", "1002", "2002", "3001"})
    ASSERT_EQ(settle({"--loan", loan}).code, 0);
  const Ran one = duvak({"close", db.path(), "--period", "2024-01", "--force"});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.err,
            "duvak: warning: closed with --force: 1 loan of the payroll has no result for period "
            "2024-01\n");
}

// Compares the whole database before and after the projection. The plain settle at the end would
// be refused with code 11 if the projection counted as the period's result.
TEST_F(CliRunsTest, AProjectionStoresNothing) {
  const std::string before = db.dump();
  const Ran ran = settle({"--mode", "P", "--numero", "12", "--valores", "1000000"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "duvak: projection: nothing was written\n");
  EXPECT_EQ(db.dump(), before);
  EXPECT_EQ(settle({}).code, 0);  // a projection is no result of the period
}

// A period settled while an earlier one is open for its loans says so: it
// settled from records that closing the earlier one moves on.
TEST_F(CliRunsTest, SettlingPastAnOpenPeriodIsAWarning) {
  ASSERT_EQ(settle({"--loan", "1003", "--loan", "2001"}).code, 0);
  // Only 1003 is in both runs, so the warning counts 1 loan; 2001 is open in 2024-01 but not part
  // of this run. The run is still stored and the exit code stays 0.
  const Ran early = settle({"--loan", "1003"}, "2024-02");
  EXPECT_EQ(early.code, 0) << early.err;
  EXPECT_EQ(early.err,
            "duvak: warning: period 2024-01 is not closed for 1 of this run's loans: this period "
            "was settled from their records as they stand, not as closing 2024-01 would leave "
            "them (close each period before settling the next)\n");
  // The early run has to go first, because a period cannot be closed while a later run has settled
  // its loans. Once 2024-01 is closed, the same settle gives no warning.
  ASSERT_EQ(duvak({"revert", db.path(), "--run", "2"}).code, 0);
  ASSERT_EQ(duvak({"close", db.path(), "--period", "2024-01", "--force"}).code, 0);
  const Ran in_order = settle({"--loan", "1003"}, "2024-02");
  EXPECT_EQ(in_order.code, 0) << in_order.err;
  EXPECT_EQ(in_order.err, "");
}

// A record corrected since its run: the replace and the revert keep the
// correction and name the loan and the fields, and which of them the run had
// rewritten.
TEST_F(CliRunsTest, AnEditSinceTheRunIsKeptAndNamed) {
  ASSERT_EQ(settle({"--loan", "1001", "--loan", "1003"}).code, 0);
  db.exec(
      "UPDATE MSP SET Cuota = 250000, I = 15 WHERE N_PRESTAMO = '1001';"
      " UPDATE MSP SET I = 20 WHERE N_PRESTAMO = '1003';");
  // The dry run gives the warning without storing anything, so the real replace below still finds
  // run 1 current and becomes run 2.
  const Ran dry_in_spanish = settle({"--loan", "1003", "--replace", "--dry-run", "--lang", "es"});
  EXPECT_EQ(dry_in_spanish.code, 0) << dry_in_spanish.err;
  EXPECT_TRUE(contains(dry_in_spanish.err,
                       "duvak: aviso: el registro del préstamo 1003 se modificó después de la "
                       "corrida 1 (MSP.I); se liquidó con las modificaciones\n"))
      << dry_in_spanish.err;
  // Both edits to 1001 are named, but only MSP.Cuota gets the extra clause. Run 1 had rewritten
  // that field, so replacing the run would otherwise put back the value from before it and lose
  // the edit. MSP.I was never rewritten by the run.
  const Ran replaced = settle({"--loan", "1001", "--loan", "1003", "--replace"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(replaced.err,
            "duvak: warning: loan 1001's record was edited since run 1 (MSP.Cuota, MSP.I; "
            "MSP.Cuota, which run 1 had rewritten, keeps the edit); it was settled as edited\n"
            "duvak: warning: loan 1003's record was edited since run 1 (MSP.I); it was settled as "
            "edited\n"
            "duvak: run 2 replaced the results of run 1 for these loans\n");
  EXPECT_EQ(db.value("SELECT I FROM MSP WHERE N_PRESTAMO = '1001'"), "15.0");
  EXPECT_EQ(db.value("SELECT I FROM MSP WHERE N_PRESTAMO = '1003'"), "20.0");

  // Run 2 kept the installment it found: the edit is kept, the rest put back.
  db.exec("UPDATE MSP SET Cuota = 240000 WHERE N_PRESTAMO = '1001'");
  // Only the edit made after run 2 is reported. MSP.I was changed before run 2 started, so it
  // belongs to the record that run found and stays 15, while MSP.Cuota keeps the 240000 written
  // since.
  const Ran reverted = duvak({"revert", db.path(), "--run", "2"});
  EXPECT_EQ(reverted.code, 0) << reverted.err;
  EXPECT_EQ(reverted.err,
            "duvak: warning: loan 1001's record was edited since run 2 (MSP.Cuota); the edits "
            "were kept\n");
  EXPECT_EQ(db.value("SELECT Cuota FROM MSP WHERE N_PRESTAMO = '1001'"), "240000.0");
  EXPECT_EQ(db.value("SELECT I FROM MSP WHERE N_PRESTAMO = '1001'"), "15.0");
}

// Takes three runs to three different ends: run 1 is replaced by run 2, run 2 is closed, and run 3
// is reverted.
TEST_F(CliRunsTest, RunsTellWhatBecameOfEachRun) {
  ASSERT_EQ(settle({"--loan", "1003"}).code, 0);
  ASSERT_EQ(settle({"--replace"}).code, 0);
  ASSERT_EQ(duvak({"close", db.path(), "--period", "2024-01"}).code, 0);
  ASSERT_EQ(settle({"--loan", "1003"}, "2024-02").code, 0);
  ASSERT_EQ(duvak({"revert", db.path(), "--run", "3"}).code, 0);

  const Json runs = Json::parse(duvak({"runs", db.path(), "--format", "json"}).out);
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> states;
  for (const Json& run : runs) {
    // Each run is flattened to run, period, state, replaced_by, settled and entries, so one
    // comparison checks the fields and the newest-first order together. "1 2024-01 replaced [2] 1
    // 4" is run 1, replaced by run 2, with 1 loan and 4 entries.
    states.push_back(run["run"].dump() + " " + run["period"].get<std::string>() + " " +
                     run["state"].get<std::string>() + " " + run["replaced_by"].dump() + " " +
                     run["settled"].dump() + " " + run["entries"].dump());
    EXPECT_TRUE(run["started"].is_string());
  }
  EXPECT_EQ(states,
            (std::vector<std::string>{"3 2024-02 reverted [] 1 4", "2 2024-01 closed [] 7 19",
                                      "1 2024-01 replaced [2] 1 4"}));
  const Ran table = duvak({"runs", db.path(), "--period", "2024-01"});
  EXPECT_EQ(table.code, 0);
  EXPECT_TRUE(contains(table.out, "  replaced by 2 at ")) << table.out;
  EXPECT_TRUE(contains(table.out, "  closed at ")) << table.out;
  EXPECT_FALSE(contains(table.out, "2024-02")) << table.out;
  const Ran csv = duvak({"runs", db.path(), "--format", "csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "run,period,started,mode,settled,skipped,entries,state,replaced_by,replaced_loans,"
            "changed");
}

// A file of the version before: its rows kept, its runs given a life, and
// a period settled twice by it left with one current result.
TEST(CliUpgradeTest, AnOlderPayrollDatabaseIsUpgradedWithEveryRowKept) {
  // Builds the old layout from a current database: two full runs of 2024-01 are stored, then the
  // newer tables and view are dropped and the version set to 1. The inserted third run has mode P
  // and one entry, to check that a stored projection does not become a current result.
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet", "--replace"}).code, 0);
  // As the version before left it: both runs' entries, no life of the runs.
  db.exec(R"sql(
DROP VIEW CURRENT_ENTRIES;
DROP TABLE RUN_LOANS;
DROP TABLE RUN_CHANGES;
UPDATE DUVAK_SCHEMA SET Version = 1;
INSERT INTO RUNS (Periodo, Started, Mode, Loans, Skipped, Entries)
  VALUES ('2024-02', '2024-03-01T00:00:00Z', 'P', 7, 0, 1);
INSERT INTO TAB_N (Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor)
  VALUES (3, 1, '1001', 'E-0101', 'K100', 5);
)sql");
  // The tables of the version before, row by row.
  auto old_tables = [&db] {
    std::vector<std::vector<std::string>> all;
    for (const std::string table : {"MSP", "CMP", "CPR", "TNM", "MAM", "LIB", "MNDC", "RRU", "VSV",
                                    "VARCPT", "SALDOS", "RUNS"}) {
      for (auto& row : db.rows("SELECT * FROM " + table + " ORDER BY rowid")) all.push_back(row);
    }
    for (auto& row : db.rows("SELECT * FROM TAB_N ORDER BY Run, Seq")) all.push_back(row);
    return all;
  };
  const auto before = old_tables();

  // Even a command that only lists runs upgrades the database first, and says so on standard
  // error, which keeps the csv on standard output clean to read.
  const Ran runs = duvak({"runs", db.path(), "--format", "csv"});
  ASSERT_EQ(runs.code, 0) << runs.err;
  EXPECT_TRUE(contains(runs.err, "upgraded from version 1 to version 8, every row kept"))
      << runs.err;
  EXPECT_EQ(db.value("SELECT Version FROM DUVAK_SCHEMA"), "8");
  EXPECT_EQ(old_tables(), before);
  // The two full runs have 19 entries each and the projection has 1, which makes 39. Only run 2's
  // 19 are current for 2024-01, and none for 2024-02.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N"), "39");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM CURRENT_ENTRIES WHERE Periodo = '2024-01'"), "19");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM CURRENT_ENTRIES WHERE Periodo = '2024-02'"), "0");
  EXPECT_TRUE(contains(runs.out, "\n2,2024-01,")) << runs.out;
  // Run 1 is listed as replaced by run 2 for 7 loans. The line below finds the projection with 7
  // settled, 0 skipped and 1 entry, given the state reverted.
  EXPECT_TRUE(contains(runs.out, ",replaced,2,7,")) << runs.out;
  EXPECT_TRUE(contains(runs.out, ",P,7,0,1,reverted,")) << runs.out;

  // Its old run cannot be undone, but can be replaced.
  const Ran revert = duvak({"revert", db.path(), "--run", "2"});
  EXPECT_EQ(revert.code, 12);
  EXPECT_EQ(revert.err,
            "duvak: run 2 was stored before runs kept the records they rewrite, so it cannot be "
            "undone (settle --replace replaces its result); nothing was changed\n");
  // Replacing works where reverting is refused, with a warning about the unkept records. The count
  // is 19 again afterwards, so the new result took the old one's place and was not added to it.
  const Ran replace = duvak({"settle", db.path(), "--period", "2024-01", "--quiet", "--replace"});
  EXPECT_EQ(replace.code, 0) << replace.err;
  EXPECT_TRUE(contains(replace.err, "were stored before runs kept the records they rewrite"))
      << replace.err;
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM CURRENT_ENTRIES WHERE Periodo = '2024-01'"), "19");
}

// A file that the version before settled, closed, settled again and had
// edited by hand (tests/upgrade/make_fixture.sh made it, and kept what that
// version printed and stored for each step taken on it since): upgraded, its
// runs kept as one copy of each record, every step gives what it gave.
TEST(CliUpgradeTest, RunsStoredByTheVersionBeforeGiveWhatTheyGave) {
  const std::string fixture = DUVAK_UPGRADE_FIXTURE;
  // Replaces what differs from one execution to the next. "2024-03-01T00:00:00Z" becomes "<time>",
  // and " in 0.12 s" at the end of a line becomes " in <seconds> s". Only the actual output goes
  // through this, so the kept files must already hold the placeholders.
  auto mask = [](const std::string& text) {
    std::string out = std::regex_replace(
        text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"), "<time>");
    return std::regex_replace(out, std::regex(" in [0-9]+(\\.[0-9]+)? s\n"), " in <seconds> s\n");
  };
  // MSP as the sqlite3 shell lists it.
  auto msp = [](const PayrollFile& db) {
    std::string out;
    for (const auto& row : db.rows("SELECT * FROM MSP ORDER BY N_PRESTAMO")) {
      std::string line;
      // A NULL arrives as the text NULL and is written as nothing, so the fields a, NULL and b
      // give "a||b".
      for (const std::string& v : row) line += (line.empty() ? "" : "|") + (v == "NULL" ? "" : v);
      out += line + "\n";
    }
    return out;
  };
  struct Step {
    // Also the base name of the step's .out, .err and .msp files in the fixture folder, so
    // renaming a step means renaming those.
    std::string name;
    std::vector<std::string> args;  // after the database
    std::string command;
  };
  const std::vector<Step> steps = {
      {"explain-closed", {"--period", "2024-01", "--loan", "1001", "--format", "json"}, "explain"},
      {"explain-run", {"--run", "2", "--loan", "2002", "--format", "json"}, "explain"},
      {"explain-current", {"--period", "2024-02", "--loan", "2002", "--format", "json"}, "explain"},
      {"revert", {"--run", "2"}, "revert"},
      {"replace", {"--period", "2024-02", "--replace", "--format", "csv"}, "settle"},
      {"close", {"--period", "2024-02", "--force"}, "close"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step loads the fixture afresh, so the revert does not affect the replace or the close
    // after it, and a failure points to one command.
    PayrollFile db(false, step.name);
    db.exec(slurp(fixture + "/payroll.sql"));
    ASSERT_EQ(db.value("SELECT Version FROM DUVAK_SCHEMA"), "7");
    ASSERT_EQ(db.value("SELECT COUNT(*) FROM RUN_WRITTEN"), "3");
    // Upgrades in a command of its own, so the upgrade notice stays out of the standard error of
    // the step, which is compared whole.
    const Ran upgraded = duvak({"runs", db.path()}, "", language());
    ASSERT_EQ(upgraded.code, 0) << upgraded.err;
    EXPECT_TRUE(contains(upgraded.err, "upgraded from version 7 to version 8, every row kept"))
        << upgraded.err;
    // One copy of each record where the run kept one, the same records.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUN_LOANS WHERE Record IS NOT NULL"), "13");
    // The 3 rows RUN_WRITTEN held before the upgrade must be found here in RUN_LOANS, since the
    // old table is gone afterwards.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUN_LOANS WHERE Written IS NOT NULL"), "3");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUN_LOANS WHERE Error IS NOT NULL"), "1");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'RUN_WRITTEN'"), "0");
    std::vector<std::string> args = {step.command, db.path()};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const Ran ran = duvak(args, "", language());
    EXPECT_EQ(mask(ran.out), slurp(fixture + "/" + step.name + ".out"));
    EXPECT_EQ(mask(ran.err), slurp(fixture + "/" + step.name + ".err"));
    // The messages alone would not show a record put back wrongly, so the payroll rows are
    // compared as well.
    EXPECT_EQ(msp(db), slurp(fixture + "/" + step.name + ".msp"));
  }
}

}  // namespace
}  // namespace duvak::testing
