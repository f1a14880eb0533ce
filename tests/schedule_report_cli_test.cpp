// duvak schedule and duvak report end to end: schedules whose sums are
// known, the scratch copy that leaves the payroll as it was, the run's page,
// and the files both write. The page and the chart as a browser shows them:
// browser_test.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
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
  const Ran nowhere =
      duvak({"schedule", db.path(), "--loan", "1003"}, "", {"TMPDIR=/nonexistent-folder"});
  EXPECT_EQ(nowhere.code, 1);
  EXPECT_EQ(nowhere.err,
            "duvak: database error: cannot make a scratch copy: cannot make a file in "
            "/nonexistent-folder (No such file or directory)\n");
  EXPECT_EQ(duvak({"schedule", db.path(), "--loan", "1003", "--periods", "0"}).code, 2);
  // A loan skipped for bad data ends the schedule at the period that met it.
  db.exec("UPDATE MSP SET Cuota = 'x' WHERE N_PRESTAMO = '1003'");
  const Ran skipped = duvak({"schedule", db.path(), "--loan", "1003"});
  EXPECT_EQ(skipped.code, 3);
  EXPECT_EQ(skipped.err,
            "duvak: loan 1003 cannot be settled in period 2024-01: MSP.Cuota: not a number: "
            "'x'\n");
  EXPECT_EQ(skipped.out, "");
}

// The texts of a page or a chart that a person reads: what its elements
// hold and the labels of its attributes, less its style, its script and the
// commands it quotes; entities as blanks.
std::string page_words(std::string page) {
  for (const std::string element : {"style", "script", "code"}) {
    for (std::size_t at = page.find("<" + element); at != std::string::npos;
         at = page.find("<" + element, at)) {
      const std::size_t end = page.find("</" + element + ">", at);
      page.replace(at, end == std::string::npos ? std::string::npos : end + element.size() + 3 - at,
                   " ");
    }
  }
  std::string labels;
  const std::regex label("(placeholder|aria-label)=\"([^\"]*)\"");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), label); m != std::sregex_iterator();
       ++m)
    labels += " " + (*m)[2].str();
  page = std::regex_replace(page, std::regex("<[^>]*>"), " ");
  return std::regex_replace(page + labels, std::regex("&#?[A-Za-z0-9]+;"), " ");
}

// In Spanish the table's headings, its amounts with Colombian separators and
// its last line, the chart's labels and legend; csv and json are for
// programs and the same in both languages; in a pseudo-language every word
// of the table and the chart comes from the catalog.
TEST_F(ScheduleTest, InSpanishTheTableAndTheChartAndTheSameCsvAndJson) {
  const std::vector<std::string> table = {"schedule", db.path(),   "--loan",
                                          "3002",     "--periods", "2"};
  const Ran spanish = duvak(table, "", language({"LANG=es_CO.UTF-8"}));
  EXPECT_EQ(spanish.code, 0) << spanish.err;
  EXPECT_EQ(spanish.out,
            "Préstamo 3002: saldo 825.000,00\n"
            "\n"
            "Periodo  Vencimiento  Abono a capital  Intereses  Cargo  Intereses de mora  Saldo "
            "después\n"
            "2024-01  sí                 75.000,00       0,00   0,00               0,00     "
            "750.000,00\n"
            "2024-02  sí                 75.000,00       0,00   0,00               0,00     "
            "675.000,00\n"
            "\n"
            "Total                      150.000,00       0,00   0,00               0,00\n"
            "\n"
            "Sin pagar después de 2 periodos.\n");
  const std::vector<std::string> paid_off = {"schedule", db.path(), "--loan", "3002"};
  EXPECT_TRUE(duvak(paid_off, "", language({"LANG=es"}))
                  .out.ends_with("\nPagado después de 11 periodos.\n"));
  EXPECT_TRUE(duvak(paid_off, "", language()).out.ends_with("\nPaid off after 11 periods.\n"));

  for (const char* format : {"csv", "json"}) {
    std::vector<std::string> args = {"schedule", db.path(), "--loan", "1003", "--format", format};
    const Ran english = duvak(args, "", language());
    EXPECT_EQ(english.code, 0) << english.err;
    EXPECT_EQ(duvak(args, "", language({"LANG=es_CO.UTF-8"})).out, english.out) << format;
  }

  const Ran chart = duvak({"schedule", db.path(), "--loan", "1003", "--svg", "-", "--lang", "es"});
  EXPECT_EQ(chart.code, 0) << chart.err;
  for (const char* text :
       {"<title>Plan de pagos del préstamo 1003</title>",
        ">Préstamo 1003: descuentos por periodo y saldo después de cada uno</text>",
        ">Descuentos por periodo</text>", ">Saldo después del periodo</text>", ">Periodo</text>",
        ">Abono a capital</text>", ">Intereses de mora</text>", ">Saldo después</text>",
        "<title>2024-01 Intereses: 52.400,00</title>", ">1.000.000</text>"}) {
    EXPECT_TRUE(contains(chart.out, text)) << text << "\n" << chart.out;
  }

  const std::string pseudo_catalog =
      ::testing::TempDir() + "duvak-pseudo-schedule-" + std::to_string(getpid());
  ASSERT_TRUE(make_pseudo_catalog(pseudo_catalog, DUVAK_CATALOG_TEMPLATE));
  const std::vector<std::string> pseudo =
      language({"LANG=es", "DUVAK_LOCALEDIR=" + pseudo_catalog});
  for (const std::vector<std::string>& args :
       {table, paid_off, {"schedule", db.path(), "--loan", "1003", "--svg", "-"}}) {
    const Ran ran = duvak(args, "", pseudo);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(contains(ran.out, "⟦")) << ran.out;
    EXPECT_EQ(unmarked_words(ran.out.starts_with("<") ? page_words(ran.out) : ran.out),
              std::vector<std::string>{})
        << ran.out;
  }
  std::filesystem::remove_all(pseudo_catalog);
}

// Where capital stops although a balance remains, the schedule says why in
// words, a sentence for each stretch of periods stopped for one reason on the
// same figures, and names the reason in json; a period that deducts capital
// names none.
TEST_F(ScheduleTest, AStalledLoanSaysWhy) {
  constexpr const char* kLoan =
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, "
      "F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, "
      "Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ";
  db.exec(std::string(kLoan) +
          // Payroll generation C takes 34 installments paid off the 4 that the
          // term leaves: the installment it generates is negative.
          "('9010','E-0910','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,0,0,24,"
          "1,30,120,0,30,'34','','V'),"
          // An installment of 10 000 against 20 000 of interest.
          "('9012','E-0912','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,10000,"
          "0,24,1,30,3600,0,30,'0','','A');"
          "INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES "
          "('9010','K100',0,0,1,0), ('9012','K100',0,0,1,0);"
          // The ledger's marked payments exceed loan 1001's balance.
          "UPDATE LIB SET Valor = 20000000 WHERE N_PRESTAMO = '1001' AND Marca = 'X';");
  struct Case {
    const char* loan;
    const char* periods;
    const char* why;    // the words after the table
    const char* named;  // capital_stop of the first period
    bool paid_off = false;
  };
  const Case cases[] = {
      // Closing applies the ledger's payments, up to what the loan owes: they
      // pay it off.
      {"1001", "1",
       "In 2024-01 no capital is deducted although the loan owes 9600000.00: the ledger records "
       "20000000.00 paid, which reaches the balance, and the capital part never exceeds the "
       "balance less the ledger's payments.\n",
       "ledger payments reach the balance", true},
      {"9010", "2",
       "From 2024-01 to 2024-02 no capital is deducted although the loan owes 1000000.00: its "
       "installment is not positive (from -24650.00 in 2024-01 to -23596.00 in 2024-02), so "
       "nothing of it is capital.\n",
       "installment not positive"},
      {"9012", "1",
       "In 2024-01 no capital is deducted although the loan owes 1000000.00: the interest takes "
       "up the whole installment of 10000.00.\n",
       "interest takes up the installment"},
  };
  for (const Case& c : cases) {
    const Ran table = duvak({"schedule", db.path(), "--loan", c.loan, "--periods", c.periods});
    EXPECT_EQ(table.code, 0) << c.loan << ": " << table.err;
    const std::string ending = std::string("\n") + c.why + (c.paid_off ? "\nPaid" : "\nNot paid") +
                               " off after " + c.periods +
                               (std::string(c.periods) == "1" ? " period.\n" : " periods.\n");
    EXPECT_TRUE(table.out.ends_with(ending)) << c.loan << ":\n" << table.out;
    const Json doc = schedule({"--loan", c.loan, "--periods", c.periods});
    EXPECT_EQ(doc["periods"][0]["capital"].get<double>(), 0) << c.loan;
    EXPECT_EQ(doc["periods"][0]["capital_stop"], c.named) << c.loan;
  }
  // The words in the reader's language.
  const Ran spanish =
      duvak({"schedule", db.path(), "--loan", "9012", "--periods", "1", "--lang", "es"});
  EXPECT_EQ(spanish.code, 0) << spanish.err;
  EXPECT_TRUE(contains(spanish.out,
                       "\nEn 2024-01 no se descuenta abono a capital aunque el préstamo debe "
                       "1.000.000,00: los intereses ocupan toda la cuota de 10.000,00.\n"))
      << spanish.out;
  // A loan that pays capital has no stop and no words about one.
  const Json paying = schedule({"--loan", "1003", "--periods", "1"});
  EXPECT_EQ(paying["periods"][0]["capital_stop"], nullptr);
  const Ran table = duvak({"schedule", db.path(), "--loan", "1003", "--periods", "1"});
  EXPECT_FALSE(contains(table.out, "no capital")) << table.out;
}

// A result of a later period while an earlier one is not closed for the
// loan: close refuses the earlier period so, and the schedule, which closes
// each in turn, says what would close them and changes nothing; its scratch
// copy is gone however it ends. Where close can go on, so does the schedule.
// A period without a payroll type belongs to no payroll type's schedule:
// the schedule leaves it out and says so, once for each such period that
// ends after the loan's last deduction.
TEST_F(ScheduleTest, APeriodWithoutAPayrollTypeIsSaidToBeLeftOut) {
  for (const char* type : {"NULL", "''", "'   '"}) {
    SCOPED_TRACE(type);
    db.exec(std::string("UPDATE CPR SET Tipo_Nomina = ") + type + " WHERE Periodo = '2024-02'");
    const Ran csv =
        duvak({"schedule", db.path(), "--loan", "3002", "--periods", "2", "--format", "csv"});
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "period,due,capital,interest,charge,late_interest,balance\n"
              "2024-01,yes,75000,0,0,0,750000\n"
              "2024-03,yes,75000,0,0,0,675000\n");
    EXPECT_EQ(csv.err,
              "duvak: warning: period 2024-02 is left out of the schedule: CPR.Tipo_Nomina: the "
              "period has no payroll type\n");
  }
  // One that ended before the loan's last deduction concerns it not.
  db.exec("UPDATE CPR SET F_Fin = '2020-01-31', F_ini = '2020-01-01' WHERE Periodo = '2024-02'");
  const Ran earlier = duvak({"schedule", db.path(), "--loan", "3002", "--periods", "1"});
  EXPECT_EQ(earlier.code, 0) << earlier.err;
  EXPECT_EQ(earlier.err, "");
}

TEST_F(ScheduleTest, PeriodsThatCannotBeClosedInTurnAreNamed) {
  struct Case {
    std::vector<std::vector<std::string>> before;  // commands on the payroll
    int code;
    std::string said;  // the schedule's standard error, or its first period
  };
  const std::string refused =
      "duvak: loan 1003 has a current result of period 2024-02 (run %) while period 2024-01 is "
      "not closed for it: that result was settled from a record that closing 2024-01 moves on, "
      "so the two cannot both be closed in turn, as the schedule closes them. Revert run %, ";
  const auto with_run = [](std::string text, const char* run) {
    for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, run);
    return text;
  };
  const std::vector<Case> cases = {
      {{{"settle", "--period", "2024-02"}},
       13,
       with_run(refused, "1") + "settle and close 2024-01, then settle 2024-02 again; nothing "
                                "was changed\n"},
      {{{"settle", "--period", "2024-01"}, {"settle", "--period", "2024-02"}},
       13,
       with_run(refused, "2") + "close 2024-01, then settle 2024-02 again; nothing was changed\n"},
      // Settled the other way round: 2024-01 can be closed, 2024-02 then not.
      {{{"settle", "--period", "2024-02"}, {"settle", "--period", "2024-01"}},
       13,
       with_run(refused, "1") + "close 2024-01, then settle 2024-02 again; nothing was changed\n"},
      // As the advice says: the schedule starts at the period still current.
      {{{"settle", "--period", "2024-01"},
        {"settle", "--period", "2024-02"},
        {"revert", "--run", "2"},
        {"close", "--period", "2024-01"}},
       0,
       "2024-02"},
      // A later period closed: the loan's record has moved past the open one.
      {{{"settle", "--period", "2024-01"},
        {"settle", "--period", "2024-02"},
        {"close", "--period", "2024-02"}},
       0,
       "2024-03"},
  };
  const std::string scratch = db.path() + ".tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    PayrollFile payroll(false, std::to_string(c.code) + c.said.substr(0, 8));
    ASSERT_EQ(duvak({"demo", payroll.path()}).code, 0);
    for (std::vector<std::string> command : c.before) {
      command.insert(command.begin() + 1, payroll.path());
      command.emplace_back("--quiet");
      if (command[0] != "settle") command.pop_back();
      const Ran ran = duvak(command);
      ASSERT_EQ(ran.code, 0) << ran.err;
    }
    const std::string before = payroll.dump();
    std::filesystem::create_directories(scratch);
    const Ran ran = duvak({"schedule", payroll.path(), "--loan", "1003", "--format", "json"}, "",
                          {"TMPDIR=" + scratch});
    EXPECT_EQ(ran.code, c.code) << ran.err;
    if (c.code == 0) {
      EXPECT_EQ(Json::parse(ran.out)["periods"][0]["period"], c.said);
    } else {
      EXPECT_EQ(ran.err, c.said);
      EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(payroll.dump(), before);
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
    std::filesystem::remove_all(scratch);
  }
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

// The page in Spanish: its language, headings, column names, search box,
// notes and explanations, amounts with Colombian separators; the values the
// script sorts by as they are; in a pseudo-language every word a person
// reads comes from the catalog.
TEST(ReportTest, ThePageInSpanish) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  const std::vector<std::string> report = {"report", db.path(), "--run", "1"};
  const Ran english = duvak(report, "", language());
  ASSERT_EQ(english.code, 0) << english.err;
  EXPECT_TRUE(contains(english.out, "<html lang=\"en\">"));
  const Ran spanish = duvak(report, "", language({"LANG=es_CO.UTF-8"}));
  ASSERT_EQ(spanish.code, 0) << spanish.err;
  for (
      const char* text :
      {"<html lang=\"es\">", "<title>Corrida 1, periodo 2024-01</title>",
       "<tr><th>Préstamos liquidados</th><td id=\"loans-settled\">7</td></tr>",
       "<tr><th>Estado</th><td id=\"state\">vigente</td></tr>", "<h2>Totales por concepto</h2>",
       "<tr><th>Concepto</th><th class=\"amount\">Total</th></tr>",
       "<tr><td>S100</td><td class=\"amount\">17.244,00</td></tr>",
       "placeholder=\"Buscar en los préstamos\"",
       "<th>Préstamo</th><th>Empleado</th><th>Movimientos</th><th class=\"amount\">Descontado</th>",
       "<h2>Préstamos omitidos</h2>\n<p class=\"note\">Ninguno.</p>",
       "<h2>Advertencias y mensajes de parada</h2>", "<h2>Explicaciones</h2>",
       "<details><summary>Préstamo 3001, E-0106</summary>"}) {
    EXPECT_TRUE(contains(spanish.out, text)) << text;
  }
  // The run's start day first, as the trace writes dates.
  EXPECT_TRUE(std::regex_search(
      spanish.out,
      std::regex("<tr><th>Inicio</th><td>[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9:]{8} UTC</td></tr>")))
      << spanish.out.substr(0, 1200);
  // What the script sorts by is the same number in both.
  const std::regex sorted("data-value=\"[^\"]*\"");
  const auto values = [&](const std::string& page) {
    std::string all;
    for (auto m = std::sregex_iterator(page.begin(), page.end(), sorted);
         m != std::sregex_iterator(); ++m)
      all += m->str() + " ";
    return all;
  };
  EXPECT_FALSE(values(english.out).empty());
  EXPECT_EQ(values(spanish.out), values(english.out));

  const std::string pseudo_catalog =
      ::testing::TempDir() + "duvak-pseudo-report-" + std::to_string(getpid());
  ASSERT_TRUE(make_pseudo_catalog(pseudo_catalog, DUVAK_CATALOG_TEMPLATE));
  // A skipped loan, so that the table of skipped loans is there too. The
  // run's start ends in the time zone's name, which is no English.
  db.exec("UPDATE MSP SET Cuota = 'x' WHERE N_PRESTAMO = '1003'");
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-02", "--quiet"}).code, 3);
  for (const char* run : {"1", "2"}) {
    const Ran pseudo = duvak({"report", db.path(), "--run", run}, "",
                             language({"LANG=es", "DUVAK_LOCALEDIR=" + pseudo_catalog}));
    EXPECT_EQ(pseudo.code, 0) << pseudo.err;
    std::vector<std::string> unmarked = unmarked_words(page_words(pseudo.out));
    std::erase(unmarked, "UTC");
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << pseudo.out;
  }
  std::filesystem::remove_all(pseudo_catalog);

  // A ledger statement that fails is a warning of the page, in Spanish too.
  PayrollFile no_ledger(false, "no-ledger");
  ASSERT_EQ(duvak({"demo", no_ledger.path()}).code, 0);
  no_ledger.exec("ALTER TABLE LIB RENAME TO LIB_GONE");
  ASSERT_EQ(duvak({"settle", no_ledger.path(), "--period", "2024-01", "--quiet"}).code, 9);
  const Ran warned = duvak({"report", no_ledger.path(), "--run", "1", "--lang", "es"});
  EXPECT_EQ(warned.code, 0) << warned.err;
  EXPECT_TRUE(contains(warned.out, "<li>préstamo 1001: la sentencia del libro de pagos falló: "))
      << warned.out;
}

// The page and the chart go to a file named on the command line, or to
// standard output for "-": a name that is free or a regular file gets the
// document whole through a file of its own beside it; a FIFO or a device is
// written through and stays what it is; a link is refused; nothing it should
// not touch changes.
class OutputFileTest : public ::testing::Test {
 protected:
  struct Output {
    const char* what;               // as the messages name it
    std::vector<std::string> args;  // the command, before the output's name
  };

  PayrollFile db{false};
  std::string dir;
  std::vector<Output> outputs;

  void SetUp() override {
    ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
    ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
    dir = ::testing::TempDir() + "duvak-output-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    outputs = {{"the report", {"report", db.path(), "--run", "1", "-o"}},
               {"the chart", {"schedule", db.path(), "--loan", "1003", "--svg"}}};
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static Ran to(const Output& output, const std::string& path) {
    std::vector<std::string> args = output.args;
    args.push_back(path);
    return duvak(args);
  }
  // The document as it goes to standard output.
  static std::string document(const Output& output) {
    const Ran ran = to(output, "-");
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(ran.out.starts_with("<")) << ran.out.substr(0, 80);
    return ran.out;
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      found.insert(entry.path().filename().string());
    return found;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat found {};
    EXPECT_EQ(lstat(path.c_str(), &found), 0) << path;
    return found.st_mode;
  }
};

TEST_F(OutputFileTest, ANewOrRegularFileGetsTheDocumentWholeAndLinksAreNotFollowed) {
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.what);
    const std::string text = document(output);
    const std::string victim = dir + "/victim", page = dir + "/page";
    std::ofstream(victim) << "keep";
    // A link planted at the name the command once wrote through first.
    std::filesystem::create_symlink(victim, page + ".part");
    Ran ran = to(output, page);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(slurp(page), text);
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_EQ(names(), (std::set<std::string>{"page", "page.part", "victim"}));

    // A file that is there is replaced and keeps its permissions.
    std::ofstream(page) << "old";
    ASSERT_EQ(chmod(page.c_str(), 0640), 0);
    ran = to(output, page);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(slurp(page), text);
    EXPECT_EQ(mode_of(page) & 07777, 0640U);

    // A link at the name itself is refused, and it stays a link to a file
    // that is unchanged.
    ran = to(output, page + ".part");
    EXPECT_EQ(ran.code, 10);
    EXPECT_EQ(ran.err, "duvak: cannot write " + std::string(output.what) + " to " + page +
                           ".part: it is a symbolic link; name the file it points to\n");
    EXPECT_TRUE(S_ISLNK(mode_of(page + ".part")));
    EXPECT_EQ(slurp(victim), "keep");

    // A folder, and a folder that is not there: refused, nothing left behind.
    ran = to(output, dir);
    EXPECT_EQ(ran.code, 10);
    EXPECT_EQ(ran.err, "duvak: cannot write " + std::string(output.what) + " to " + dir +
                           ": it is a folder\n");
    ran = to(output, dir + "/nowhere/page");
    EXPECT_EQ(ran.code, 10);
    EXPECT_EQ(ran.err, "duvak: cannot write " + std::string(output.what) + " to " + dir +
                           "/nowhere/page: cannot create a file in its folder (No such file or "
                           "directory)\n");
    EXPECT_EQ(names(), (std::set<std::string>{"page", "page.part", "victim"}));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
}

TEST_F(OutputFileTest, AFifoOrADeviceIsWrittenThroughAndStaysWhatItIs) {
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.what);
    const std::string text = document(output);

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<std::size_t>(n));
      close(fd);
    });
    const Ran ran = to(output, fifo);
    // Should the command not have opened the FIFO, the reader is let go.
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(read, text);
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));

    if (access("/dev/full", W_OK) == 0) {
      const Ran full = to(output, "/dev/full");
      EXPECT_EQ(full.code, 10);
      EXPECT_EQ(full.err, "duvak: cannot write " + std::string(output.what) +
                              " to /dev/full: No space left on device\n");
      EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
    }
    const Ran null = to(output, "/dev/null");
    EXPECT_EQ(null.code, 0) << null.err;
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
    EXPECT_EQ(names(), std::set<std::string>{"fifo"});
    std::filesystem::remove(fifo);
  }
}

// "-" is standard output, never a file of that name; "./-" is one.
TEST_F(OutputFileTest, ADashIsStandardOutput) {
  const std::string here = std::filesystem::current_path().string() + "/-";
  ASSERT_FALSE(std::filesystem::exists(here)) << here;
  const Ran page = duvak({"report", db.path(), "--run", "1", "-o", "-"});
  EXPECT_EQ(page.code, 0) << page.err;
  EXPECT_EQ(page.out, duvak({"report", db.path(), "--run", "1"}).out);
  EXPECT_FALSE(std::filesystem::exists(here));

  const Ran chart = duvak({"schedule", db.path(), "--loan", "1003", "--svg", "-"});
  EXPECT_EQ(chart.code, 0) << chart.err;
  const std::string file = dir + "/chart.svg";
  ASSERT_EQ(duvak({"schedule", db.path(), "--loan", "1003", "--svg", file}).code, 0);
  EXPECT_EQ(chart.out, slurp(file));
  EXPECT_FALSE(std::filesystem::exists(here));
  // The chart takes the schedule's place on standard output.
  const Ran both =
      duvak({"schedule", db.path(), "--loan", "1003", "--svg", "-", "--format", "csv"});
  EXPECT_EQ(both.code, 2);
  EXPECT_EQ(both.err,
            "duvak: --svg - writes the chart to standard output, where --format would write the "
            "schedule: give --svg a file, or leave --format out\n");
}

}  // namespace
}  // namespace duvak::testing
