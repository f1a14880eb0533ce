// The duvak command end to end: the built binary run on payroll database
// files, its output, what it stores, and its errors and exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

// The deductions of the demo payroll's period 2024-01, loan by loan in
// append order: the one place that states exact amounts. Every loan of the
// demo is listed.
const std::map<std::string, std::vector<std::pair<std::string, double>>> kDemoEntries = {
    // Payroll generation "C": interest on the balance Valor - ACUM_PAG at
    // MSP:I over 30 days of 360 (365 for calendar-day loans), the capital part
    // the installment less the interest, the charge CMP:Tasa_Cargo / 1200 of
    // the balance (1.44 % a year gives 0.0012, 0.96 % gives 0.0008), late
    // interest only where SALDOS holds an overdue balance.
    {"1001", {{"I100", 144000}, {"K100", 119860}, {"S100", 9'600'000 * 0.0012}}},
    {"1002", {{"I100", 37625}, {"K100", 197375}, {"S100", 2'150'000 * 0.0012}}},
    // Overdue 396,000 at the fixed 24 % a year: 0.02 a month.
    {"1003", {{"I100", 52400}, {"K100", 145600}, {"S100", 2'620'000 * 0.0012}, {"M100", 7920}}},
    // 79,120,000 at 12 % over 30 days of 365: 780,361.6.
    {"2001", {{"I200", 780362}, {"K200", 284638}, {"S200", 63296}}},
    // The DTF rate of January 2024 (11.58) plus 2 points, read as payable
    // quarterly in advance, is 1.158 % a month: 14,475 on 1,250,000 overdue.
    {"2002", {{"I200", 542795}, {"K200", 195566}, {"S200", 40640}, {"M200", 14475}}},
    // Calamity loans bear no interest: the whole installment is capital.
    {"3001", {{"K300", 150000}}},
    {"3002", {{"K300", 75000}}},
};

// Takes off trailing blanks only; tabs and line ends stay. For a text of nothing but blanks
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased and the result
// is empty. That is how a stored blank trace row of 1,500 spaces compares equal to "".
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Each test gets a fixture object of its own and so a payroll file of its own: what one test
// settles or breaks is not seen by another. The file starts empty, so a test calls make_demo or
// runs `duvak init` before it settles anything.
class CliTest : public ::testing::Test {
 protected:
  // An empty file that `duvak demo` fills.
  PayrollFile db{false};

  // Fills the file through the command itself, not by SQL, so the tests settle what a user of
  // `duvak demo` would have. ASSERT_EQ needs a function returning void, which is why the helper
  // hands nothing back.
  void make_demo() {
    const Ran demo = duvak({"demo", db.path()});
    ASSERT_EQ(demo.code, 0) << demo.err;
  }

  // Settles 2024-01 and gives the parsed document. The run is stored unless `extra` holds
  // --dry-run, so a test that calls this twice passes --dry-run or --replace. The exit code is
  // checked with EXPECT since ASSERT cannot be used in a function that returns a value; parsing
  // then goes on, and throws if the output is not complete JSON.
  Json settle_json(std::vector<std::string> extra = {}, int expected_code = 0) {
    std::vector<std::string> args = {"settle",  db.path(),  "--period",
                                     "2024-01", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran run = duvak(args);
    EXPECT_EQ(run.code, expected_code) << run.err;
    return Json::parse(run.out);
  }
};

TEST_F(CliTest, SettlesTheDemoPeriodAndStoresWhatItPrints) {
  make_demo();
  // Taken before the storing run, because that run may rewrite installments. It is in N_PRESTAMO
  // order like the document, so row i is the former record of loan i.
  const auto msp_before = db.rows("SELECT * FROM MSP ORDER BY N_PRESTAMO");
  // nlohmann::json sorts the keys of an object, which loses the order they were printed in;
  // ordered_json keeps it. This separate dry run serves only the key order checked below, and
  // leaves the period unsettled for the run that stores.
  const auto ordered = nlohmann::ordered_json::parse(
      duvak({"settle", db.path(), "--period", "2024-01", "--format", "json", "--dry-run"}).out);
  const Json doc = settle_json();

  std::vector<std::string> top_keys, loan_keys;
  for (const auto& item : ordered.items()) top_keys.push_back(item.key());
  for (const auto& item : ordered["loans"][0].items()) loan_keys.push_back(item.key());
  EXPECT_EQ(top_keys, (std::vector<std::string>{"period", "loans", "skipped", "totals"}));
  EXPECT_EQ(loan_keys, (std::vector<std::string>{"loan", "employee", "entries", "msp", "rewritten",
                                                 "sql", "clipboard", "stops", "trace"}));
  EXPECT_EQ(doc["period"], "2024-01");
  EXPECT_EQ(doc["skipped"], Json::array());
  // Fatal on purpose: the loop below moves through the document, kDemoEntries and msp_before in
  // step, and one loan too many would take the iterator past the end of the map.
  ASSERT_EQ(doc["loans"].size(), kDemoEntries.size());

  std::vector<std::vector<std::string>> entries;  // as TAB_N should hold them
  std::vector<std::string> trace;                 // as RRU should hold them
  std::map<std::string, double> totals;
  auto expected = kDemoEntries.begin();
  for (std::size_t i = 0; i < doc["loans"].size(); ++i, ++expected) {
    const Json& loan = doc["loans"][i];
    SCOPED_TRACE(loan["loan"].dump());
    EXPECT_EQ(loan["loan"], expected->first);  // in N_PRESTAMO order
    EXPECT_EQ(loan["msp"]["N_PRESTAMO"], loan["loan"]);
    EXPECT_EQ(loan["msp"]["EMPLEADO"], loan["employee"]);
    EXPECT_EQ(loan["msp"].size(), 19u);
    EXPECT_TRUE(loan["msp"]["Fecha"].is_string());
    EXPECT_TRUE(loan["stops"].empty());

    // Amounts are compared as exact doubles, without a tolerance. This works because kDemoEntries
    // writes a charge as the same product the settlement makes, such as 9'600'000 * 0.0012, and
    // not as the rounded 11520.
    std::vector<std::pair<std::string, double>> got;
    for (const Json& e : loan["entries"]) {
      got.emplace_back(e["concept"], e["amount"]);
      totals[e["concept"]] += e["amount"].get<double>();
      entries.push_back({loan["loan"], loan["employee"], e["concept"], e["amount"].dump()});
    }
    EXPECT_EQ(got, expected->second);
    for (const Json& line : loan["trace"]) {
      // The printed lines come without trailing blanks, so trimming must change nothing. The
      // stored rows are padded and are trimmed further down before the two lists are compared.
      EXPECT_EQ(trimmed(line), line);
      trace.push_back(line);
    }

    // The record stored is the one rewritten; a loan not rewritten is as it was.
    const auto stored = db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = '" + expected->first + "'");
    // For a rewritten loan only the installment is compared, as a number, since the text of the
    // column and the JSON form may differ. For the others the whole row must equal the one read
    // before the run.
    if (loan["rewritten"]) {
      EXPECT_EQ(
          std::stod(db.value("SELECT Cuota FROM MSP WHERE N_PRESTAMO = '" + expected->first + "'")),
          loan["msp"]["Cuota"].get<double>());
    } else {
      EXPECT_EQ(stored[0], msp_before[i]);
    }
  }

  // The calamity loans trace every call: opening and closing lines around
  // the header.
  const Json& traced = doc["loans"][5];
  // Index 5 is the sixth loan in order, 3001. Three lines are the least that can hold the opening
  // blank line, the header and the closing blank line; the header is tested with rfind at position
  // 0, a starts-with test that leaves the installment after it open.
  ASSERT_GE(traced["trace"].size(), 3u);
  EXPECT_EQ(traced["trace"][0], "");
  EXPECT_EQ(traced["trace"][1].get<std::string>().rfind(
                "-+-+-+- INICIA DUVAK 3001 EMPLEADO E-0106 MSP:Cuota ", 0),
            0u);
  EXPECT_EQ(traced["trace"].back(), "");

  // The sums were added up in printing order from the unrounded amounts, and are compared exactly.
  // K100, for example, is 119,860 + 197,375 + 145,600 = 462,835. Starting from an empty object
  // keeps a run without deductions comparable to {} and not to null.
  Json expected_totals = Json::object();
  for (const auto& [code, sum] : totals) expected_totals[code] = sum;
  EXPECT_EQ(doc["totals"], expected_totals);

  std::vector<std::vector<std::string>> stored_entries;
  for (auto row :
       db.rows("SELECT N_PRESTAMO, EMPLEADO, Concepto, quote(Valor) FROM TAB_N ORDER BY Seq")) {
    // quote() gives a real with enough digits to read back the same double, where SQLite's plain
    // text form may round 3143.9999999999995 to 3144.0. Reading it and dumping it through the JSON
    // library then gives the same spelling as the printed amounts collected in `entries`.
    row[3] = Json(std::stod(row[3])).dump();
    stored_entries.push_back(row);
  }
  EXPECT_EQ(stored_entries, entries);
  std::vector<std::string> stored_trace;
  for (const auto& row : db.rows("SELECT Texto FROM RRU ORDER BY Id")) {
    // The column is filled to a fixed width of 1,500 characters, blank rows too. The width is
    // checked before trimming, which would hide it.
    EXPECT_EQ(row[0].size(), 1500u);
    stored_trace.push_back(trimmed(row[0]));
  }
  EXPECT_EQ(stored_trace, trace);
  EXPECT_EQ(db.value("SELECT Periodo || ' ' || Loans || ' ' || Skipped FROM RUNS"), "2024-01 7 0");
}

// Table and csv show the amounts json gives exactly, rounded to the cent as
// the payroll pays them.
TEST_F(CliTest, TableAndCsvShowTheSameDeductions) {
  make_demo();
  // The JSON amounts serve as the reference for the other two formats. Each is rounded here to the
  // cent: a charge just off 11520 times 100 rounds to 1,152,000, and divided by 100 gives 11520.
  // All the runs of this test are dry, so the same period can be settled three times.
  const Json doc = settle_json({"--dry-run"});
  using Row = std::tuple<std::string, std::string, std::string, double>;
  std::vector<Row> expected;
  for (const Json& loan : doc["loans"]) {
    for (const Json& e : loan["entries"]) {
      expected.emplace_back(loan["loan"], loan["employee"], e["concept"],
                            std::round(e["amount"].get<double>() * 100) / 100);
    }
  }
  // The charges are products of reals; json keeps them as they are.
  EXPECT_EQ(doc["loans"][0]["entries"][2]["amount"].get<double>(), 9'600'000 * 0.0012);
  // Shows that the first loan's charge is really off the round figure. If it were exactly 11520,
  // the comparisons below would pass even with no rounding in csv and table.
  EXPECT_NE(doc["loans"][0]["entries"][2]["amount"].get<double>(), 11520);
  const Ran csv =
      duvak({"settle", db.path(), "--period", "2024-01", "--format", "csv", "--dry-run"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "loan,employee,concept,amount");
  std::vector<Row> got;
  // A plain split at commas is enough as no field of the demo holds a comma or quotes. The check
  // for four fields is fatal because the next line indexes up to fields[3]; an empty last field
  // would give just three.
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u) << line;
    got.emplace_back(fields[0], fields[1], fields[2], std::stod(fields[3]));
  }
  EXPECT_EQ(got, expected);

  const Ran table = duvak({"settle", db.path(), "--period", "2024-01", "--dry-run"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_TRUE(contains(table.out, "Period 2024-01: 7 loans settled, 0 skipped")) << table.out;
  EXPECT_TRUE(contains(table.out, "Employee  Concept")) << table.out;
  // Looks for employee and concept side by side, four blanks apart, anywhere in the table; the
  // amount is not part of this check. The last line of the test compares one whole row, amount and
  // column widths included.
  for (const auto& [loan, employee, concept_code, amount] : expected) {
    EXPECT_TRUE(contains(table.out, std::string(employee).append("    ").append(concept_code)))
        << loan;
  }
  EXPECT_TRUE(contains(table.err, "dry run: nothing was written"));
  // The same amount in two spellings: csv drops zeros after the point and writes 11520, the table
  // fills up to two places and writes 11520.00.
  EXPECT_TRUE(contains(csv.out, "1001,E-0101,S100,11520\n")) << csv.out;
  EXPECT_TRUE(contains(table.out, "1001   E-0101    S100       11520.00\n")) << table.out;
}

// --decimals rounds table and csv to other places; json is never rounded.
TEST_F(CliTest, DecimalsRoundTableAndCsvOnly) {
  make_demo();
  // Loan 1003 has a charge that rounding changes: 2,620,000 * 0.0012 comes out as
  // 3143.9999999999995. With --dry-run in the common part, the loan can be settled again for each
  // format.
  const std::vector<std::string> base = {"settle", db.path(), "--period", "2024-01",
                                         "--loan", "1003",    "--dry-run"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran ran = duvak(args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    return ran.out;
  };
  // With no places the charge becomes 3144 and no decimal point is printed. The table calls that
  // follow ask for three places and get them filled with zeros, in the loan's row and in the total
  // alike.
  EXPECT_EQ(with({"--format", "csv", "--decimals", "0"}),
            "loan,employee,concept,amount\n1003,E-0103,I100,52400\n1003,E-0103,K100,145600\n"
            "1003,E-0103,S100,3144\n1003,E-0103,M100,7920\n");
  const std::string table = with({"--decimals", "3"});
  EXPECT_TRUE(contains(table, "1003   E-0103    S100       3144.000\n")) << table;
  EXPECT_TRUE(contains(table, "Total            S100       3144.000\n")) << table;
  // --decimals is accepted along with json and has no effect on it: the digits of the double stay
  // as they are.
  const std::string json = with({"--format", "json", "--decimals", "0"});
  EXPECT_TRUE(contains(json, "3143.9999999999995")) << json;
  // Ten places are outside the accepted range, which is a wrong command line (2) and not a failure
  // of the run.
  const Ran wrong = duvak({"settle", db.path(), "--period", "2024-01", "--decimals", "10"});
  EXPECT_EQ(wrong.code, 2);
}

TEST_F(CliTest, DryRunWritesNothing) {
  make_demo();
  const std::string before = db.dump();
  // settle_json also checks for exit code 0, so the unchanged dump stands for a run that went
  // through, not for one that gave up early.
  settle_json({"--dry-run"});
  EXPECT_EQ(db.dump(), before);
}

TEST_F(CliTest, BadDataSkipsTheLoanAndWritesNothingOfIt) {
  make_demo();
  // A date of the right shape whose day is 00. It has to be refused by its value, not by its
  // length or its dashes.
  db.exec("UPDATE MSP SET Fecha = '2023-10-00' WHERE N_PRESTAMO = '3001'");
  const auto before = db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = '3001'");
  // Called directly and not through settle_json because standard error is checked too. One skipped
  // loan makes the exit code 3, although the other six are settled and stored; the RUNS row at the
  // end, 6 and 1, says the same.
  const Ran run = duvak({"settle", db.path(), "--period", "2024-01", "--format", "json"});
  EXPECT_EQ(run.code, 3) << run.err;
  const Json doc = Json::parse(run.out);
  EXPECT_EQ(doc["skipped"], Json::parse(R"([{"loan": "3001", "error":
      "MSP.Fecha: malformed date '2023-10-00', expected YYYY-MM-DD"}])"));
  EXPECT_EQ(doc["loans"].size(), 6u);
  EXPECT_TRUE(contains(run.err, "duvak: loan 3001 skipped: MSP.Fecha: malformed date")) << run.err;
  // 3001 and 3002 are both traced: only 3002's rows are stored.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RRU WHERE Texto LIKE '%INICIA DUVAK 3001 %'"), "0");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RRU WHERE Texto LIKE '%INICIA DUVAK 3002 %'"), "1");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM TAB_N WHERE N_PRESTAMO = '3001'"), "0");
  EXPECT_EQ(db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = '3001'"), before);
  EXPECT_EQ(db.value("SELECT Loans || ' ' || Skipped FROM RUNS"), "6 1");
}

// A period whose own rows are bad data is refused once, before any loan, by
// every command that settles or closes it: one line naming the period, the
// table and the column, exit code 14, and nothing written (no run stored).
TEST_F(CliTest, ABadPeriodIsRefusedOnceByEveryCommandThatSettlesIt) {
  const struct {
    const char* change;  // SQL that spoils the demo's period 2024-01
    const char* error;
    // The loan's schedule still counts the period among its payroll type's
    // periods, and so settles it.
    bool scheduled;
  } cases[] = {
      {"Mes = 13", "CPR.Mes: the month 13 is not one of 1 to 12", true},
      {"Mes = 0", "CPR.Mes: the month 0 is not one of 1 to 12", true},
      {"Ano = 0", "CPR.Ano: the year 0 is not one of 1 to 9999", true},
      {"Ano = 10000", "CPR.Ano: the year 10000 is not one of 1 to 9999", true},
      {"Ano = NULL", "CPR.Ano: the year 0 is not one of 1 to 9999", true},
      {"F_ini = '2024-02-30'", "CPR.F_ini: malformed date '2024-02-30', expected YYYY-MM-DD", true},
      {"F_Fin = NULL", "CPR.F_Fin: the period has no last day", false},
      {"Tipo_Nomina = NULL", "CPR.Tipo_Nomina: the period has no payroll type", false},
      {"Tipo_Nomina = 'SEM'", "TNM.Codigo: no payroll type 'SEM'", false},
  };
  const std::string settled = "; the run ends and nothing was written\n";
  const struct {
    std::vector<std::string> args;
    bool settled_before;  // the period holds a current run already
    std::string ending;
    const char* refused = "settled";  // "period 2024-01 cannot be settled"
  } commands[] = {
      {{"settle", "--period", "2024-01"}, false, settled},
      {{"settle", "--period", "2024-01", "--format", "json"}, false, settled},
      {{"settle", "--period", "2024-01", "--dry-run"}, false, settled},
      {{"settle", "--period", "2024-01", "--replace"}, true, settled},
      {{"explain", "--period", "2024-01", "--loan", "1001"}, false, "\n"},
      {{"schedule", "--loan", "1001"}, false, "\n"},
      {{"close", "--period", "2024-01", "--force"}, true, "; nothing was changed\n", "closed"},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      if (command.args.front() == "schedule" && !c.scheduled) continue;
      SCOPED_TRACE(c.change + (" " + ::testing::PrintToString(command.args)));
      PayrollFile file(false);
      ASSERT_EQ(duvak({"demo", file.path()}).code, 0);
      if (command.settled_before) {
        ASSERT_EQ(duvak({"settle", file.path(), "--period", "2024-01"}).code, 0);
      }
      file.exec(std::string("UPDATE CPR SET ") + c.change + " WHERE Periodo = '2024-01'");
      const std::string before = file.dump();
      std::vector<std::string> args = command.args;
      args.insert(args.begin() + 1, file.path());
      const Ran run = duvak(args);
      EXPECT_EQ(run.code, 14);
      EXPECT_EQ(run.err, std::string("duvak: period 2024-01 cannot be ") + command.refused + ": " +
                             c.error + command.ending);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(file.dump(), before);
    }
    // A revert reads nothing of the period: a run of a spoiled period can be
    // undone.
    SCOPED_TRACE(std::string(c.change) + " revert");
    PayrollFile file(false);
    ASSERT_EQ(duvak({"demo", file.path()}).code, 0);
    ASSERT_EQ(duvak({"settle", file.path(), "--period", "2024-01"}).code, 0);
    file.exec(std::string("UPDATE CPR SET ") + c.change + " WHERE Periodo = '2024-01'");
    const Ran revert = duvak({"revert", file.path(), "--run", "1"});
    EXPECT_EQ(revert.code, 0) << revert.err;
    EXPECT_EQ(revert.err, "");
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM RUN_LOANS WHERE State = 'current'"), "0");
  }
}

// A payroll whose rates table is gone: the late-payment step's statement
// fails and raises a stop message.
class CliStopTest : public CliTest {
 protected:
  // Builds the small payroll instead of the demo and drops the rates table, with the late rate set
  // to be looked up there. The probe run proves that this really raises a stop message, so the
  // tests cannot pass for some other reason. It is a dry run and leaves P1 unsettled. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    db.exec("SELECT 1");
    const Ran init = duvak({"init", db.path()});
    ASSERT_EQ(init.code, 0) << init.err;
    db.add_small_payroll();
    db.exec("UPDATE CMP SET TIPINT_IM = 'Moneda'; DROP TABLE MNDC;");
    const Ran probe = duvak({"settle", db.path(), "--period", "P1", "--format", "json", "--dry-run",
                             "--on-stop", "continue"});
    ASSERT_EQ(probe.code, 9) << probe.err;  // the rates statement failed
    ASSERT_FALSE(Json::parse(probe.out)["loans"][0]["stops"].empty()) << probe.out;
  }
  // The storing command line for P1. The extras come last, and a test that wants --dry-run or
  // --replace has to pass it itself.
  std::vector<std::string> settle_args(std::vector<std::string> extra) {
    std::vector<std::string> args = {"settle", db.path(), "--period", "P1", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

TEST_F(CliStopTest, EndingAtAStopMessageWritesNothing) {
  const std::string before = db.dump();
  // Four ways to the same end: told to end, no option given, the answer "e", and an input that
  // ends before an answer. The cases can share one file and one `before` since none of them
  // writes; a case that did would also fail those after it.
  for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--on-stop", "end"}, ""},
           {{}, ""},  // standard input is no terminal: end
           {{"--on-stop", "ask"}, "e\n"},
           {{"--on-stop", "ask"}, ""}}) {  // no answer: end
    SCOPED_TRACE(::testing::PrintToString(args) + " answering " + ::testing::PrintToString(input));
    const Ran run = duvak(settle_args(args), input);
    EXPECT_EQ(run.code, 7) << run.err;
    // L1, the first loan in order, already stops, so not even the beginning of the JSON document
    // has been printed.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "nothing was written")) << run.err;
    EXPECT_EQ(db.dump(), before);
  }
}

// A run killed while it waits at a stop message, after it has settled a
// loan, leaves the database exactly as it was.
TEST_F(CliStopTest, AKilledRunLeavesTheDatabaseAsItWas) {
  // L0 sorts before L1 and has a fixed late rate, so it settles without touching the dropped rates
  // table. Tracing is switched on for its concept, which gives it trace rows as well as an entry:
  // the killed run has work behind it that must not show up in the file.
  db.exec(R"sql(
INSERT INTO CMP (Clase_pre, Cpto_K, TIPINT_IM) VALUES ('C0', 'K0', 'Fija');
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K0', 'Msp:DEBUG', '1');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Valor, Amortizacion)
  VALUES ('L0', 'E0', 'C0', 'F', 1000, 30);
)sql");
  const std::string before = db.dump();
  const std::string err_path = db.path() + ".err";
  // The test keeps the write end open and sends nothing, so the child blocks at its question.
  // Closing it early would be an end of input, which counts as the answer to end the run, and the
  // run would finish by itself before the kill.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  std::vector<std::string> argv_text = {DUVAK_BINARY};
  for (const std::string& a : settle_args({"--on-stop", "ask"})) argv_text.push_back(a);
  // execv wants an array of char pointers closed by a null pointer. The pointers lead into the
  // strings of argv_text, so that vector must not change once they are taken. All of it is built
  // before the fork, leaving the child little to do.
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Standard error goes to a file because the question is written there and the parent can read
    // the file while the child runs. The child drops its copy of the pipe's write end, or it would
    // hold its own input open. If execv fails, _exit leaves at once without running the test
    // program's exit handlers a second time.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open("/dev/null", O_WRONLY);
    dup2(input[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    close(input[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  // Wait for the question about L1, with L0 settled before it.
  bool asked = false;
  // Polls every 10 ms, up to 1,000 times, so about ten seconds at most before the test gives up
  // waiting.
  for (int i = 0; i < 1000 && !asked; ++i) {
    asked = contains(slurp(err_path), "go on (g)?");
    if (!asked) usleep(10000);
  }
  // SIGKILL cannot be caught, so the program gets no chance to clean up. waitpid makes sure the
  // process is gone, and its file locks with it, before the database is read again.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(input[1]);
  const std::string err = slurp(err_path);
  std::remove(err_path.c_str());
  // Checked only after the child is ended, the pipe closed and the error file removed, so a
  // question that did not come leaves no process or file behind.
  ASSERT_TRUE(asked) << err;
  EXPECT_TRUE(contains(err, "loan L1: ")) << err;
  EXPECT_EQ(db.dump(), before);
}

TEST_F(CliStopTest, GoingOnRecordsTheStopMessages) {
  // The second case answers "maybe" first, which is no answer: the question is put again, and the
  // two "g" lines then serve L1 and L2. It needs --replace because the first case has already
  // stored P1.
  for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--on-stop", "continue"}, ""}, {{"--on-stop", "ask", "--replace"}, "maybe\ng\ng\n"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Ran run = duvak(settle_args(args), input);
    EXPECT_EQ(run.code, 9) << run.err;  // stored, with the rates statements that failed
    const Json doc = Json::parse(run.out);
    ASSERT_EQ(doc["loans"].size(), 2u);
    EXPECT_TRUE(contains(doc["loans"][0]["stops"][0], " MNDC ")) << doc["loans"][0]["stops"];
    EXPECT_TRUE(contains(run.err, "loan L1")) << run.err;
  }
  // Replacing a settled period adds a run and keeps the row of the one before it.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUNS"), "2");
}

TEST_F(CliTest, AFailedLedgerStatementIsAWarningAndOnTheClipboard) {
  ASSERT_EQ(duvak({"init", db.path()}).code, 0);
  db.add_small_payroll();
  // Renaming the table makes the ledger statement fail while the loans stay readable. The run goes
  // on and is stored, yet ends with code 9 so that a caller notices; with --loan L2 both the
  // settled and the failed count are 1.
  db.exec("ALTER TABLE LIB RENAME TO LIB_OLD");
  const Ran run =
      duvak({"settle", db.path(), "--period", "P1", "--format", "json", "--loan", "L2"});
  ASSERT_EQ(run.code, 9) << run.err;
  EXPECT_TRUE(contains(run.err,
                       "duvak: the run was stored, but statements of the procedure "
                       "failed for 1 loan: L2\n"))
      << run.err;
  EXPECT_EQ(db.value("SELECT Loans || ' ' || Failed FROM RUNS"), "1 1");

  // Strict, the failed statement ends the run with nothing written.
  const std::string before = db.dump();
  // --replace is needed as the first run has stored L2 for this period. The dump was taken after
  // that run, so it also shows that a strict run that fails leaves the deductions it was to
  // replace in place.
  const Ran strict = duvak({"settle", db.path(), "--period", "P1", "--format", "csv", "--loan",
                            "L2", "--replace", "--strict"});
  EXPECT_EQ(strict.code, 9) << strict.err;
  EXPECT_TRUE(contains(strict.err, "duvak: loan L2: a statement of the procedure failed ("))
      << strict.err;
  EXPECT_TRUE(contains(strict.err, "; with --strict the run ends and nothing was written\n"))
      << strict.err;
  EXPECT_EQ(db.dump(), before);
  // Back to the output of the first run, the one that was not strict: the clipboard holds the
  // statement that failed, the first in the loan's list.
  const Json loan = Json::parse(run.out)["loans"][0];
  ASSERT_FALSE(loan["sql"].empty());
  EXPECT_EQ(loan["clipboard"], loan["sql"][0]);
  EXPECT_TRUE(contains(run.err, "duvak: warning: loan L2: ")) << run.err;
  EXPECT_TRUE(contains(run.err, "no such table: LIB")) << run.err;
}

TEST_F(CliTest, TracePrintsTheRowsOfEveryRunOrOfTheLast) {
  make_demo();
  settle_json();
  // A second run with 3002 alone. 3001 is traced in the first run only, so its header tells the
  // two apart: it must be in the full trace and missing after --last.
  settle_json({"--loan", "3002", "--replace"});
  const Ran all = duvak({"trace", db.path()});
  const Ran last = duvak({"trace", db.path(), "--last"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(last.code, 0) << last.err;
  const std::string header = "-+-+-+- INICIA DUVAK 3002 ";
  EXPECT_TRUE(contains(all.out, "-+-+-+- INICIA DUVAK 3001 "));
  EXPECT_TRUE(contains(last.out, header));
  EXPECT_FALSE(contains(last.out, "-+-+-+- INICIA DUVAK 3001 "));
  EXPECT_EQ(last.out.substr(0, 1), "\n");  // the opening blank line, its blanks removed
  // No printed line ends in a blank: the padding of the stored rows is taken off for every run,
  // not just for the last.
  EXPECT_FALSE(contains(all.out, " \n"));
}

// An empty trace, or a loan or a run of which no trace rows were kept, is said
// (after the rows of the others) rather than printing nothing.
TEST_F(CliTest, TraceSaysWhatItHasNoRowsOf) {
  make_demo();
  const Ran none = duvak({"trace", db.path(), "--last"});
  EXPECT_EQ(none.code, 6);
  EXPECT_EQ(none.err, "duvak: no run is stored\n");
  const Ran empty = duvak({"trace", db.path()});
  EXPECT_EQ(empty.code, 6);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "duvak: no trace rows are stored (RRU is empty)\n");
  settle_json();  // traces 3001 and 3002 only
  settle_json({"--loan", "1003", "--replace"});
  const struct {
    std::vector<std::string> args;
    bool prints;      // rows on standard output
    std::string err;  // all of standard error
  } cases[] = {
      {{"--run", "1", "--loan", "1003"}, false, "duvak: run 1 kept no trace rows of loan 1003\n"},
      {{"--run", "1", "--loan", "1001,3001,1003"},
       true,
       "duvak: run 1 kept no trace rows of loan 1001\n"
       "duvak: run 1 kept no trace rows of loan 1003\n"},
      {{"--loan", "1003"}, false, "duvak: run 2 kept no trace rows of loan 1003\n"},
      {{"--run", "2"}, false, "duvak: run 2 kept no trace rows\n"},
      {{"--last"}, false, "duvak: run 2 kept no trace rows\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"trace", db.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran run = duvak(args);
    EXPECT_EQ(run.code, 6);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(contains(run.out, "-+-+-+- INICIA DUVAK 3001 "), c.prints) << run.out;
  }
}

TEST_F(CliTest, InitIsIdempotentAndKeepsTheRows) {
  make_demo();
  const std::string before = db.dump();
  const Ran again = duvak({"init", db.path()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(db.dump(), before);
  // Running init again is harmless, but demo would mix its loans with those already there, so it
  // refuses with code 1 and leaves the file as it was.
  const Ran demo_again = duvak({"demo", db.path()});
  EXPECT_EQ(demo_again.code, 1);
  EXPECT_TRUE(contains(demo_again.err, "already holds loans")) << demo_again.err;
  EXPECT_EQ(db.dump(), before);
}

// A new payroll file is ready for runs with readers of their own beside the
// writer; a file whose entries table has the row id of earlier versions is
// settled the same.
TEST_F(CliTest, NewFilesLogAheadAndOlderEntryTablesStillServe) {
  ASSERT_EQ(duvak({"init", db.path()}).code, 0);
  EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
  PayrollFile older(false, "-older");
  ASSERT_EQ(duvak({"demo", older.path()}).code, 0);
  EXPECT_EQ(older.value("PRAGMA journal_mode"), "wal");
  // Swapped after the demo data is in and before anything is settled, so dropping the table loses
  // no entries.
  older.exec(R"sql(DROP TABLE TAB_N;
CREATE TABLE TAB_N (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  Seq INTEGER NOT NULL,
  N_PRESTAMO TEXT NOT NULL,
  EMPLEADO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Valor REAL NOT NULL,
  PRIMARY KEY (Run, Seq));)sql");
  // Here demo runs on a file that init has already prepared; that is allowed as long as it holds
  // no loans.
  make_demo();
  for (const PayrollFile* file : {&db, &older}) {
    const Ran run =
        duvak({"settle", file->path(), "--period", "2024-01", "--format", "csv", "--quiet"});
    EXPECT_EQ(run.code, 0) << run.err;
  }
  const std::string entries =
      "SELECT Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, quote(Valor) FROM TAB_N ORDER BY Run, Seq";
  // Run and Seq are compared too, so both files must number their first run and its entries alike.
  // The 19 below are the demo's entries loan by loan: 3 + 3 + 4 + 3 + 4 + 1 + 1.
  EXPECT_EQ(older.rows(entries), db.rows(entries));
  EXPECT_EQ(db.rows(entries).size(), 19u);  // the demo's entries of 2024-01
}

// A write transaction of any other program holds the whole SQLite file: a
// run that waits for it in vain says the loans are locked by another process
// or run, not that another run is settling them, and writes nothing.
TEST_F(CliTest, AFileLockedByAnotherProgramIsToldSo) {
  make_demo();
  const std::string before = db.dump();
  const std::unique_ptr<sql::Connection> holder = db.open();
  holder->begin_write();
  const Ran run = duvak({"settle", db.path(), "--period", "2024-01", "--quiet"});
  holder->rollback();
  EXPECT_EQ(run.code, 8) << run.err;
  EXPECT_EQ(run.err,
            "duvak: these loans are locked by another process or run (database is locked); "
            "nothing was written\n");
  EXPECT_EQ(db.dump(), before);
}

TEST_F(CliTest, ClearErrorsWithTheirOwnExitCodes) {
  make_demo();
  const std::string other = db.path() + ".other";
  std::ofstream(other) << "not a database at all, just some text that is long enough to be read\n";
  PayrollFile foreign(false, "-foreign");
  foreign.exec("CREATE TABLE invoices (id INTEGER)");
  // A payroll file whose pages after the first are overwritten.
  PayrollFile damaged(false, "-damaged");
  std::filesystem::copy_file(db.path(), damaged.path(),
                             std::filesystem::copy_options::overwrite_existing);
  {
    std::fstream file(damaged.path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file << std::string(std::size_t{16} * 4096, '\x5a');
  }

  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of standard error
  } cases[] = {
      {{"settle", db.path() + ".missing", "--period", "2024-01"}, 4, "no such file: "},
      {{"trace", db.path() + ".missing"}, 4, "no such file: "},
      {{"settle", other, "--period", "2024-01"}, 5, ": the file is not a database"},
      {{"trace", other}, 5, ": the file is not a database"},
      {{"settle", foreign.path(), "--period", "2024-01"}, 5, "not a payroll database"},
      {{"init", foreign.path()}, 5, "tables of something else"},
      {{"init", other}, 5, ": the file is not a database"},
      {{"settle", damaged.path(), "--period", "2024-01"},
       1,
       ": the database file is damaged (database disk image is malformed); the run ends and nothing "
       "was written"},
      {{"trace", damaged.path()},
       1,
       "duvak: " + damaged.path() +
           ": the database file is damaged (database disk image is malformed)\n"},
      // SQLite would open a database of its own for these, gone at exit.
      {{"init", ""},
       2,
       "duvak: the database argument is empty; name a SQLite file or a PostgreSQL connection\n"},
      {{"demo", ""}, 2, "the database argument is empty"},
      {{"runs", " "}, 2, "the database argument is empty"},
      {{"init", ":memory:"},
       2,
       "the database argument ':memory:' names no file: nothing would be kept"},
      {{"settle", db.path(), "--period", "2024-13"},
       6,
       "no payroll period '2024-13'; the periods are: 2024-01, 2024-02, 2024-03, 2024-03-Q1"},
      {{"settle", db.path(), "--period", "2024-01", "--loan", "1001", "--loan", "9999"},
       6,
       "no such loan: 9999"},
      {{"settle", db.path()}, 2, "--period is required"},
      {{"settle", db.path(), "--period", "2024-01", "--format", "xml"}, 2, "--format"},
      {{"settle", db.path(), "--period", "2024-01", "--on-stop", "never"}, 2, "--on-stop"},
      {{"settle", db.path(), "--period", "2024-01", "--numero", "3000000000"}, 2, "--numero"},
      {{"settle", db.path(), "--period", "2024-01", "--valores", "inf"}, 2, "--valores"},
      {{"settle", db.path(), "--period", "2024-01", "--mode", std::string(300, 'P')}, 2, "--mode"},
      {{}, 2, "a command is required"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
  };
  const std::string before = db.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran run = duvak(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
  EXPECT_EQ(db.dump(), before);
  std::remove(other.c_str());
}

// A database argument that looks like a URI the command does not serve is a
// wrong command line: nothing is created, and the password never shows.
TEST_F(CliTest, AMistypedConnectionIsAUsageErrorAndNeverAFile) {
  const std::string dir = ::testing::TempDir() + "duvak-arguments-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const std::string argument :
       {"jdbc:pay.db", "file:pay.db", "postgresql:pay.db", "POSTGRES:pay.db", " postgresql:pay.db",
        "postgresql:/alice:s3cret@db/payroll", "jdbc:postgresql://alice:s3cret@db/payroll",
        "postgresql://db/payroll?password=s3cret&sslmod=require", "hots=db password=s3cret",
        "host=db s3cret"}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"init", argument},
                                               {"demo", argument},
                                               {"settle", argument, "--period", "2024-01"},
                                               {"trace", argument}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const Ran run = duvak(args);
      EXPECT_EQ(run.code, 2) << run.err;
      EXPECT_TRUE(contains(run.err, "duvak: the database argument '")) << run.err;
      EXPECT_FALSE(contains(run.err + run.out, "s3cret")) << run.err;
    }
  }
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(".")) made.push_back(entry.path());
  EXPECT_TRUE(made.empty()) << ::testing::PrintToString(made);

  // Written with a path, such a name is a file.
  const Ran init = duvak({"init", "./jdbc:pay.db"});
  EXPECT_EQ(init.code, 0) << init.err;
  EXPECT_TRUE(std::filesystem::exists("jdbc:pay.db"));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(chdir(here), 0);
}

// A payroll file that cannot be written, in a directory that cannot be
// written either (no -shm file beside it): read as it is.
// A payroll file in write-ahead mode on a read-only mount, where the engine
// cannot make the file it shares the log through: the commands that read
// give what they give on the file that can be written, and settle says the
// file cannot be written. Mounting needs root: skipped otherwise.
TEST_F(CliTest, AFileOnAReadOnlyMountIsReadAndNotSettled) {
  make_demo();
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  ASSERT_EQ(db.value("PRAGMA journal_mode"), "wal");
  const std::string dir =
      ::testing::TempDir() + "duvak-read-only-mount-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  if (mount("duvak-test", dir.c_str(), "tmpfs", 0, "size=4m") != 0) {
    std::filesystem::remove(dir);
    GTEST_SKIP() << "cannot mount a filesystem here (needs root): not tested";
  }
  const std::string file = dir + "/pay.db";
  std::filesystem::copy_file(db.path(), file);
  const bool read_only = mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (read_only) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"runs", "DB"},
             {"show", "DB", "--run", "1"},
             {"trace", "DB", "--last"},
             {"explain", "DB", "--run", "1", "--loan", "3001"},
             {"settle", "DB", "--period", "2024-02", "--format", "csv", "--dry-run", "--quiet"}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      std::vector<std::string> on_mount = args, on_copy = args;
      on_mount[1] = file;
      on_copy[1] = db.path();
      const Ran read = duvak(on_mount);
      EXPECT_EQ(read.code, 0) << read.err;
      EXPECT_FALSE(read.out.empty());
      EXPECT_EQ(read.out, duvak(on_copy).out);
    }
    const Ran settle = duvak({"settle", file, "--period", "2024-02"});
    EXPECT_EQ(settle.code, 1) << settle.err;
    EXPECT_EQ(settle.err, "duvak: " + file +
                              ": the database cannot be written (Read-only file system); nothing "
                              "was written\n");
  }
  umount(dir.c_str());
  std::filesystem::remove(dir);
  if (!read_only) GTEST_SKIP() << "cannot remount the filesystem read-only here: not tested";
}

// The tests that run the command as a user who may not write what the tests
// made read-only (nobody, when the tests run as root).
class UnprivilegedCliTest : public CliTest {};

TEST_F(UnprivilegedCliTest, AReadOnlyFileIsDryRunAndTracedButNotSettled) {
  make_demo();
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-02", "--quiet"}).code, 0);
  const std::string dir = ::testing::TempDir() + "duvak-read-only-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string file = dir + "/pay.db";
  std::filesystem::copy_file(db.path(), file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

  // The commands that read give what they give on the file that can be written.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"trace", "DB", "--last"},
           {"runs", "DB"},
           {"show", "DB", "--run", "1"},
           {"settle", "DB", "--period", "2024-01", "--format", "csv", "--dry-run", "--quiet"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> on_file = args, on_copy = args;
    on_file[1] = file;
    on_copy[1] = db.path();
    const Ran read = duvak_unprivileged(on_file);
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_FALSE(read.out.empty());
    EXPECT_EQ(read.out, duvak(on_copy).out);
  }
  const Ran settle = duvak_unprivileged({"settle", file, "--period", "2024-01"});
  EXPECT_EQ(settle.code, 1) << settle.err;
  EXPECT_TRUE(contains(settle.err, file + ": the database cannot be written")) << settle.err;
  EXPECT_TRUE(contains(settle.err, "nothing was written")) << settle.err;

  chmod(dir.c_str(), 0700);
  std::filesystem::remove_all(dir);
}

// Every command's help, wrapped to 80 columns where it goes to no terminal,
// its words and line breaks otherwise as the texts have them.
TEST_F(CliTest, HelpOnEveryCommand) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"init", "--help"},
                                             {"demo", "--help"},
                                             {"settle", "--help"},
                                             {"runs", "--help"},
                                             {"show", "--help"},
                                             {"trace", "--help"},
                                             {"revert", "--help"},
                                             {"close", "--help"},
                                             {"explain", "--help"},
                                             {"schedule", "--help"},
                                             {"report", "--help"},
                                             {"version", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Ran run = duvak(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Usage")) << run.out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // The exit codes' paragraph, wrapped, keeps every word.
    std::string joined = run.out;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_TRUE(contains(joined, "130 interrupted, nothing written.")) << run.out;
  }
  EXPECT_TRUE(contains(duvak({"settle", "--help"}).out, "--on-stop"));
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

// A generated payroll settled with one thread and with eight, with the
// caches on and off, prints the same bytes and stores the same rows.
TEST_F(CliTest, GeneratedPayrollTheSameWhateverTheJobsAndCache) {
  const Ran demo =
      duvak({"demo", db.path(), "--loans", "150", "--seed", "4", "--rate-months", "36"});
  ASSERT_EQ(demo.code, 0) << demo.err;
  EXPECT_TRUE(contains(demo.out, "150 loans")) << demo.out;
  // The first combination, one job without caches, sets the expected bytes for its format, and the
  // other three are held against it. With eight jobs the loans may finish in another order, but
  // they must be printed in the same one.
  for (const char* format : {"csv", "json", "table"}) {
    SCOPED_TRACE(format);
    std::string expected;
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--jobs", "1", "--no-cache"},
                                               {"--jobs", "1"},
                                               {"--jobs", "8"},
                                               {"--jobs", "8", "--no-cache"}}) {
      SCOPED_TRACE(::testing::PrintToString(extra));
      std::vector<std::string> args = {"settle",   db.path(), "--period", "2024-02",
                                       "--format", format,    "--dry-run"};
      args.insert(args.end(), extra.begin(), extra.end());
      const Ran run = duvak(args);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(contains(run.err, "duvak: dry run: 150 loans settled, 0 skipped, ")) << run.err;
      if (expected.empty()) expected = run.out;
      EXPECT_EQ(run.out, expected);
    }
  }
  // The one run here that stores, so RUNS has a single row of 150 loans. --quiet must leave
  // standard error empty, the closing summary included.
  const Ran quiet =
      duvak({"settle", db.path(), "--period", "2024-02", "--format", "csv", "--quiet"});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(db.value("SELECT Loans FROM RUNS"), "150");
}

// Ledger rows of the employees' loans paid off before are other loans' rows:
// the same payroll settles the same with them, and they are in LIB.
TEST_F(CliTest, PaidOffLoansLedgerRowsChangeNoDeduction) {
  // Both files are made with the same size and seed, so the option for extra ledger rows is the
  // one difference between them.
  PayrollFile without(false, "-without");
  const Ran made =
      duvak({"demo", db.path(), "--loans", "150", "--seed", "9", "--paid-off-ledger-rows", "8"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_TRUE(contains(made.out, " of loans paid off before)")) << made.out;
  ASSERT_EQ(duvak({"demo", without.path(), "--loans", "150", "--seed", "9"}).code, 0);
  // Makes sure the extra rows are there, more than one a loan on average; otherwise equal results
  // would prove nothing. The comparison after it shows that the rows of the current loans are the
  // same in both files, so a difference in the output could come only from the added ones.
  EXPECT_GT(std::stoi(db.value(
                "SELECT COUNT(*) FROM LIB WHERE N_PRESTAMO NOT IN (SELECT N_PRESTAMO FROM MSP)")),
            150);
  const std::string own =
      "SELECT * FROM LIB WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM MSP) ORDER BY rowid";
  EXPECT_EQ(db.rows(own), without.rows(own));
  const std::vector<std::string> args = {"--period", "2024-02",   "--format",
                                         "csv",      "--dry-run", "--quiet"};
  std::vector<std::string> with_rows = {"settle", db.path()},
                           without_rows = {"settle", without.path()};
  with_rows.insert(with_rows.end(), args.begin(), args.end());
  without_rows.insert(without_rows.end(), args.begin(), args.end());
  // Compared as csv text, so loans, order and amounts must all agree. Both runs are dry and quiet,
  // and the file's path does not appear in the output.
  const Ran a = duvak(with_rows);
  const Ran b = duvak(without_rows);
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace duvak::testing
