// The interest step, the interest computation and the interest period
// verification, driven step by step on the in-memory host.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "support/day_number.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

DayNumber date(std::int32_t year, std::int32_t month, std::int32_t day) {
  return day_number(year, month, day);
}

// A loan of 10 January 2023 at 24 % a year, interest every 30 days, in the
// payroll period 1 to 31 March 2023 of a 31-day payroll type.
class InterestTest : public CallTest {
 protected:
  void SetUp() override {
    MspRecord& msp = host.msp_record;
    set_text(msp.N_PRESTAMO, "L1");
    set_text(msp.EMPLEADO, "E1");
    msp.Fecha = date(2023, 1, 10);
    msp.F_Ult_Int = date(2023, 1, 10);
    msp.Per_I = 30;
    msp.I = 24;
    set_text(msp.Pag_Interes, "A");
    set_text(host.cmp_record.Cpto_K, "K1");
    set_text(host.cmp_record.Cpto_I, "I1");
    host.cpr_record.F_ini = date(2023, 3, 1);
    host.cpr_record.F_Fin = date(2023, 3, 31);
    host.tnm_record.Dias = 31;
    call.GenNomina = "N";
    call.Modo = " ";
  }

  // A new host and call state, for the next case of a table.
  void fresh() {
    host = MemoryHost();
    wa = WorkArea{};
    call.Traza = 0;
    call.VerificaPerI = "";
    SetUp();
  }

  void trace_on() { call.Traza = 1; }
  void verification_off() { host.concept_variables[{"I1", "Msp:VerificaPerI"}] = "N"; }
};

// --- Interest period verification ------------------------------------------

TEST_F(InterestTest, VerificationSwitchedOffChangesNothingButItsSwitch) {
  const struct {
    const char* variable;  // "Msp:VerificaPerI" of the interest concept
    const char* gen_nomina;
    bool off;
    const char* kept;  // VerificaPerI afterwards
  } cases[] = {
      {"N", "N", true, "N"},         {"n", "N", true, "n"},
      {"N  ", "N", true, "N  "},     {"NO", "N", false, "NO"},  // compared as a whole
      {" N", "N", false, " N"},                                 // a leading blank counts
      {"NNNNN", "N", false, "NNNN"},                            // four characters kept
      {"", "N", false, ""},          {"S", "N", false, "S"},
      {"S", "C", true, "S"},  // a "C" payroll generation switches it off too
      {"", "c ", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("variable '") + c.variable + "' GenNomina '" + c.gen_nomina + "'");
    fresh();
    MemoryHost& h = host;
    trace_on();
    h.concept_variables[{"I1", "Msp:VerificaPerI"}] = c.variable;
    h.msp_record.F_Ult_Int = 0;
    h.msp_record.Per_I = 0;
    call.GenNomina = c.gen_nomina;
    wa.IntNoGenerado = 1;
    wa.DiaInt = 77;

    interest_period_verification(call);

    EXPECT_EQ(h.kerv_calls, std::vector<std::string>{"VARCPTGEN(I1,No,No,Msp:VerificaPerI,0)"});
    EXPECT_EQ(call.VerificaPerI.view(), c.kept);
    EXPECT_EQ(wa.IntNoGenerado, 0);
    if (c.off) {
      EXPECT_TRUE(h.rru_rows.empty());
      EXPECT_EQ(h.msp_record.F_Ult_Int, 0);
      EXPECT_EQ(h.msp_record.Per_I, 0);
      EXPECT_EQ(wa.DiaInt, 77);
    } else {
      EXPECT_EQ(h.rru_rows.size(), 4u);
      EXPECT_NE(h.msp_record.F_Ult_Int, 0);
      EXPECT_NE(wa.DiaInt, 77);
    }
  }
}

// The 10 January loan in March 2023: Ctrin is 9 February, so the interest is
// generated. With nothing paid interest runs from 1 March, both ends counted;
// once something is paid it runs from 10 January, the first day not counted.
TEST_F(InterestTest, TenJanuaryLoanWithAndWithoutPayments) {
  const struct {
    double paid;
    DayNumber last_interest;
    double days;
  } cases[] = {
      {0, date(2023, 3, 1), 31},
      {-5, date(2023, 3, 1), 31},
      {250, date(2023, 1, 10), 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("MSP:ACUM_PAG " + std::to_string(c.paid));
    host.msp_record.F_Ult_Int = date(2023, 1, 10);
    host.msp_record.ACUM_PAG = c.paid;
    interest_period_verification(call);
    EXPECT_EQ(wa.IntNoGenerado, 0);
    EXPECT_EQ(wa.DiaPrd, 31);
    EXPECT_EQ(wa.Ctrin, date(2023, 2, 9));
    EXPECT_EQ(wa.Ctrfn, date(2023, 3, 31));
    EXPECT_EQ(wa.FchFnlInt, date(2023, 3, 31));
    EXPECT_EQ(host.msp_record.F_Ult_Int, c.last_interest);
    EXPECT_EQ(wa.DiaInt, c.days);
    EXPECT_TRUE(host.rru_rows.empty());
  }
  EXPECT_TRUE(host.rewrites.empty());
}

// The payroll type's days cut the period's days, and with them the last
// interest day; a fractional number of days is truncated.
TEST_F(InterestTest, PayrollTypeDaysCutThePeriod) {
  const struct {
    DayNumber start, end;
    double type_days;
    std::int32_t period_days;
    DayNumber last_day;
  } cases[] = {
      {date(2023, 3, 1), date(2023, 3, 31), 30, 30, date(2023, 3, 30)},
      {date(2023, 3, 1), date(2023, 3, 31), 30.9, 30, date(2023, 3, 30)},
      {date(2023, 3, 1), date(2023, 3, 31), 31, 31, date(2023, 3, 31)},
      {date(2023, 3, 1), date(2023, 3, 31), 45, 31, date(2023, 3, 31)},
      {date(2023, 3, 1), date(2023, 3, 15), 15, 15, date(2023, 3, 15)},
      {date(2023, 3, 16), date(2023, 3, 31), 15, 15, date(2023, 3, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(date_text(c.start) + " to " + date_text(c.end) + ", TNM:Dias " +
                 std::to_string(c.type_days));
    host.cpr_record.F_ini = c.start;
    host.cpr_record.F_Fin = c.end;
    host.tnm_record.Dias = c.type_days;
    host.msp_record.F_Ult_Int = date(2023, 1, 10);
    host.msp_record.ACUM_PAG = 0;
    interest_period_verification(call);
    EXPECT_EQ(wa.DiaPrd, c.period_days);
    EXPECT_EQ(wa.FchFnlInt, c.last_day);
    EXPECT_EQ(wa.DiaInt, c.last_day - c.start + 1);
  }
}

// A period that ends on 28 or 29 February counts February as 30 days for the
// control only; the last interest day stays the period's end.
TEST_F(InterestTest, FebruaryEndsExtendOnlyTheControl) {
  const struct {
    DayNumber end;
    std::int32_t extra;
  } cases[] = {
      {date(2023, 2, 28), 2}, {date(2024, 2, 29), 1}, {date(2024, 2, 28), 2},
      {date(2023, 2, 27), 0}, {date(2023, 4, 30), 0}, {date(2023, 1, 31), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("CPR:F_Fin " + date_text(c.end));
    host.cpr_record.F_ini = c.end - 20;
    host.cpr_record.F_Fin = c.end;
    host.tnm_record.Dias = 30;
    host.msp_record.F_Ult_Int = c.end - 40;
    host.msp_record.ACUM_PAG = 100;
    wa.DiasExc = 9;
    interest_period_verification(call);
    EXPECT_EQ(wa.DiasExc, c.extra);
    EXPECT_EQ(wa.Ctrfn, c.end + c.extra);
    EXPECT_EQ(wa.FchFnlInt, c.end);
    EXPECT_EQ(wa.DiaInt, 40);
  }
}

// Ctrin on the control date still generates interest; one day later it does
// not, and the line that says so is written with tracing off.
TEST_F(InterestTest, InterestPeriodNotEndedByTheControlDate) {
  host.msp_record.ACUM_PAG = 100;
  host.cpr_record.F_Fin = date(2023, 2, 28);
  host.cpr_record.F_ini = date(2023, 2, 1);
  host.msp_record.F_Ult_Int = date(2023, 2, 1);  // + 30 days: 3 March, Ctrfn is 2 March
  host.msp_record.Per_I = 29;
  wa.DiaInt = 29;
  interest_period_verification(call);
  EXPECT_EQ(wa.IntNoGenerado, 0);
  EXPECT_EQ(wa.Ctrin, wa.Ctrfn);
  EXPECT_TRUE(host.rru_rows.empty());

  host.msp_record.Per_I = 30;
  wa.DiaInt = 30;
  interest_period_verification(call);
  EXPECT_EQ(wa.IntNoGenerado, 1);
  EXPECT_EQ(wa.Ctrin, wa.Ctrfn + 1);
  EXPECT_EQ(wa.DiaInt, 30);
  EXPECT_EQ(host.msp_record.F_Ult_Int, date(2023, 2, 1));
  EXPECT_EQ(
      host.trace_lines(),
      std::vector<std::string>{"  Intereses No Generados  Prestamo L1 empleado E1 Ctrin$ 03.03.2023"
                               " Mayor que Ctrfn$ 02.03.2023 MSP:F_Ult_Int 01.02.2023  MSP:Per_I 30"
                               "  CPR:F_Fin 28.02.2023  DiasExc# 2"});
}

// An empty last interest date takes the loan date and an interest period of
// 0 takes the period's days, before the control; both stay in the buffer
// even when the interest is then not generated, and nothing is rewritten.
TEST_F(InterestTest, EmptyLoanFieldsAreFilledInTheBuffer) {
  const struct {
    DayNumber loan_date;
    std::int32_t type_days;
    bool generated;
  } cases[] = {
      {date(2023, 2, 20), 31, true},   // 20 February + 31 = 23 March
      {date(2023, 3, 15), 31, false},  // 15 March + 31 = 15 April
      {date(2023, 3, 15), 10, true},   // 15 March + 10 = 25 March
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("MSP:Fecha " + date_text(c.loan_date) + ", TNM:Dias " +
                 std::to_string(c.type_days));
    host.msp_record.Fecha = c.loan_date;
    host.msp_record.F_Ult_Int = 0;
    host.msp_record.Per_I = 0;
    host.msp_record.ACUM_PAG = 1;
    host.tnm_record.Dias = c.type_days;
    host.rru_rows.clear();
    interest_period_verification(call);
    EXPECT_EQ(host.msp_record.F_Ult_Int, c.loan_date);
    EXPECT_EQ(host.msp_record.Per_I, c.type_days);
    EXPECT_EQ(wa.Ctrin, c.loan_date + c.type_days);
    EXPECT_EQ(wa.IntNoGenerado, c.generated ? 0 : 1);
    EXPECT_EQ(host.rru_rows.size(), c.generated ? 0u : 1u);
  }
  EXPECT_TRUE(host.rewrites.empty());
}

TEST_F(InterestTest, VerificationLinesWhenGenerated) {
  trace_on();
  set_text(host.msp_record.N_PRESTAMO, "L1  ");
  set_text(host.msp_record.EMPLEADO, "E1 ");
  wa.SaldoBruto = 1000.5;
  interest_period_verification(call);
  EXPECT_EQ(host.trace_lines(),
            (std::vector<std::string>{
                "verificaper Prestamo L1 empleado E1 Saldo 1000.5 MSP:F_Ult_Int 10.01.2023"
                " DiaPrd# 31 MSP:Per_I 30 +  DiasExc# 0  CPR:F_Fin 31.03.2023",
                " Antes de Comparar Prestamo L1 empleado E1 Ctrin$ 09.02.2023 Ctrfn$ 31.03.2023",
                " -- DiaInt$ 31 MSP:F_Ult_Int 01.03.2023 DiaPrd#  31 FchFnlInt$  31.03.2023"
                " CPR:F_ini 01.03.2023 CPR:F_Fin 31.03.2023",
                "",
            }));
  EXPECT_EQ(host.rru_rows.back(), std::string(1500, ' '));
}

TEST_F(InterestTest, VerificationLinesWhenNotGenerated) {
  trace_on();
  host.msp_record.F_Ult_Int = 0;
  host.msp_record.Fecha = date(2023, 3, 15);
  host.msp_record.Per_I = 0;
  interest_period_verification(call);
  EXPECT_EQ(host.trace_lines(),
            (std::vector<std::string>{
                "verificaper Prestamo L1 empleado E1 Saldo 0 MSP:F_Ult_Int 15.03.2023"
                " DiaPrd# 31 MSP:Per_I 31 +  DiasExc# 0  CPR:F_Fin 31.03.2023",
                " Antes de Comparar Prestamo L1 empleado E1 Ctrin$ 15.04.2023 Ctrfn$ 31.03.2023",
                "  Intereses No Generados  Prestamo L1 empleado E1 Ctrin$ 15.04.2023"
                " Mayor que Ctrfn$ 31.03.2023 MSP:F_Ult_Int 15.03.2023  MSP:Per_I 31"
                "  CPR:F_Fin 31.03.2023  DiasExc# 0",
            }));
}

// --- Interest step ---------------------------------------------------------

// Without an interest concept, or on a loan that pays no interest as stored,
// the step ends before anything is asked or written.
TEST_F(InterestTest, EarlyEnds) {
  const struct {
    const char* concept_code;
    const char* pays;
    bool computed;
    double interest;  // 900 at 2 %; on "V" the installment of 918 takes it all back
  } cases[] = {
      {"", "A", false, 0},   {"  ", "A", false, 0},   {"I1", "a", false, 0}, {"I1", "v", false, 0},
      {"I1", "", false, 0},  {"I1", " ", false, 0},   {"I1", "X", false, 0}, {"I1", " A", false, 0},
      {"I1", "A", true, 18}, {"I1", "A  ", true, 18}, {"I1", "V", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("CMP:Cpto_I '") + c.concept_code + "' MSP:Pag_Interes '" + c.pays +
                 "'");
    fresh();
    trace_on();
    verification_off();
    set_text(host.cmp_record.Cpto_I, c.concept_code);
    set_text(host.msp_record.Pag_Interes, c.pays);
    host.balance = 900;
    wa.VlrInt = 55;
    wa.CuotaK = 2000;
    interest_step(call);
    if (c.computed) {
      EXPECT_EQ(wa.VlrInt, c.interest);
      EXPECT_EQ(wa.CuotaK, 918);
      EXPECT_EQ(host.entries.size(), c.interest > 0 ? 1u : 0u);
      EXPECT_EQ(host.rru_rows.size(), 1u);
    } else {
      EXPECT_EQ(wa.VlrInt, 0);
      EXPECT_EQ(wa.CuotaK, 2000);
      EXPECT_TRUE(host.kerv_calls.empty());
      EXPECT_TRUE(host.rru_rows.empty());
      EXPECT_TRUE(host.entries.empty());
    }
  }
}

// The balance is always asked for under the capital concept; a "C" payroll
// generation takes it as it comes, any other takes it less CMP:Ajuste_Sld.
TEST_F(InterestTest, BalanceByGenerationAndMode) {
  const struct {
    const char* gen_nomina;
    const char* mode;
    const char* query;  // the O_SLDMSP call, or null for none
    double balance;
    double gross;  // SaldoBruto
  } cases[] = {
      {"C", "P", nullptr, 3000, 0},
      {"c", "p", nullptr, 3000, 0},
      {"C", " ", "O_SLDMSP(L1,K1,6,0,-)", 2000, 0},
      {"C", "X", "O_SLDMSP(L1,K1,6,0,-)", 2000, 0},
      {"N", "P", "O_SLDMSP(L1,K1,0,0,-)", 900, 1000},
      {"N", " ", "O_SLDMSP(L1,K1,0,0,-)", 900, 1000},
      {"    ", " ", "O_SLDMSP(L1,K1,0,0,-)", 900, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GenNomina '") + c.gen_nomina + "' Modo '" + c.mode + "'");
    fresh();
    verification_off();
    host.balances["0,0,-"] = 1000;
    host.balances["6,0,-"] = 2000;
    host.balance = -1;
    host.globals.VALORES = 3000;
    host.cmp_record.Ajuste_Sld = 100;
    call.GenNomina = c.gen_nomina;
    call.Modo = c.mode;
    interest_step(call);
    std::vector<std::string> queries;
    for (const std::string& k : host.kerv_calls)
      if (k.rfind("O_SLDMSP", 0) == 0) queries.push_back(k);
    EXPECT_EQ(queries, c.query ? std::vector<std::string>{c.query} : std::vector<std::string>{});
    EXPECT_EQ(wa.SldTtl, c.balance);
    EXPECT_EQ(wa.SaldoBruto, c.gross);
  }
}

// The adjusted balance is rounded to a whole amount, halves away from zero.
TEST_F(InterestTest, AdjustedBalanceRounding) {
  const struct {
    double gross, adjustment, balance;
  } cases[] = {
      {250.4, 0, 250}, {250.6, 0, 251},   {300, 49.6, 250},
      {250.5, 0, 251}, {-250.5, 0, -251}, {1000, 1000.4, 0},
  };
  verification_off();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.gross) + " less " + std::to_string(c.adjustment));
    host.balance = c.gross;
    host.cmp_record.Ajuste_Sld = c.adjustment;
    interest_step(call);
    EXPECT_EQ(wa.SldTtl, c.balance);
    EXPECT_EQ(wa.SaldoBruto, c.gross);
  }
}

// 360 days unless the loan counts calendar days ("J" as stored); then 365
// for a "C" generation, else the days of the year in which the period ends.
TEST_F(InterestTest, DaysOfTheYear) {
  const struct {
    const char* day_kind;
    const char* gen_nomina;
    std::int32_t year;
    double days;
  } cases[] = {
      {"", "N", 2024, 360},   {"j", "N", 2024, 360}, {"X", "N", 2023, 360}, {"J", "N", 2024, 366},
      {"J ", "N", 2024, 366}, {"J", "N", 2023, 365}, {"J", "N", 2000, 366}, {"J", "N", 2100, 365},
      {"J", "C", 2024, 365},  {"", "C", 2024, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MSP:TipoDias '") + c.day_kind + "' GenNomina '" + c.gen_nomina +
                 "' " + std::to_string(c.year));
    verification_off();
    host.balance = 900;
    set_text(host.msp_record.TipoDias, c.day_kind);
    host.cpr_record.F_ini = date(c.year, 12, 1);
    host.cpr_record.F_Fin = date(c.year, 12, 31);
    call.GenNomina = c.gen_nomina;
    interest_step(call);
    EXPECT_EQ(wa.DiaAno, c.days);
    EXPECT_DOUBLE_EQ(wa.PrcInt, 0.24 / c.days * 30);
  }
}

// 900 at 24 % a year over 30 days of a 360-day year: 2 %, so 18.
TEST_F(InterestTest, InterestOfThePeriodAndItsEntry) {
  trace_on();
  verification_off();
  set_text(host.msp_record.N_PRESTAMO, "L1 ");
  set_text(host.msp_record.EMPLEADO, "E1  ");
  host.balance = 900;
  wa.CuotaK = 500;
  interest_step(call);
  EXPECT_EQ(wa.DiaInt, 30);
  EXPECT_EQ(wa.DiaAno, 360);
  EXPECT_EQ(wa.PrcInt, 0.02);
  EXPECT_EQ(wa.VlrInt, 18);
  EXPECT_EQ(wa.CuotaK, 500);
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"I1", 18}}));
  EXPECT_EQ(host.trace_lines(),
            std::vector<std::string>{
                "Prestamo L1 empleado E1 SldTtl$ 900 VlrInt$ 18 MSP:I 24 PrcInt$ 0.02"
                " MSP:Per_I 30 DiaAno$ 360 DiaInt$ 30 CuotaK$ 500 MSP:VerificaPerI N"});
}

// The interest line follows the verification's lines and shows the interest
// period as the verification filled it.
TEST_F(InterestTest, InterestLineAfterTheVerification) {
  trace_on();
  host.concept_variables[{"I1", "Msp:VerificaPerI"}] = "si";
  host.msp_record.Per_I = 0;
  host.msp_record.F_Ult_Int = date(2023, 2, 1);
  host.msp_record.ACUM_PAG = 10;
  host.balance = 3600;
  wa.CuotaK = 1000;
  interest_step(call);
  const std::vector<std::string> lines = host.trace_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4],
            "Prestamo L1 empleado E1 SldTtl$ 3600 VlrInt$ 139 MSP:I 24 PrcInt$ 0.03866666666666667"
            " MSP:Per_I 31 DiaAno$ 360 DiaInt$ 58 CuotaK$ 1000 MSP:VerificaPerI si");
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"I1", 139}}));
}

// The installment never exceeds the balance plus the interest; on interest
// "V" outside a "C" generation the interest on the installment less the
// interest comes off, without a floor. The rate is 2 % in each case.
TEST_F(InterestTest, InstallmentCapAndReduction) {
  const struct {
    const char* pays;
    const char* gen_nomina;
    double balance;
    double installment_in;
    double installment;
    double interest;
  } cases[] = {
      {"A", "N", 500, 800, 510, 10},  // the last installment: capital 500 after the subtraction
      {"A", "N", 500, 300, 300, 10},  {"A", "N", 500, 510, 510, 10},
      {"V", "N", 500, 800, 510, 0},    // reduced by (510 - 10) x 2 % = 10
      {"V", "N", 500, 260, 260, 5},    // reduced by (260 - 10) x 2 % = 5
      {"V", "N", 5000, 0, 0, 100},     // no installment: no reduction (it would add 2)
      {"V", "C", 500, 260, 260, 10},   // "C" generation: no reduction
      {"A", "N", -100, 800, -100, 0},  // no balance: the installment comes down to it
      {"V", "N", -100, 800, -100, 0}, {"A", "N", 0, 800, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MSP:Pag_Interes ") + c.pays + " GenNomina " + c.gen_nomina +
                 " balance " + std::to_string(c.balance) + " CuotaK " +
                 std::to_string(c.installment_in));
    fresh();
    verification_off();
    set_text(host.msp_record.Pag_Interes, c.pays);
    host.balance = c.balance;
    call.GenNomina = c.gen_nomina;
    wa.CuotaK = c.installment_in;
    interest_step(call);
    EXPECT_EQ(wa.CuotaK, c.installment);
    EXPECT_EQ(wa.VlrInt, c.interest);
    if (c.interest > 0) {
      EXPECT_EQ(host.entries, (std::vector<Entry>{{"I1", c.interest}}));
    } else {
      EXPECT_TRUE(host.entries.empty());
    }
  }
}

// No interest when the interest period has not ended: no entry and no
// interest line, but the verification's line is there with tracing off.
TEST_F(InterestTest, NotGeneratedLeavesInstallmentAndWritesOnlyItsLine) {
  host.msp_record.F_Ult_Int = date(2023, 3, 15);
  host.balance = 900;
  wa.CuotaK = 2000;
  interest_step(call);
  EXPECT_EQ(wa.IntNoGenerado, 1);
  EXPECT_EQ(wa.VlrInt, 0);
  EXPECT_EQ(wa.CuotaK, 2000);
  EXPECT_TRUE(host.entries.empty());
  ASSERT_EQ(host.trace_lines().size(), 1u);
  EXPECT_EQ(host.trace_lines()[0].rfind("  Intereses No Generados  Prestamo L1", 0), 0u);
}

// An interest period of 0 with the verification off is 0 days of interest.
TEST_F(InterestTest, ZeroDaysOfInterestGiveNoEntry) {
  verification_off();
  host.msp_record.Per_I = 0;
  host.balance = 900;
  wa.CuotaK = 100;
  interest_step(call);
  EXPECT_EQ(wa.DiaInt, 0);
  EXPECT_EQ(wa.VlrInt, 0);
  EXPECT_TRUE(host.entries.empty());
}

}  // namespace
}  // namespace duvak::testing
