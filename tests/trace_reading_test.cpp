// A call's trace rows read back: every value under the name of what it is,
// as the procedure's rows show it; of each kind the first line; the failed
// ledger statement's row, and never the call's first row.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "explain/trace_reading.hpp"

namespace duvak::explain {
namespace {

// Feeds fixed rows, laid out as the procedure stores them, through read_trace and checks the text
// found under each label. One sample holds a row for each kind of line the reader knows, so a
// single call fills the whole TraceReading, and each kind is then compared as one list of texts in
// a stated order. This helper gathers those texts through pointers into the reading, which must
// therefore outlive the call. Two smaller tests cover the conversion of a shown text to a number
// or a date, and rows that lack some of their labels.
std::vector<std::string> texts(std::initializer_list<const Shown*> values) {
  std::vector<std::string> out;
  for (const Shown* value : values) out.push_back(value->text);
  return out;
}

using Texts = std::vector<std::string>;

// Rows as the procedure writes them for a generated payroll's loan, blank-
// filled as stored; the loan number holds the failed statement's label.
const std::vector<std::string> kRows = {
    "-+-+-+- INICIA DUVAK P LIB  01 EMPLEADO E1 MSP:Cuota 346415 Ano 2024 Mes 2 Msp:CtlPag  "
    "MSP:ACUM_PAG 8979942",
    " FPAGAR$ 01.03.2024 FCTCTL$ 01.03.2024 MSPF_Ult_Dscto$ 31.10.2023 MSPAmortizacion$ 15 "
    "NVAAMO$ 122 CPR:F_Fin 29.02.2024 DiasExc# 1 0-No se paga, 1-si se paga 1",
    "SQL logic error LIB  no such table: LIB" + std::string(40, ' '),
    " mam:GEN_CUOTA N pRESTAMO P LIB  01 EMPLEADO E1 MSP:Cuota 346415 Ano 2024 Mes 2 CuotaK$ "
    "346415 MSP:Pag_Interes V",
    "Genera cuota capital  wInt 0.0075 factor 0.02 MSP:Cuota 657244 MSP:Valor 230158000 VlrIni$ "
    "80242068 n_r_k$ 87",
    "verificaper Prestamo P LIB  01 empleado E1 Saldo 6549058 MSP:F_Ult_Int 31.12.2023 DiaPrd# 29 "
    "MSP:Per_I 30 +  DiasExc# 1  CPR:F_Fin 29.02.2024",
    " Antes de Comparar Prestamo P LIB  01 empleado E1 Ctrin$ 30.01.2024 Ctrfn$ 01.03.2024",
    "  Intereses No Generados  Prestamo P LIB  01 empleado E1 Ctrin$ 19.03.2024 Mayor que Ctrfn$ "
    "01.03.2024 MSP:F_Ult_Int 18.02.2024  MSP:Per_I 30  CPR:F_Fin 29.02.2024  DiasExc# 1",
    " -- DiaInt$ 60 MSP:F_Ult_Int 31.12.2023 DiaPrd#  29 FchFnlInt$  29.02.2024 CPR:F_ini "
    "01.02.2024 CPR:F_Fin 29.02.2024",
    "Prestamo P LIB  01 empleado E1 SldTtl$ 6549058 VlrInt$ 118421 MSP:I 22 PrcInt$ "
    "0.01808219178082192 MSP:Per_I 30 DiaAno$ 365 DiaInt$ 30 CuotaK$ 346415 MSP:VerificaPerI N",
    "Prestamo P LIB  01 empleado E1 SldTtl$ 1 VlrInt$ 2 MSP:I 3 PrcInt$ 4 MSP:Per_I 5 DiaAno$ 6 "
    "DiaInt$ 7 CuotaK$ 8 MSP:VerificaPerI 9",
    " Capital SldTtl$ 6549058 pRESTAMO P LIB  01 VlrInt$ 118421 MSP:Cuota 346415 CuotaK$ 227994 "
    "CMP:Cpto_K K100",
    " Mora wiNT 24 CMP:TIPINT_IM Fija Cmp:Clase_pre LIBRE",
    " Mora LOC:TASA 8.85 CMP:MONEDAINTM IBR Cmp:Clase_pre VEHIC",
    " LOC:TASA 8.85 EXPO4$ 1.0936204608786968 DivTasa$ 0.022125 DivTota$ 0.977875 EXPO12$ "
    "1.007485688383065 Exp$ 0.08333333333333333 wiNT 8.98282605967795",
    " Mora  wiNT 24 wFact$ 0 Cmp:Clase_pre LIBRE CMP:Cpto_iM M100",
    " MOra SldTtl$ 434536 wiNT 18 wFact$ 0.015 Vlr$ 0 CMP:Cpto_iM M500" + std::string(20, ' '),
    " ",
};

// Many values in the sample differ from their neighbours, so a value read under the wrong label
// shows up as a wrong text. The loan number holds blanks, two of them in a row, so it can't be
// read as a single word: it has to run on to the next label.
TEST(TraceReading, EachValueByItsName) {
  // The reading is kept in a local because the references and pointers taken below point into it.
  const TraceReading r = read_trace(kRows);
  // An assertion and not an expectation: the lines below dereference each of these, which must not
  // happen when one was not found.
  ASSERT_TRUE(r.due && r.installment && r.generation && r.verification && r.control &&
              r.not_generated && r.interest_days && r.interest && r.capital && r.late_fixed &&
              r.late_found && r.late_converted && r.late_rate && r.late_amount);
  // The row opens with a blank and leaves different gaps between its values, yet the texts
  // expected here carry no blanks around them. The last two values follow the labels DiasExc# and
  // "0-No se paga, 1-si se paga", the second of which holds digits and a comma of its own.
  const DueLine& d = *r.due;
  EXPECT_EQ(texts({&d.falls_due, &d.control_date, &d.last_deduction, &d.interval, &d.days_since,
                   &d.period_end, &d.february_days, &d.pays}),
            (Texts{"01.03.2024", "01.03.2024", "31.10.2023", "15", "122", "29.02.2024", "1", "1"}));
  // MSP:Cuota and CuotaK$ both show 346415 in this row; the first is expected in stored, the
  // second in installment.
  const InstallmentLine& i = *r.installment;
  EXPECT_EQ(texts({&i.regenerates, &i.loan, &i.employee, &i.stored, &i.year, &i.month,
                   &i.installment, &i.pays_interest}),
            (Texts{"N", "P LIB  01", "E1", "346415", "2024", "2", "346415", "V"}));
  const GenerationLine& g = *r.generation;
  EXPECT_EQ(texts({&g.rate, &g.factor, &g.installment, &g.value, &g.principal, &g.installments}),
            (Texts{"0.0075", "0.02", "657244", "230158000", "80242068", "87"}));
  // The labels of this row differ in case from those of other rows ("empleado" here, "EMPLEADO" in
  // the installment's row), and "30 +" has a sign after the number that is not part of the value.
  const VerificationLine& v = *r.verification;
  EXPECT_EQ(texts({&v.loan, &v.employee, &v.balance, &v.last_interest, &v.period_days,
                   &v.interest_period, &v.february_days, &v.period_end}),
            (Texts{"P LIB  01", "E1", "6549058", "31.12.2023", "29", "30", "1", "29.02.2024"}));
  const ControlLine& c = *r.control;
  EXPECT_EQ(texts({&c.loan, &c.employee, &c.from, &c.to}),
            (Texts{"P LIB  01", "E1", "30.01.2024", "01.03.2024"}));
  // complete_on is the date before "Mayor que" and control_date the one after Ctrfn$: 19.03.2024
  // is later than 01.03.2024.
  const NotGeneratedLine& n = *r.not_generated;
  EXPECT_EQ(texts({&n.loan, &n.employee, &n.complete_on, &n.control_date, &n.last_interest,
                   &n.interest_period, &n.period_end, &n.february_days}),
            (Texts{"P LIB  01", "E1", "19.03.2024", "01.03.2024", "18.02.2024", "30", "29.02.2024",
                   "1"}));
  const InterestDaysLine& days = *r.interest_days;
  EXPECT_EQ(texts({&days.days, &days.last_interest, &days.period_days, &days.interest_end,
                   &days.period_start, &days.period_end}),
            (Texts{"60", "31.12.2023", "29", "29.02.2024", "01.02.2024", "29.02.2024"}));
  // The second row of this kind holds the digits 1 to 9, so any value taken from it would be seen
  // at once. The first row's numbers agree with each other: 22 / 100 * 30 / 365 gives 0.018082...,
  // and that part of 6549058 is 118421 in whole units.
  const InterestLine& t = *r.interest;  // the first of the two
  EXPECT_EQ(texts({&t.loan, &t.employee, &t.balance, &t.amount, &t.yearly_rate, &t.rate_part,
                   &t.interest_period, &t.year_days, &t.days, &t.installment, &t.verifies}),
            (Texts{"P LIB  01", "E1", "6549058", "118421", "22", "0.01808219178082192", "30", "365",
                   "30", "346415", "N"}));
  // The three amounts belong together: 346415 stored less 118421 of interest leaves 227994 of
  // capital.
  const CapitalLine& k = *r.capital;
  EXPECT_EQ(
      texts({&k.balance, &k.loan, &k.interest, &k.stored, &k.capital_part, &k.capital_concept}),
      (Texts{"6549058", "P LIB  01", "118421", "346415", "227994", "K100"}));
  // The rows about late interest open almost alike (" Mora wiNT", " Mora LOC:TASA", " Mora  wiNT"
  // with two blanks, " MOra"), so what follows the opening has to tell them apart.
  EXPECT_EQ(texts({&r.late_fixed->rate, &r.late_fixed->rate_type, &r.late_fixed->loan_class}),
            (Texts{"24", "Fija", "LIBRE"}));
  EXPECT_EQ(texts({&r.late_found->rate, &r.late_found->origin, &r.late_found->loan_class}),
            (Texts{"8.85", "IBR", "VEHIC"}));
  // The values are the steps of one conversion: 8.85 / 400 = 0.022125, 1 - 0.022125 = 0.977875,
  // that to the power -4 = 1.09362..., its twelfth root 1.0074856..., and (1.0074856... - 1) *
  // 1200 = 8.98282...
  const LateConvertedLine& x = *r.late_converted;
  EXPECT_EQ(texts({&x.rate, &x.fourth_power, &x.quarter_rate, &x.discount, &x.twelfth_root,
                   &x.exponent, &x.yearly_rate}),
            (Texts{"8.85", "1.0936204608786968", "0.022125", "0.977875", "1.007485688383065",
                   "0.08333333333333333", "8.98282605967795"}));
  const LateRateLine& q = *r.late_rate;
  EXPECT_EQ(texts({&q.rate, &q.factor, &q.loan_class, &q.late_concept}),
            (Texts{"24", "0", "LIBRE", "M100"}));
  // This row is stored with trailing blanks, and M500 is its last value, so the blanks must not
  // become part of the text. The factor is the rate by the month: 18 / 1200 = 0.015.
  const LateAmountLine& m = *r.late_amount;
  EXPECT_EQ(texts({&m.balance, &m.rate, &m.factor, &m.amount, &m.late_concept}),
            (Texts{"434536", "18", "0.015", "0", "M500"}));

  // The failed statement's row, trailing blanks removed; not the call's first
  // row, nor the lines that show the loan number.
  EXPECT_EQ(r.ledger_failures, (Texts{"SQL logic error LIB  no such table: LIB"}));
}

// A text that is no number or no date gives 0 and does not throw, so a caller can't tell "Fija"
// from a shown zero by number() alone.
TEST(TraceReading, ValuesAsNumbersAndDates) {
  // Compared exactly, not within a tolerance: the number read must be the very double that the
  // same digits give in C++.
  EXPECT_EQ((Shown{"0.01808219178082192"}.number()), 0.01808219178082192);
  EXPECT_EQ((Shown{"-30"}.number()), -30);
  EXPECT_EQ((Shown{"Fija"}.number()), 0);
  // The difference of two dates is checked, so the test doesn't depend on which day the count
  // starts from.
  EXPECT_EQ((Shown{"29.02.2024"}.date()) - (Shown{"01.02.2024"}.date()), 28);
  // The texts cover an empty value, another order of parts, a month of 13, a day of 0, a year of
  // two digits and a lone number.
  for (const char* not_a_date : {"", "2024-02-29", "29.13.2024", "00.02.2024", "29.02.24", "1"})
    EXPECT_EQ((Shown{not_a_date}.date()), 0) << not_a_date;
}

// A row that opens like a line but lacks one of its labels is no such line.
TEST(TraceReading, ALineWithoutAllItsLabelsIsNone) {
  // The first row ends before Cmp:Clase_pre and the second before pRESTAMO and what follows it, so
  // neither may leave a half-filled line behind.
  const TraceReading r = read_trace({" Mora wiNT 24 CMP:TIPINT_IM Fija", " Capital SldTtl$ 1"});
  EXPECT_FALSE(r.late_fixed);
  EXPECT_FALSE(r.capital);
  // A row that is recognised as no line must not be taken for a failed statement on that ground
  // alone.
  EXPECT_TRUE(r.ledger_failures.empty());
}

}  // namespace
}  // namespace duvak::explain
