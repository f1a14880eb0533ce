// Late-payment interest: the fixed rate, the dated rate of the payroll month
// with its points and conversion, the roundings, the trace lines, the stop
// message of a failed rates statement, and the entry.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

// Runs late_interest_step on an in-memory host and follows a rate to its ledger entry. The rate is
// the fixed one of the concept or, for the type "Moneda", the one dated in the payroll month, with
// points added and converted to monthly compounding. It is rounded to four places, divided by 1200
// and rounded to six, then applied to the balance the host returns. A rate or balance of 0 or less
// ends the step before an entry. Each case starts from position, sets its overrides and runs the
// step once.
const std::string kStatement = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'COP' ORDER BY MNDC.FECHA";

MndcRecord rate_row(std::int32_t year, std::int32_t month, std::int32_t day, double rate) {
  MndcRecord row{};
  set_text(row.ORIGEN, "COP");
  row.FECHA = day_number(year, month, day);
  row.Tasa = rate;
  return row;
}

MndcRecord undated_row(double rate) {
  MndcRecord row = rate_row(2024, 3, 1, rate);
  // A date of 0 is the empty date; the other fields stay those of a valid March row, so the
  // missing date is the sole difference.
  row.FECHA = 0;
  return row;
}

// A loan in the payroll period of March 2024 whose periodic charge went
// through its "C" branch (FacPrd 1), with a late-payment balance of
// 1,000,000 and tracing on.
void position(MemoryHost& host, WorkArea& wa, Call& call) {
  set_text(host.msp_record.N_PRESTAMO, "L1");
  set_text(host.cmp_record.Cpto_K, "K1");
  set_text(host.cmp_record.Cpto_iM, "IM");
  set_text(host.cmp_record.Clase_pre, "CL1");
  set_text(host.cmp_record.MONEDAINTM, "COP");
  set_text(host.globals.ANO, "2024");
  set_text(host.globals.MES, "03");
  // The key is made of the last three arguments of the balance query, O_SLDMSP(L1,K1,0,0,1).
  host.balances["0,0,1"] = 1'000'000;
  // With FacPrd at 0 the amount comes out as 0 whatever the rate and balance. The rate itself is
  // left at 0 here, so a case has to set Tasa_IM or serve a table row to get an entry.
  wa.FacPrd = 1;
  call.Traza = 1;
}

// One call's state on its own host, for the tables below.
struct LateCall : OneCall<> {
  LateCall() { position(host, wa, call); }
  void run() { late_interest_step(call); }
  // Trace lines beginning with the label.
  std::size_t lines_starting(const std::string& label) const {
    std::size_t n = 0;
    // rfind from position 0 can match nowhere but at the start, so this is a prefix test. Blanks
    // count: " Mora wiNT " and " Mora  wiNT " are two different lines.
    for (const std::string& line : host.trace_lines()) n += line.rfind(label, 0) == 0 ? 1 : 0;
    return n;
  }
};

// A rate type "Moneda" with the rows served to its statement.
std::unique_ptr<LateCall> from_table(const std::vector<MndcRecord>& rows) {
  // The object lives on the heap and is handed over by pointer, so its address stays put while its
  // members refer to one another.
  auto t = std::make_unique<LateCall>();
  set_text(t->host.cmp_record.TIPINT_IM, "Moneda");
  // The rows are tied to the exact statement for the origin COP; a case with another MONEDAINTM
  // would not receive them.
  t->host.mndc_rows[kStatement] = rows;
  return t;
}

class LateInterestTest : public CallTest {
 protected:
  void SetUp() override { position(host, wa, call); }
};

TEST_F(LateInterestTest, FixedRateWorkedExample) {
  // 24 / 1200 = 0.02 on 500,000 is 10,000. Line 4 shows the factor that the
  // periodic charge left.
  host.cmp_record.Tasa_IM = 24;
  // A type other than "Moneda" takes the fixed rate, so the two lines about the table rate are
  // missing from the trace.
  set_text(host.cmp_record.TIPINT_IM, "Fija");
  host.balances["0,0,1"] = 500'000;
  wa.wFact = 0.001667;
  late_interest_step(call);
  EXPECT_EQ(call.wInt, 24);
  EXPECT_EQ(wa.wFact, 0.02);
  EXPECT_EQ(wa.Vlr, 10'000);
  EXPECT_EQ(wa.VlrMora, 10'000);
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"IM", 10'000}}));
  EXPECT_EQ(host.trace_lines(),
            (std::vector<std::string>{
                " Mora wiNT 24 CMP:TIPINT_IM Fija Cmp:Clase_pre CL1",
                " Mora  wiNT 24 wFact$ 0.001667 Cmp:Clase_pre CL1 CMP:Cpto_iM IM",
                " MOra SldTtl$ 500000 wiNT 24 wFact$ 0.02 Vlr$ 10000 CMP:Cpto_iM IM",
            }));
  // No FNSQLFMT call: the origin is quoted only for the rates statement, which a fixed rate does
  // not need.
  EXPECT_EQ(host.kerv_calls, std::vector<std::string>{"O_SLDMSP(L1,K1,0,0,1)"});
  EXPECT_TRUE(host.statements.empty());
}

TEST_F(LateInterestTest, WithoutTheChargeFactorNothingIsEntered) {
  // The periodic charge did not reach its "C" branch: rate, balance and
  // lines as usual, but the amount is 0.
  host.cmp_record.Tasa_IM = 24;
  host.balances["0,0,1"] = 500'000;
  wa.FacPrd = 0;
  late_interest_step(call);
  EXPECT_EQ(wa.Vlr, 0);
  EXPECT_TRUE(host.entries.empty());
  EXPECT_EQ(host.trace_lines().size(), 3u);
  EXPECT_EQ(host.trace_lines().back(),
            " MOra SldTtl$ 500000 wiNT 24 wFact$ 0.02 Vlr$ 0 CMP:Cpto_iM IM");
}

TEST_F(LateInterestTest, MonedaWorkedExample) {
  // A rate of 10 payable quarterly in advance is 10.169976... compounded
  // monthly: 10.17 at four places, a monthly factor of 0.008475, and 8,475
  // on 1,000,000. CMP texts are written as stored, trailing blanks included.
  host.cmp_record.Tasa_IM = 3;
  set_text(host.cmp_record.TIPINT_IM, "Moneda");
  set_text(host.cmp_record.Clase_pre, "CL1 ");
  host.mndc_rows[kStatement] = {rate_row(2024, 3, 1, 10)};
  late_interest_step(call);

  ASSERT_EQ(host.statements.size(), 1u);
  EXPECT_EQ(host.statements[0].first, SqlTable::kMndc);
  EXPECT_EQ(host.statements[0].second, kStatement);
  EXPECT_EQ(sql.view(), kStatement);
  EXPECT_EQ(wa.PeriodoNomina, 202403);
  EXPECT_EQ(wa.PeriodoTasa, 202403);
  EXPECT_EQ(call.LOC_TASA, 10);
  // 10 / 400 is 0.025 a quarter, which leaves 0.975. EXPO4 is 0.975^-4, the growth over a year,
  // and EXPO12 its twelfth root; (1.00847498 - 1) × 1200 gives 10.169976.
  EXPECT_EQ(wa.DivTasa, 0.025);
  EXPECT_EQ(wa.DivTota, 0.975);
  EXPECT_DOUBLE_EQ(wa.EXPO4, 1.1065767400162794);
  EXPECT_DOUBLE_EQ(wa.Exp, 1.0 / 12);
  EXPECT_DOUBLE_EQ(wa.EXPO12, 1.0084749803491115);
  EXPECT_EQ(call.wInt, 10.17);
  EXPECT_EQ(wa.wFact, 0.008475);
  EXPECT_DOUBLE_EQ(wa.VlrMora, 8475);
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].concept_code, "IM");
  EXPECT_DOUBLE_EQ(host.entries[0].amount, 8475);
  // The order is part of the check: the origin is quoted for the statement first, and the balance
  // is asked for once a rate is known.
  EXPECT_EQ(host.kerv_calls, (std::vector<std::string>{"FNSQLFMT(COP)", "O_SLDMSP(L1,K1,0,0,1)"}));

  // The digits of the powers are those of a correctly rounded pow.
  EXPECT_EQ(host.trace_lines(),
            (std::vector<std::string>{
                " Mora wiNT 3 CMP:TIPINT_IM Moneda Cmp:Clase_pre CL1",
                " Mora LOC:TASA 10 CMP:MONEDAINTM COP Cmp:Clase_pre CL1",
                " LOC:TASA 10 EXPO4$ 1.1065767400162794 DivTasa$ 0.025 DivTota$ 0.975"
                " EXPO12$ 1.0084749803491115 Exp$ 0.08333333333333333 wiNT 10.169976418933846",
                " Mora  wiNT 10.169976418933846 wFact$ 0 Cmp:Clase_pre CL1  CMP:Cpto_iM IM",
                " MOra SldTtl$ 1000000 wiNT 10.17 wFact$ 0.008475 Vlr$ 8475 CMP:Cpto_iM IM",
            }));
}

TEST_F(LateInterestTest, TracingOffStillEnters) {
  call.Traza = 0;
  set_text(host.cmp_record.TIPINT_IM, "Moneda");
  host.mndc_rows[kStatement] = {rate_row(2024, 3, 1, 10)};
  late_interest_step(call);
  EXPECT_TRUE(host.rru_rows.empty());
  EXPECT_EQ(host.entries.size(), 1u);
}

TEST(LateInterestModeP, DoesNothing) {
  for (const char* mode : {"P", "p"}) {
    SCOPED_TRACE(std::string("Modo ") + mode);
    LateCall t;
    t.call.Modo = mode;
    t.host.cmp_record.Tasa_IM = 24;
    set_text(t.host.cmp_record.TIPINT_IM, "Moneda");
    t.host.any_mndc_rows = {rate_row(2024, 3, 1, 10)};
    // A leftover amount has to be cleared even in the mode "P", where the step does nothing else.
    // Rates and rows are provided and tracing is on, so the empty logs below are not due to
    // missing input.
    t.wa.VlrMora = 99;
    t.run();
    EXPECT_EQ(t.wa.VlrMora, 0);
    EXPECT_EQ(t.call.wInt, 0);
    EXPECT_TRUE(t.host.kerv_calls.empty());
    EXPECT_TRUE(t.host.statements.empty());
    EXPECT_TRUE(t.host.rru_rows.empty());
    EXPECT_TRUE(t.host.entries.empty());
  }
}

// The type is compared without regard to case or trailing blanks, but as a whole: a leading blank
// or an extra letter selects the fixed rate.
TEST(LateInterestRateType, OnlyMonedaReadsTheRatesTable) {
  const struct {
    const char* type;
    bool table;
  } cases[] = {
      {"Moneda", true},   {"MONEDA", true}, {"moneda  ", true}, {" Moneda", false},
      {"Monedas", false}, {"Fija", false},  {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("CMP:TIPINT_IM \"") + c.type + "\"");
    LateCall t;
    set_text(t.host.cmp_record.TIPINT_IM, c.type);
    t.host.cmp_record.Tasa_IM = 24;
    // Points apply only to a rate from the table.
    set_text(t.host.cmp_record.Suma_Ptos, "S");
    t.host.cmp_record.Puntos_IM = 5;
    t.host.any_mndc_rows = {rate_row(2024, 3, 1, 10)};
    t.run();
    EXPECT_EQ(t.host.statements.size(), c.table ? 1u : 0u);
    // The table's 10 plus 5 points is 15; the fixed 24 takes no points although Suma_Ptos is "S".
    EXPECT_EQ(t.call.LOC_TASA, c.table ? 15 : 24);
    EXPECT_EQ(t.lines_starting(" Mora LOC:TASA "), c.table ? 1u : 0u);
    EXPECT_EQ(t.lines_starting(" LOC:TASA "), c.table ? 1u : 0u);
    if (!c.table) {
      EXPECT_EQ(t.call.wInt, 24);
    }
    EXPECT_EQ(t.host.entries.size(), 1u);
  }
}

TEST(LateInterestFixedRate, ZeroOrLessWritesLinesOneAndFourOnly) {
  for (double rate : {0.0, -3.0}) {
    SCOPED_TRACE("CMP:Tasa_IM " + std::to_string(rate));
    LateCall t;
    t.host.cmp_record.Tasa_IM = rate;
    t.run();
    EXPECT_EQ(t.host.trace_lines().size(), 2u);
    EXPECT_EQ(t.lines_starting(" Mora wiNT "), 1u);
    EXPECT_EQ(t.lines_starting(" Mora  wiNT "), 1u);
    EXPECT_TRUE(t.host.kerv_calls.empty()) << "no balance query";
    EXPECT_TRUE(t.host.entries.empty());
  }
}

TEST(LateInterestFixedRate, RoundedToFourThenSixPlaces) {
  // The second rounding works on the result of the first: 18.00004 becomes 18, and 18 / 1200 is
  // 0.015. A positive rate can thus vanish, in which case there is no entry.
  const struct {
    double rate;  // CMP:Tasa_IM
    double wInt, wFact;
  } cases[] = {
      {24, 24, 0.02},
      {10.16995, 10.17, 0.008475},  // the half goes up
      {18.00004, 18, 0.015},
      {1, 1, 0.000833},
      {0.00004, 0, 0},  // positive, but 0 at four places
      // 10.167 / 1200 is 0.0084725 exactly: the half goes up, whatever the
      // double nearest the quotient.
      {10.167, 10.167, 0.008473},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("CMP:Tasa_IM " + std::to_string(c.rate));
    LateCall t;
    t.host.cmp_record.Tasa_IM = c.rate;
    t.run();
    EXPECT_EQ(t.call.wInt, c.wInt);
    EXPECT_EQ(t.wa.wFact, c.wFact);
    EXPECT_DOUBLE_EQ(t.wa.VlrMora, 1'000'000 * c.wFact);
    // A factor of 0 gives an amount of 0, and an amount of 0 is not entered.
    EXPECT_EQ(t.host.entries.size(), c.wFact > 0 ? 1u : 0u);
  }
}

TEST(LateInterestBalance, ZeroOrLessEndsTheStep) {
  for (double balance : {0.0, -10.0}) {
    SCOPED_TRACE("balance " + std::to_string(balance));
    LateCall t;
    t.host.cmp_record.Tasa_IM = 24;
    t.host.balances["0,0,1"] = balance;
    t.run();
    EXPECT_EQ(t.wa.SldTtl, balance);
    // The factor is already set when the balance is tested, so it holds the new value although no
    // amount follows. The negative balance stays in SldTtl as it came.
    EXPECT_EQ(t.wa.wFact, 0.02);
    EXPECT_EQ(t.wa.Vlr, 0);
    EXPECT_EQ(t.lines_starting(" MOra SldTtl$ "), 0u);
    EXPECT_TRUE(t.host.entries.empty());
  }
}

TEST(LateInterestTable, RateOfThePayrollMonth) {
  // The scan passes over rows before the payroll month and stops at the first that is not earlier,
  // using its rate if the months are equal. With February, April and May against 202403 it stops
  // at April: PeriodoTasa is 202404 and the rate 0. A rate of 0 in the month also ends the search,
  // so the 10 of the next day is not used.
  const struct {
    const char* what;
    const char* year;
    const char* month;
    std::vector<MndcRecord> rows;  // in the statement's order: by date
    double LOC_TASA;
    double PeriodoTasa;  // of the last row looked at
  } cases[] = {
      {"no rows", "2024", "03", {}, 0, 0},
      {"one row in the month", "2024", "03", {rate_row(2024, 3, 31, 10)}, 10, 202403},
      {"month written 3", "2024", "3", {rate_row(2024, 3, 1, 10)}, 10, 202403},
      {"year and month with blanks", " 2024 ", " 3 ", {rate_row(2024, 3, 1, 10)}, 10, 202403},
      {"earlier months passed over",
       "2024",
       "03",
       {rate_row(2023, 3, 1, 7), rate_row(2024, 1, 15, 8), rate_row(2024, 2, 29, 9),
        rate_row(2024, 3, 1, 10)},
       10,
       202403},
      {"first row of the month wins",
       "2024",
       "03",
       {rate_row(2024, 3, 5, 10), rate_row(2024, 3, 20, 11), rate_row(2024, 3, 31, 12)},
       10,
       202403},
      {"a later month first gives no rate",
       "2024",
       "03",
       {rate_row(2024, 2, 1, 9), rate_row(2024, 4, 1, 12), rate_row(2024, 5, 1, 13)},
       0,
       202404},
      {"only later months", "2024", "03", {rate_row(2025, 1, 1, 12)}, 0, 202501},
      {"only earlier months", "2024", "03", {rate_row(2024, 2, 1, 9)}, 0, 202402},
      {"December", "2023", "12", {rate_row(2023, 12, 1, 10), rate_row(2024, 1, 1, 12)}, 10, 202312},
      {"a row without a date is passed over",
       "2024",
       "03",
       {undated_row(5), rate_row(2024, 3, 1, 10)},
       10,
       202403},
      {"a rate of 0 in the month",
       "2024",
       "03",
       {rate_row(2024, 3, 1, 0), rate_row(2024, 3, 2, 10)},
       0,
       202403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = from_table(c.rows);
    // Set after from_table, whose LateCall has already written 2024 and 03.
    set_text(t->host.globals.ANO, c.year);
    set_text(t->host.globals.MES, c.month);
    t->run();
    // std::stod skips leading blanks and stops at trailing ones, so " 2024 " and " 3 " give 2024 ×
    // 100 + 3 = 202403.
    const double period = std::stod(c.year) * 100 + std::stod(c.month);
    EXPECT_EQ(t->wa.PeriodoNomina, period);
    EXPECT_EQ(t->wa.PeriodoTasa, c.PeriodoTasa);
    EXPECT_EQ(t->call.LOC_TASA, c.LOC_TASA);
    // This line is written even when no row matched, then showing a rate of 0; the conversion line
    // needs a positive rate.
    EXPECT_EQ(t->lines_starting(" Mora LOC:TASA "), 1u);
    EXPECT_EQ(t->lines_starting(" LOC:TASA "), c.LOC_TASA > 0 ? 1u : 0u);
    EXPECT_EQ(t->host.entries.size(), c.LOC_TASA > 0 ? 1u : 0u);
    if (c.LOC_TASA <= 0) {
      EXPECT_EQ(t->call.wInt, 0);
      EXPECT_TRUE(t->host.entries.empty());
      EXPECT_EQ(t->host.kerv_calls, std::vector<std::string>{"FNSQLFMT(COP)"})
          << "no balance query without a rate";
    }
  }
}

// The payroll period's yyyymm is the year through "n04" and the month
// through "n02", read back as one number: what does not fit a picture, or
// leaves a sign inside the number, reads as 0.
TEST(LateInterestTable, PayrollPeriodThroughThePictures) {
  // Fractions are rounded before the parts are joined: 2024.5 gives 2025 and 2.5 gives 03. A text
  // that is no number counts as 0, so "abc" with "03" reads as 3, while a year of 10000 turns the
  // whole period into 0. A sign in front survives: -5 with 03 is -503.
  const struct {
    const char* year;
    const char* month;
    double PeriodoNomina;
  } cases[] = {
      {"2024", "03", 202403},
      {"0", "0", 0},
      {"9999", "99", 999999},
      {"2024.5", "03", 202503},
      {"2024", "2.5", 202403},
      {"2024.4", "03.49", 202403},
      {"10000", "03", 0},
      {"2024", "100", 0},
      {"-5", "03", -503},
      {"2024", "-1", 0},
      {"", "", 0},
      {"abc", "03", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ANO '") + c.year + "' MES '" + c.month + "'");
    auto t = from_table({rate_row(2024, 3, 1, 10)});
    set_text(t->host.globals.ANO, c.year);
    set_text(t->host.globals.MES, c.month);
    t->run();
    EXPECT_EQ(t->wa.PeriodoNomina, c.PeriodoNomina);
  }
}

// Quotes inside the origin are doubled, which keeps the whole text within one SQL literal. No rows
// are served, as the statement's text is all that is checked.
TEST(LateInterestTable, OriginIsWrittenAsOneLiteral) {
  LateCall t;
  set_text(t.host.cmp_record.TIPINT_IM, "Moneda");
  set_text(t.host.cmp_record.MONEDAINTM, "X' OR '1'='1");
  t.run();
  ASSERT_EQ(t.host.statements.size(), 1u);
  EXPECT_EQ(t.host.statements[0].second,
            "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'X'' OR ''1''=''1' ORDER BY MNDC.FECHA");
}

TEST(LateInterestTable, PointsAndTheRangeOfTheConversion) {
  // Points need a table rate above 0 and "S" in Suma_Ptos, in either case. The limits are tested
  // after the points: 390 + 20 is out of range, while 410 - 20 = 390 leaves 0.025 of the capital
  // and converts to 2903.94.
  const struct {
    double table_rate;
    const char* suma;  // CMP:Suma_Ptos
    double points;     // CMP:Puntos_IM
    double LOC_TASA;   // after the points
    double wInt;       // 0: no conversion
  } cases[] = {
      {10, "S", 2, 12, 12.245743739775783},
      {10, "s ", 2, 12, 12.245743739775783},
      {10, "N", 2, 10, 10.169976418933846},
      {10, "", 2, 10, 10.169976418933846},
      {10, "S", -10, 0, 0},   // points bring the rate to 0
      {10, "S", -12, -2, 0},  // and below
      {0, "S", 5, 0, 0},      // no rate in the month: no points either
      {-1, "S", 5, -1, 0},
      // At 400 percent or more payable in advance nothing is left of a
      // quarter's capital: no conversion and no entry.
      {400, "N", 0, 400, 0},
      {390, "S", 20, 410, 0},
      {410, "S", -20, 390, 2903.9422720240714},
      {399.99, "N", 0, 399.99, 39839.4227202726},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.table_rate) + ", CMP:Suma_Ptos \"" + c.suma +
                 "\", points " + std::to_string(c.points));
    auto t = from_table({rate_row(2024, 3, 1, c.table_rate)});
    set_text(t->host.cmp_record.Suma_Ptos, c.suma);
    t->host.cmp_record.Puntos_IM = c.points;
    t->run();
    const bool converted = c.wInt > 0;
    EXPECT_EQ(t->call.LOC_TASA, c.LOC_TASA);
    if (converted) {
      // The table holds the unrounded conversion, whereas the step leaves wInt at four places, so
      // the expected value goes through the same rounding.
      EXPECT_EQ(t->call.wInt, round_to(c.wInt, Multiple::kTenThousandth));
      EXPECT_EQ(t->lines_starting(" LOC:TASA "), 1u);
      EXPECT_EQ(t->host.entries.size(), 1u);
    } else {
      EXPECT_EQ(t->call.wInt, 0);
      // The work area starts at zero; these still being 0 shows that the conversion was not begun.
      EXPECT_EQ(t->wa.DivTasa, 0);
      EXPECT_EQ(t->wa.EXPO12, 0);
      EXPECT_EQ(t->lines_starting(" LOC:TASA "), 0u);
      EXPECT_TRUE(t->host.entries.empty());
    }
  }
}

TEST(LateInterestStop, FailedStatementRaisesTheStopMessage) {
  const struct {
    StopChoice choice;
    bool ended;
    std::vector<std::string> labels;  // the trace lines, by their first words
  } cases[] = {
      {StopChoice::kGoOn, false, {" Mora wiNT ", " Mora LOC:TASA 0 ", " Mora  wiNT 0 "}},
      {StopChoice::kEndProgram, true, {" Mora wiNT "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ended ? "end the program" : "go on");
    auto t = from_table({rate_row(2024, 3, 1, 10)});
    // The failure is registered for the same statement as the row, yet the rate stays 0: a failed
    // statement yields no rows.
    t->host.failing_statements[kStatement] = {"Tabla no encontrada", "no such table: MNDC"};
    t->host.stop_choice = c.choice;
    t->run();
    EXPECT_EQ(t->host.stops,
              std::vector<std::string>{"Tabla no encontrada MNDC no such table: MNDC"});
    EXPECT_EQ(t->call.program_ended, c.ended);
    const std::vector<std::string> lines = t->host.trace_lines();
    // Asserted before the loop, which indexes labels by the position of the line.
    ASSERT_EQ(lines.size(), c.labels.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(c.labels[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(t->call.wInt, 0);
    // The origin was quoted to build the statement; neither choice goes as far as asking for the
    // balance.
    EXPECT_EQ(t->host.kerv_calls, std::vector<std::string>{"FNSQLFMT(COP)"});
    EXPECT_TRUE(t->host.entries.empty());
  }
}

TEST(LateInterestStop, ErrorTextOfBlanksIsNoFailure) {
  // Like the ledger scan, an error text that is empty once its trailing
  // blanks are gone means the statement was accepted.
  auto t = from_table({rate_row(2024, 3, 1, 10)});
  t->host.failing_statements[kStatement] = {"   ", "ignored"};
  // If a stop were raised here, this choice would set program_ended, so both checks below would
  // catch it.
  t->host.stop_choice = StopChoice::kEndProgram;
  t->run();
  EXPECT_TRUE(t->host.stops.empty());
  EXPECT_FALSE(t->call.program_ended);
  EXPECT_EQ(t->lines_starting(" Mora LOC:TASA 0 "), 1u);
}

TEST(LateInterestStop, AcceptedStatementRaisesNone) {
  auto t = from_table({rate_row(2024, 3, 1, 10)});
  // The choice is set although no stop is due: the entry shows that it has no effect unless a
  // statement fails.
  t->host.stop_choice = StopChoice::kEndProgram;
  t->run();
  EXPECT_TRUE(t->host.stops.empty());
  EXPECT_FALSE(t->call.program_ended);
  EXPECT_EQ(t->host.entries.size(), 1u);
}

}  // namespace
}  // namespace duvak::testing
