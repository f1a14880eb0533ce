// What `duvak settle` prints: the table as a terminal shows it, whatever the
// names hold; jsonl read back a line at a time; the summary's count of the
// warnings it told.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/display_text.hpp"
#include "cli/report.hpp"
#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

using cli::display_text;

// A suggested command's word reads back, through a shell, as the value.
TEST(ShellWordTest, AShellReadsTheValueBack) {
  for (const std::string value :
       {"pay.db", "/data/pay-2024.db", "", "my pay.db", "it's", "host=db dbname=payroll",
        "a'b\"c$d`e\\f", "*?[x]", "~user", "-", "new\nline", "$(rm -rf /)"}) {
    SCOPED_TRACE(value);
    const std::string word = cli::shell_word(value);
    const std::string file = ::testing::TempDir() + "duvak-shell-word-" + std::to_string(getpid());
    std::string command = "printf %s ";
    command += word;
    command += " > ";
    command += file;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(slurp(file), value) << word;
    std::remove(file.c_str());
  }
  EXPECT_EQ(cli::shell_word("pay.db"), "pay.db");
  EXPECT_EQ(cli::shell_word("it's"), "'it'\\''s'");
}

TEST(ShellWordTest, DemoSuggestsACommandTheShellTakesAsItIs) {
  const std::string folder = ::testing::TempDir() + "duvak shell's-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/pay.db";
  const Ran demo = duvak({"demo", path});
  EXPECT_EQ(demo.code, 0) << demo.err;
  EXPECT_TRUE(contains(demo.out, "settle a period with: duvak settle " + cli::shell_word(path) +
                                     " --period 2024-01\n"))
      << demo.out;
  std::filesystem::remove_all(folder);
}

TEST(DisplayTextTest, EscapesWhatWouldMoveTheCursorAndCountsColumns) {
  const struct {
    std::string value;
    std::string shown;
    std::size_t width;
  } cases[] = {
      {"", "", 0},
      {"E-0101", "E-0101", 6},
      {"Núñez-Peña", "Núñez-Peña", 10},  // two-byte letters take one column
      {"Nun\xcc\x83"
       "ez",
       "Nun\xcc\x83"
       "ez",
       5},                          // a combining tilde takes none
      {"山田太郎", "山田太郎", 8},  // wide characters take two
      {"ｶﾀｶﾅ", "ｶﾀｶﾅ", 4},          // half-width forms take one
      {"a\nb", "a\\nb", 4},
      {"a\tb\r", "a\\tb\\r", 6},
      {"\x1b[31mred", "\\x1b[31mred", 11},  // no colour, no cursor moves
      {std::string("a\0b", 3), "a\\x00b", 6},
      {"\x7f", "\\x7f", 4},
      {"\xc2\x85", "\\u0085", 6},  // a C1 control (next line)
      {"a\xe2\x80\xa8"
       "b",
       "a\\u2028b", 8},                         // the line separator
      {"caf\xe9", "caf\\xe9", 7},               // Latin-1, not UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},  // a surrogate is no character
      {"C:\\x", "C:\\\\x", 5},                  // a backslash cannot pass for an escape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    const cli::DisplayText got = display_text(c.value);
    EXPECT_EQ(got.text, c.shown);
    EXPECT_EQ(got.width, c.width);
  }
}

// The columns line up on the terminal: a name's characters count by the
// columns they take, not by their bytes, and a control character in a value
// is shown escaped on its row's line.
TEST(TableOutputTest, LinesUpByDisplayWidth) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"init", db.path()}).code, 0);
  db.add_small_payroll();
  db.exec(R"sql(
UPDATE MSP SET EMPLEADO = 'Núñez-Peña' WHERE N_PRESTAMO = 'L1';
UPDATE MSP SET EMPLEADO = '山田太郎' WHERE N_PRESTAMO = 'L2';
CREATE TEMP TABLE L3 AS SELECT * FROM MSP WHERE N_PRESTAMO = 'L2';
UPDATE L3 SET N_PRESTAMO = 'L3', EMPLEADO = 'a' || char(10) || 'b' || char(27) || '[31m';
INSERT INTO MSP SELECT * FROM L3;
)sql");
  const Ran run = duvak({"settle", db.path(), "--period", "P1", "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, R"(Loan   Employee      Concept     Amount
---------------------------------------
L1     Núñez-Peña    I1       115335.00
L1     Núñez-Peña    S1           10.00
L2     山田太郎      I1         5000.00
L2     山田太郎      K1        39424.00
L3     a\nb\x1b[31m  I1         5000.00
L3     a\nb\x1b[31m  K1        39424.00

Total                I1       125335.00
Total                K1        78848.00
Total                S1           10.00

Period P1: 3 loans settled, 0 skipped, 6 entries
)");
}

// A table longer than the rows that fix its widths still has room for its
// totals in the amount column, and says "1 loan", "1 entry".
TEST(TableOutputTest, TheAmountColumnHoldsTheTotals) {
  const struct {
    std::size_t loans;
    double amount;
  } cases[] = {{1, 5}, {999, 99999.99}, {1500, 999999.99}, {5000, -750000.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loans);
    std::ostringstream out;
    const auto report = cli::make_report(cli::Format::kTable, "P1", out);
    report->started(c.loans);
    SettleSummary summary;
    for (std::size_t i = 0; i < c.loans; ++i) {
      LoanOutcome o;
      o.loan = std::to_string(10000 + i);  // all of one width
      o.employee = "E";
      o.entries = {{"K1", c.amount}, {"I1", 1}};
      report->settled(o);
      ++summary.settled;
      summary.entries += 2;
    }
    report->finish(summary);
    std::istringstream lines(out.str());
    std::string head, rule, line;
    std::getline(lines, head);
    std::getline(lines, rule);
    std::size_t totals = 0;
    std::string last;
    while (std::getline(lines, line)) {
      if (line.rfind("Total", 0) == 0) {
        ++totals;
        EXPECT_EQ(line.size(), rule.size()) << line;  // right-aligned under the head
      } else if (line.rfind('1', 0) == 0) {
        EXPECT_EQ(line.size(), rule.size()) << line;
      }
      if (!line.empty()) last = line;
    }
    EXPECT_EQ(totals, 2u);
    EXPECT_EQ(head.size(), rule.size());
    if (c.loans == 1) {
      EXPECT_EQ(last, "Period P1: 1 loan settled, 0 skipped, 2 entries");
    }
  }
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

// Every line of the text, without its newline; the last line must end with one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the text does not end with a newline";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// jsonl read back a line at a time, as a stream reader would: a loan per
// line as in the json document, then its skipped loans and totals.
TEST(JsonLinesTest, ALineAPerLoanThenTheTotals) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  db.exec("UPDATE MSP SET Fecha = '2023-10-00' WHERE N_PRESTAMO = '3001'");
  const std::vector<std::string> args = {"settle", db.path(), "--period", "2024-01", "--dry-run"};
  std::vector<std::string> json_args = args, jsonl_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  jsonl_args.insert(jsonl_args.end(), {"--format", "jsonl"});
  const Ran json = duvak(json_args);
  const Ran jsonl = duvak(jsonl_args);
  EXPECT_EQ(json.code, 3) << json.err;
  EXPECT_EQ(jsonl.code, 3) << jsonl.err;
  const Json doc = Json::parse(json.out);

  const std::vector<std::string> lines = lines_of(jsonl.out);
  ASSERT_EQ(lines.size(), doc["loans"].size() + 1) << jsonl.out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(Json::parse(lines[i]), doc["loans"][i]);
  }
  const Json last = Json::parse(lines.back());
  EXPECT_EQ(last,
            Json({{"period", "2024-01"}, {"skipped", doc["skipped"]}, {"totals", doc["totals"]}}));
  EXPECT_EQ(last["skipped"][0]["loan"], "3001");
}

// A run that ends at a stop message has no last line: no reader takes what
// it printed for a settled run.
TEST(JsonLinesTest, ARunEndedAtAStopHasNoLastLine) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"init", db.path()}).code, 0);
  db.add_small_payroll();
  db.exec("UPDATE CMP SET TIPINT_IM = 'Moneda'; DROP TABLE MNDC;");
  const Ran run =
      duvak({"settle", db.path(), "--period", "P1", "--format", "jsonl", "--on-stop", "end"});
  EXPECT_EQ(run.code, 7) << run.err;
  for (const std::string& line : lines_of(run.out))
    EXPECT_FALSE(Json::parse(line).contains("totals"));
}

// Every warning told on standard error is counted in the summary, by kind.
TEST(SummaryTest, CountsEveryWarningByKind) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"init", db.path()}).code, 0);
  db.add_small_payroll();
  db.exec(R"sql(
UPDATE CMP SET TIPINT_IM = 'Moneda';
DROP TABLE MNDC;
ALTER TABLE LIB RENAME TO LIB_OLD;
CREATE TEMP TABLE L3 AS SELECT * FROM MSP WHERE N_PRESTAMO = 'L2';
UPDATE L3 SET N_PRESTAMO = 'L3', Fecha = '2023-10-00';
INSERT INTO MSP SELECT * FROM L3;
)sql");
  const struct {
    std::vector<std::string> extra;
    int code;
    std::string summary;  // the summary line's start
  } cases[] = {
      // Statements of the procedure failed: exit code 9, before the 3 of the
      // skipped loan.
      {{"--dry-run"},
       9,
       "duvak: dry run: 2 loans settled, 1 skipped, 4 entries, 6 warnings (3 failed statements, 2 "
       "stop messages gone past, 1 skipped loan) in "},
      {{"--loan", "L1"},
       9,
       "duvak: 1 loan settled, 0 skipped, 2 entries, 2 warnings (1 failed statement, 1 stop "
       "message gone past) in "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"settle",   db.path(), "--period",  "P1",
                                     "--format", "csv",     "--on-stop", "continue"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const Ran run = duvak(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    std::size_t told = 0;
    std::string summary;
    for (const std::string& line : lines_of(run.err)) {
      EXPECT_EQ(line.rfind("duvak: ", 0), 0u) << line;
      if (contains(line, ": warning: ") || contains(line, " skipped: ")) ++told;
      if (contains(line, " settled, ")) summary = line;
    }
    EXPECT_EQ(summary.substr(0, c.summary.size()), c.summary);
    EXPECT_TRUE(contains(summary, " " + std::to_string(told) + " warnings (")) << told;
  }
}

// A warning about the run as a whole comes before the summary, which counts
// it with the others.
TEST(SummaryTest, CountsTheRunsOwnWarnings) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--loan", "1003", "--quiet"}).code,
            0);
  const Ran next = duvak({"settle", db.path(), "--period", "2024-02", "--loan", "1003"});
  EXPECT_EQ(next.code, 0) << next.err;
  const std::vector<std::string> lines = lines_of(next.err);
  ASSERT_EQ(lines.size(), 2u) << next.err;
  EXPECT_EQ(
      lines[0].rfind("duvak: warning: period 2024-01 is not closed for 1 of this run's loans", 0),
      0u);
  EXPECT_EQ(
      lines[1].rfind("duvak: 1 loan settled, 0 skipped, 4 entries, 1 warning (1 earlier period "
                     "not closed) in ",
                     0),
      0u)
      << lines[1];
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

// A stored run shown as jsonl: the loans of its json document a line each;
// and a table longer than the rows that fix the widths shown as settle
// printed it.
TEST(ShowOutputTest, JsonLinesAndALongTableAsSettlePrintedThem) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path(), "--loans", "600", "--seed", "3"}).code, 0);
  const Ran settled = duvak({"settle", db.path(), "--period", "2024-02", "--quiet"});
  ASSERT_EQ(settled.code, 0) << settled.err;
  const Ran table = duvak({"show", db.path(), "--run", "1"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out, settled.out);

  const Ran json = duvak({"show", db.path(), "--run", "1", "--format", "json"});
  const Ran jsonl = duvak({"show", db.path(), "--run", "1", "--format", "jsonl"});
  EXPECT_EQ(jsonl.code, 0) << jsonl.err;
  const Json doc = Json::parse(json.out);
  std::istringstream lines(jsonl.out);
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    const Json got = Json::parse(line);
    if (i < doc["loans"].size()) {
      EXPECT_EQ(got, doc["loans"][i]);
    } else {
      EXPECT_EQ(got, Json({{"period", "2024-02"},
                           {"run", 1},
                           {"skipped", doc["skipped"]},
                           {"totals", doc["totals"]}}));
    }
  }
  EXPECT_EQ(i, doc["loans"].size() + 1);
}

// What the data holds reaches the terminal escaped as the table escapes it,
// in every line that shows it: the warnings on standard error, the trace and
// the explanation. No escape sequence, carriage return, line break or NUL of
// a loan number or an employee id gets through.
TEST(TerminalTextTest, DataIsEscapedInWarningsTraceAndExplanations) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  db.exec(R"sql(
UPDATE MSP SET EMPLEADO = 'E' || char(27) || '[2J' || char(13) || char(10) || 'X'
 WHERE N_PRESTAMO = '3001';
CREATE TEMP TABLE L9 AS SELECT * FROM MSP WHERE N_PRESTAMO = '3002';
UPDATE L9 SET N_PRESTAMO = '9' || char(27) || ']0;t' || char(7), Fecha = '2023-10-00';
INSERT INTO MSP SELECT * FROM L9;
)sql");
  const std::string employee = R"(E\x1b[2J\r\nX)";
  const Ran settle = duvak({"settle", db.path(), "--period", "2024-01", "--format", "csv"});
  EXPECT_EQ(settle.code, 3) << settle.err;
  EXPECT_TRUE(
      contains(settle.err,
               "duvak: loan 9\\x1b]0;t\\x07 skipped: MSP.Fecha: malformed date '2023-10-00', "
               "expected YYYY-MM-DD\n"))
      << settle.err;

  const Ran trace = duvak({"trace", db.path(), "--run", "1", "--loan", "3001"});
  EXPECT_EQ(trace.code, 0) << trace.err;
  EXPECT_TRUE(contains(trace.out, "-+-+-+- INICIA DUVAK 3001 EMPLEADO " + employee + " MSP:Cuota"))
      << trace.out;
  const Ran explain = duvak({"explain", db.path(), "--run", "1", "--loan", "3001"});
  EXPECT_EQ(explain.code, 0) << explain.err;
  EXPECT_EQ(explain.out.substr(0, explain.out.find('\n') + 1),
            "Loan 3001, employee " + employee + ", period 2024-01, as run 1 settled it\n");
  const Ran dry = duvak({"explain", db.path(), "--period", "2024-01", "--loan", "3001"});
  EXPECT_EQ(dry.code, 0) << dry.err;

  for (const auto& [what, text] :
       std::vector<std::pair<std::string, std::string>>{{"settle's warnings", settle.err},
                                                        {"trace", trace.out},
                                                        {"explain --run", explain.out},
                                                        {"explain --period", dry.out}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(text.find_first_of(std::string("\x1b\r\a\0", 4)), std::string::npos) << text;
  }
}

// csv for people: a text a spreadsheet would run as a formula gets a leading
// apostrophe; csv-exact, json and the stored rows keep every value as it is.
TEST(CsvFieldTest, NeutralisesFormulasUnlessExact) {
  const struct {
    std::string value, for_people, exact;
  } cases[] = {
      {"1001", "1001", "1001"},
      {"", "", ""},
      {"=1+2", "'=1+2", "=1+2"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0", "+cmd|' /C calc'!A0"},
      {"-5", "'-5", "-5"},  // a text field, not an amount
      {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"\tx", "'\tx", "\tx"},
      {"\rx", "\"'\rx\"", "\"\rx\""},
      {"=a,b", "\"'=a,b\"", "\"=a,b\""},
      {"a=b", "a=b", "a=b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"a\nb", "\"a\nb\"", "\"a\nb\""},
      {"=\"x\"\r", "\"'=\"\"x\"\"\r\"", "\"=\"\"x\"\"\r\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cli::csv_field(c.value, false), c.for_people);
    EXPECT_EQ(cli::csv_field(c.value, true), c.exact);
    std::string line = "x,";
    cli::append_csv_field(line, c.value, false);
    EXPECT_EQ(line, "x," + c.for_people);
  }
}

TEST(CsvFieldTest, SettleShowAndRunsNeutraliseAndKeepTheStoredRows) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  db.exec(R"sql(
CREATE TEMP TABLE L9 AS SELECT * FROM MSP WHERE N_PRESTAMO = '3002';
UPDATE L9 SET N_PRESTAMO = '=1+2', EMPLEADO = '+cmd|'' /C calc''!A0';
INSERT INTO MSP SELECT * FROM L9;
)sql");
  const std::string head = "loan,employee,concept,amount\n";
  const std::string for_people = head + "'=1+2,'+cmd|' /C calc'!A0,K300,75000\n";
  const std::string exact = head + "=1+2,+cmd|' /C calc'!A0,K300,75000\n";
  const std::vector<std::string> dry = {"settle", db.path(), "--period", "2024-01",
                                        "--loan", "=1+2",    "--quiet",  "--dry-run"};
  std::vector<std::string> csv = dry, csv_exact = dry;
  csv.insert(csv.end(), {"--format", "csv"});
  csv_exact.insert(csv_exact.end(), {"--format", "csv-exact"});
  EXPECT_EQ(duvak(csv).out, for_people);
  EXPECT_EQ(duvak(csv_exact).out, exact);

  const Ran json = duvak({"settle", db.path(), "--period", "2024-01", "--loan", "=1+2", "--quiet",
                          "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out)["loans"][0]["loan"], "=1+2");
  EXPECT_EQ(Json::parse(json.out)["loans"][0]["employee"], "+cmd|' /C calc'!A0");
  EXPECT_EQ(db.value("SELECT N_PRESTAMO FROM RUN_LOANS"), "=1+2");
  EXPECT_EQ(duvak({"show", db.path(), "--run", "1", "--format", "csv"}).out, for_people);
  EXPECT_EQ(duvak({"show", db.path(), "--run", "1", "--format", "csv-exact"}).out, exact);
}

// The schedule's csv is for people: a period named like a formula is
// neutralised too, and its json keeps the name as it is.
TEST(CsvFieldTest, TheScheduleNeutralisesAPeriodNamedLikeAFormula) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  db.exec("UPDATE CPR SET Periodo = '=1+2' WHERE Periodo = '2024-01'");
  const Ran csv =
      duvak({"schedule", db.path(), "--loan", "3002", "--periods", "2", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "period,due,capital,interest,charge,late_interest,balance\n"
            "'=1+2,yes,75000,0,0,0,750000\n"
            "2024-02,yes,75000,0,0,0,675000\n");
  const Ran json =
      duvak({"schedule", db.path(), "--loan", "3002", "--periods", "1", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out)["periods"][0]["period"], "=1+2");
}

}  // namespace
}  // namespace duvak::testing
