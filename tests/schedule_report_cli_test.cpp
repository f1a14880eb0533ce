// duvak schedule and duvak report end to end: schedules whose sums are
// known, the scratch copy that leaves the payroll as it was, and the run's
// page. The page and the chart as a browser shows them: browser_test.sh.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

class ScheduleTest : public ::testing::Test {
 protected:
  PayrollFile db{false};
  void SetUp() override { ASSERT_EQ(duvak({"demo", db.path()}).code, 0); }
  Json schedule(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"schedule", db.path(), "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran ran = duvak(args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    return Json::parse(ran.out);
  }
};

// The capital entries add up to the balance the loan started from, each
// period's balance is the one before less its capital, and the last period
// pays the loan off; the payroll itself is not touched.
TEST_F(ScheduleTest, CapitalAddsUpToTheBalanceAndTheLastPeriodPaysItOff) {
  const std::string before = db.dump();
  struct Loan {
    const char* loan;
    double balance;
    std::size_t periods;
  };
  // 3002: 825 000 left at 75 000 a month without interest; 1003: 2 620 000
  // at 2 % a month with an installment of 198 000.
  for (const Loan& l : {Loan{"3002", 825'000, 11}, Loan{"1003", 2'620'000, 16}}) {
    const Json doc = schedule({"--loan", l.loan});
    EXPECT_EQ(doc["balance"].get<double>(), l.balance) << l.loan;
    EXPECT_TRUE(doc["paid_off"].get<bool>()) << l.loan;
    const Json& periods = doc["periods"];
    ASSERT_EQ(periods.size(), l.periods) << l.loan;
    double capital = 0;
    double left = l.balance;
    for (const Json& p : periods) {
      capital += p["capital"].get<double>();
      left -= p["capital"].get<double>();
      EXPECT_NEAR(p["balance"].get<double>(), left, 0.005) << l.loan << " " << p["period"];
      EXPECT_TRUE(p["due"].get<bool>()) << l.loan << " " << p["period"];
    }
    EXPECT_NEAR(capital, l.balance, 0.005) << l.loan;
    EXPECT_NEAR(doc["totals"]["capital"].get<double>(), l.balance, 0.005) << l.loan;
    EXPECT_EQ(periods.back()["balance"].get<double>(), 0) << l.loan;
    // Beyond the payroll's three periods the months follow on.
    EXPECT_EQ(periods[3]["period"], "2024-04") << l.loan;
  }
  EXPECT_EQ(schedule({"--loan", "1003"})["periods"][0]["interest"].get<double>(), 52400);
  EXPECT_EQ(db.dump(), before);
}

TEST_F(ScheduleTest, TableCsvSvgAndLimits) {
  const Ran table = duvak({"schedule", db.path(), "--loan", "3002", "--periods", "2"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out,
            "Loan 3002: balance 825000.00\n"
            "\n"
            "Period   Due    Capital  Interest  Charge  Late interest  Balance after\n"
            "2024-01  yes   75000.00      0.00    0.00           0.00      750000.00\n"
            "2024-02  yes   75000.00      0.00    0.00           0.00      675000.00\n"
            "\n"
            "Total         150000.00      0.00    0.00           0.00\n"
            "\n"
            "Not paid off after 2 periods.\n");
  const Ran csv =
      duvak({"schedule", db.path(), "--loan", "1003", "--periods", "1", "--format", "csv"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "period,due,capital,interest,charge,late_interest,balance\n"
            "2024-01,yes,145600,52400,3144,7920,2474400\n");
  const std::string svg = db.path() + ".svg";
  const Ran drawn = duvak({"schedule", db.path(), "--loan", "1003", "--svg", svg});
  EXPECT_EQ(drawn.code, 0) << drawn.err;
  const std::string chart = slurp(svg);
  EXPECT_TRUE(chart.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << chart;
  EXPECT_TRUE(contains(chart, "Balance after the period"));
  EXPECT_TRUE(contains(chart, "<polyline class=\"balance\""));
  std::filesystem::remove(svg);

  EXPECT_EQ(duvak({"schedule", db.path(), "--loan", "nope"}).code, 6);
  EXPECT_EQ(duvak({"schedule", "postgresql://nowhere/payroll", "--loan", "1003"}).code, 2);
  EXPECT_EQ(duvak({"schedule", db.path(), "--loan", "1003", "--periods", "0"}).code, 2);
}

TEST(ReportTest, OneSelfContainedPage) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  const std::string page = db.path() + ".html";
  const Ran ran = duvak({"report", db.path(), "--run", "1", "-o", page});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string html = slurp(page);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(contains(html, "<td id=\"loans-settled\">7</td>"));
  EXPECT_TRUE(contains(html, "<td id=\"loans-skipped\">0</td>"));
  EXPECT_TRUE(contains(html, "<tr><td>S100</td><td class=\"amount\">17244.00</td></tr>"));
  EXPECT_TRUE(contains(html, "<details><summary>Loan 3001, E-0106</summary>"));
  // Nothing from the network: no link, no source, no address but the
  // SVG namespace.
  for (const char* outside : {"<link", " src=", "https:", "url("}) {
    EXPECT_FALSE(contains(html, outside)) << outside;
  }
  EXPECT_EQ(duvak({"report", db.path(), "--run", "1"}).out, html);
  std::filesystem::remove(page);

  EXPECT_EQ(duvak({"report", db.path(), "--run", "7"}).code, 6);
  const Ran unwritable =
      duvak({"report", db.path(), "--run", "1", "-o", "/nonexistent-folder/run.html"});
  EXPECT_EQ(unwritable.code, 10) << unwritable.err;
}

}  // namespace
}  // namespace duvak::testing
