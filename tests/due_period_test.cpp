// The due-period check: when the installment falls due in the payroll
// period, and the trace line that shows the decision.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "support/day_number.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

DayNumber d(int year, int month, int day) { return day_number(year, month, day); }

// An empty trace row: the rows the host receives are filled with blanks to 1500 characters, which
// the expected lines of the tests below add as well.
const std::string kBlankRow(1500, ' ');

// A loan paid every 30 days in a payroll of 15 days, under payment control.
class DuePeriodTest : public CallTest {
 protected:
  // 1 March plus 30 days is 31 March, past the period's end of 15 March, so the unchanged setup
  // ends with SePaga 0. A test that expects 1 from it shows that the dates were never compared.
  void SetUp() override {
    set_text(host.msp_record.N_PRESTAMO, "P-001");
    set_text(host.msp_record.EMPLEADO, "E77");
    host.msp_record.Amortizacion = 30;
    set_text(host.msp_record.TipoDias, "J");
    host.msp_record.Fecha = d(2024, 1, 1);
    host.msp_record.F_Ult_Dscto = d(2024, 3, 1);
    host.tnm_record.Dias = 15;
    host.cpr_record.F_Fin = d(2024, 3, 15);  // the next installment falls on 31 March
    set_text(host.cmp_record.Cpto_K, "K01");
    call.CtlPag = "S";
    call.Traza = 1;
  }
};

// Two things settle the answer before any date is read: installments spaced like the payroll
// period (30 and 30 days), and payment control being off. Control is on only for a code that is S
// by itself, so SI and a blank before the S both leave it off and the installment is due.
TEST_F(DuePeriodTest, DueWithoutComparingDates) {
  // The loan set up above is not due once its dates are compared.
  const struct {
    const char* name;
    double tnm_dias;
    const char* ctl_pag;
    const char* verifica_pag;
  } cases[] = {
      {"equal spacing, even with VerificaPag S", 30, "", "S"},
      {"equal spacing under CtlPag S", 30, "S", ""},
      {"no payment control", 15, "", ""},
      {"CtlPag SI is not S", 15, "SI", ""},
      {"VerificaPag SI is not S", 15, "N", "SI"},
      {"a blank before the S", 15, " S", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.tnm_record.Dias = c.tnm_dias;
    call.CtlPag = c.ctl_pag;
    call.VerificaPag = c.verifica_pag;
    // The work area is shared by all rows, so it is emptied here; the zeros checked below then
    // belong to this row's call and not to an earlier one.
    wa = WorkArea{};
    due_period_check(call);
    EXPECT_EQ(call.SePaga, 1);
    EXPECT_EQ(call.CtlPag.view(), c.ctl_pag);
    // Tracing is on in the setup, yet no row is expected: the trace line belongs to the comparison
    // of dates, which these rows skip.
    EXPECT_TRUE(host.rru_rows.empty());
    EXPECT_TRUE(host.kerv_calls.empty());
    EXPECT_EQ(wa.MSPF_Ult_Dscto, 0);
    EXPECT_EQ(wa.MSPAmortizacion, 0);
    EXPECT_EQ(wa.DiasExc, 0);
    EXPECT_EQ(wa.FCTCTL, 0);
    EXPECT_EQ(wa.FPAGAR, 0);
    EXPECT_EQ(wa.NVAAMO, 0);
  }
}

// Two conditions must both hold: the next due date is not after the control date, and at least
// Amortizacion days lie between the last deduction and the control date. In the first row 1 March
// + 30 = 31 March is after 15 March, so NVAAMO stays 0. In the rows that pay, FPAGAR prints the
// same date as FCTCTL, even where the due date counted from an empty last deduction would be day
// 30, which the row that does not pay shows as 30.01.0001.
TEST_F(DuePeriodTest, DatesComparedUnderPaymentControl) {
  const std::string d_2024_03_31 = std::to_string(d(2024, 3, 31));
  const struct {
    const char* name;
    const char* ctl_pag;
    const char* verifica_pag;
    const char* tipo_dias;
    DayNumber fecha;
    DayNumber ult_dscto;
    DayNumber f_fin;
    std::uint8_t se_paga;
    const char* commercial_call;  // the O_FCHCOMERCIAL call made, or null
    std::string line;             // without its trailing blanks
  } cases[] = {
      {"next due date after the period", "S", "", "J", d(2024, 1, 1), d(2024, 3, 1), d(2024, 3, 15),
       0, nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 15.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 0 CPR:F_Fin 15.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0"},
      {"VerificaPag s switches control on", "", "s", "J", d(2024, 1, 1), d(2024, 3, 1),
       d(2024, 3, 15), 0, nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 15.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 0 CPR:F_Fin 15.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0"},
      {"lower-case CtlPag s", "s", "", "j  ", d(2024, 1, 1), d(2024, 3, 1), d(2024, 3, 15), 0,
       nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 15.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 0 CPR:F_Fin 15.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0"},
      {"due date on the control date, a whole interval", "S", "", "J", d(2024, 1, 1), d(2024, 3, 1),
       d(2024, 3, 31), 1, nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 30 CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1"},
      // 1 Feb + 30 commercial days is 1 March, but only 28 calendar days.
      {"due date on the control date, a short interval", "S", "", "", d(2023, 1, 1), d(2023, 2, 1),
       d(2023, 3, 1), 0, "O_FCHCOMERCIAL(738552,30,+)",
       " FPAGAR$ 01.03.2023 FCTCTL$ 01.03.2023 MSPF_Ult_Dscto$ 01.02.2023 MSPAmortizacion$ 30"
       " NVAAMO$ 28 CPR:F_Fin 01.03.2023 DiasExc# 0 0-No se paga, 1-si se paga 0"},
      // Without the two days February is short of 30, only 28 days would lie
      // between the last deduction and the period end.
      {"period ends on 28 February", "S", "", "x", d(2023, 1, 1), d(2023, 1, 31), d(2023, 2, 28), 1,
       "O_FCHCOMERCIAL(738551,30,+)",
       " FPAGAR$ 02.03.2023 FCTCTL$ 02.03.2023 MSPF_Ult_Dscto$ 31.01.2023 MSPAmortizacion$ 30"
       " NVAAMO$ 30 CPR:F_Fin 28.02.2023 DiasExc# 2 0-No se paga, 1-si se paga 1"},
      {"period ends on 29 February", "S", "", "J", d(2024, 1, 1), d(2024, 1, 31), d(2024, 2, 29), 1,
       nullptr,
       " FPAGAR$ 01.03.2024 FCTCTL$ 01.03.2024 MSPF_Ult_Dscto$ 31.01.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 30 CPR:F_Fin 29.02.2024 DiasExc# 1 0-No se paga, 1-si se paga 1"},
      // The next due date counts from the empty date (day 30); the interval
      // from the loan date.
      {"no last deduction, a whole interval since the loan", "S", "", "J", d(2024, 3, 1), 0,
       d(2024, 3, 31), 1, nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 30 CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1"},
      {"no last deduction, a short interval since the loan", "S", "", "J", d(2024, 3, 1), 0,
       d(2024, 3, 30), 0, nullptr,
       " FPAGAR$ 30.01.0001 FCTCTL$ 30.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 29 CPR:F_Fin 30.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0"},
      {"no last deduction, commercial days", "S", "", "", d(2024, 3, 1), 0, d(2024, 3, 31), 1,
       "O_FCHCOMERCIAL(0,30,+)",
       " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
       " NVAAMO$ 30 CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1"},
      {"no last deduction and no loan date", "S", "", "J", 0, 0, d(2024, 3, 31), 1, nullptr,
       " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$  MSPAmortizacion$ 30 NVAAMO$ " +
           d_2024_03_31 + " CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own host, work area and call, because the host collects trace rows and
    // calls as it goes and the checks below count them exactly.
    MemoryHost fresh;
    fresh.msp_record.Amortizacion = 30;
    set_text(fresh.msp_record.TipoDias, c.tipo_dias);
    fresh.msp_record.Fecha = c.fecha;
    fresh.msp_record.F_Ult_Dscto = c.ult_dscto;
    fresh.tnm_record.Dias = 15;
    fresh.cpr_record.F_Fin = c.f_fin;
    WorkArea fresh_wa{};
    SqlText fresh_sql;
    CppHost fresh_adapter{fresh, fresh};
    HostCalls fresh_calls{fresh_adapter.c_host()};
    Call fresh_call(fresh_calls, fresh_wa, fresh_sql);
    fresh_call.Traza = 1;
    fresh_call.CtlPag = c.ctl_pag;
    fresh_call.VerificaPag = c.verifica_pag;
    due_period_check(fresh_call);

    EXPECT_EQ(fresh_call.SePaga, c.se_paga);
    // Control can come from CtlPag in either case or from VerificaPag; in every row CtlPag reads
    // as S afterwards.
    EXPECT_TRUE(is_code(fresh_call.CtlPag.view(), "S"));
    const std::vector<std::string> commercial = c.commercial_call
                                                    ? std::vector<std::string>{c.commercial_call}
                                                    : std::vector<std::string>{};
    // With TipoDias J, in either case and with trailing blanks, the due date is found by adding
    // plain days and the host is not asked. The blank and x types ask O_FCHCOMERCIAL once, with
    // the last deduction's day number.
    EXPECT_EQ(fresh.kerv_calls, commercial);
    ASSERT_EQ(fresh.rru_rows.size(), 1u);
    EXPECT_EQ(fresh.rru_rows[0], c.line + std::string(1500 - c.line.size(), ' '));
  }
}

// VerificaPag overrides an explicit N, and what it stores is the upper-case S without blanks, not
// its own text.
TEST_F(DuePeriodTest, VerificaPagSetsCtlPagForTheRestOfTheCall) {
  call.CtlPag = "N";
  call.VerificaPag = "s  ";
  due_period_check(call);
  EXPECT_EQ(call.CtlPag.view(), "S");
}

// The 28th counts 2 days in a leap year too, although the 29th follows it. The row for 27 February
// comes right after one that gives 1, so it also shows that DiasExc is set back to 0 and not left
// over.
TEST_F(DuePeriodTest, PeriodEndsLateInFebruaryRunToThe30th) {
  const struct {
    DayNumber f_fin;
    std::int32_t dias_exc;
  } cases[] = {
      {d(2023, 2, 28), 2},
      {d(2024, 2, 28), 2},
      {d(2024, 2, 29), 1},
      {d(2024, 2, 27), 0},
      {d(2024, 4, 30), 0},
      {d(2024, 1, 31), 0},
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(date_text(c.f_fin));
    host.cpr_record.F_Fin = c.f_fin;
    due_period_check(call);
    EXPECT_EQ(wa.DiasExc, c.dias_exc);
    // The control date is the period's end moved by those days: 28 February 2023 + 2 is 2 March
    // 2023. An empty end date stays 0.
    EXPECT_EQ(wa.FCTCTL, static_cast<double>(c.f_fin + c.dias_exc));
  }
}

// Turning tracing off drops the line only; the decision, not due, stays the same.
TEST_F(DuePeriodTest, NoTraceLineWhileTracingIsOff) {
  call.Traza = 0;
  due_period_check(call);
  EXPECT_EQ(call.SePaga, 0);
  EXPECT_TRUE(host.rru_rows.empty());
}

TEST_F(DuePeriodTest, WholeCallNotDueAppendsNothingAndChangesNothing) {
  host.settings["MSP:DEBUGDUVAK"] = "1";
  // In a whole call payment control is read from the variable of the class's capital concept, K01
  // here, and not from the value the setup put into the call.
  host.concept_variables[{"K01", "Msp:CtlPag"}] = "S";
  host.msp_record.Cuota = 0;  // a due call would generate and rewrite it
  run_whole_call();

  EXPECT_TRUE(host.entries.empty());
  EXPECT_TRUE(host.rewrites.empty());
  EXPECT_TRUE(host.statements.empty());
  EXPECT_EQ(host.msp_record.Cuota, 0);
  // Four rows even though nothing is deducted: a blank one, the opening line, the decision and a
  // closing blank one.
  ASSERT_EQ(host.rru_rows.size(), 4u);
  EXPECT_EQ(host.rru_rows[0], kBlankRow);
  EXPECT_EQ(host.trace_lines()[1],
            "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 0 Ano  Mes  Msp:CtlPag S"
            " MSP:ACUM_PAG 0");
  EXPECT_EQ(host.trace_lines()[2],
            " FPAGAR$ 31.03.2024 FCTCTL$ 15.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
            " NVAAMO$ 0 CPR:F_Fin 15.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0");
  EXPECT_EQ(host.rru_rows[3], kBlankRow);

  // The rows of the first run are dropped before the second, so an empty list proves that the run
  // without tracing wrote none.
  host.rru_rows.clear();
  host.settings["MSP:DEBUGDUVAK"] = "0";
  run_whole_call();
  EXPECT_TRUE(host.rru_rows.empty());
  EXPECT_TRUE(host.entries.empty());
}

}  // namespace
}  // namespace duvak::testing
