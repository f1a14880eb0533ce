// The installment step: when the installment is generated, the level annuity
// it computes, the rewrite of the loan outside the mode "P", and its lines.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compared character by character, double spaces included, and also the key under which a test
// makes the scan fail. The employee and loan in it must stay those of position_loan.
const char kStatement[] =
    "Select * from LIB  WHERE  LIB.EMPLEADO = 'E77' AND  LIB.N_PRESTAMO = 'P-001'"
    " ORDER BY LIB.FECHA";

// A loan of 1,000,000 at 24 % a year over 12 installments of 30 days, with
// no installment stored yet.
void position_loan(MemoryHost& host) {
  set_text(host.msp_record.N_PRESTAMO, "P-001");
  set_text(host.msp_record.EMPLEADO, "E77");
  set_text(host.msp_record.Pag_Interes, "A");
  // Over 30 days of a 360-day year, 24 % gives 24 / 100 × 30 / 360 = 0.02 an installment.
  host.msp_record.I = 24;
  host.msp_record.Per_I = 30;
  // The count comes from these days: (360 - 0) / 30 = 12 installments.
  host.msp_record.Plazo = 360;
  host.msp_record.Transcurrido = 0;
  host.msp_record.Amortizacion = 30;
  host.msp_record.Valor = 1000000;
  // A stored installment of 0 is enough to have one generated, so a test that wants none must set
  // a positive one.
  host.msp_record.Cuota = 0;
  set_text(host.cmp_record.Cpto_K, "K01");
  set_text(host.globals.ANO, "2024");
  set_text(host.globals.MES, "03");
}

class InstallmentTest : public CallTest {
 protected:
  void SetUp() override { position_loan(host); }
};

// One installment step on a host of its own.
struct OneStep : OneCall<> {
  // The loan is in place before a case changes single fields, and the recorded calls, rewrites and
  // lines start afresh, so cases can expect exact counts.
  OneStep() { position_loan(host); }
  void step() { installment_step(call); }
};

// The factor is wInt / (1 - (1 + wInt)^-n): 0.02 over 12 installments gives 0.0945596, and
// 1,000,000 times that is 94,559.6, stored as 94,560. Amounts go to the nearest whole number, as
// 93,412.2 becomes 93,412. Once the term has run, the count is 1 rather than (360 - 360) / 30 = 0.
TEST_F(InstallmentTest, WorkedExamples) {
  const struct {
    const char* name;
    const char* tipo_dias;
    double i;
    std::int32_t plazo, transcurrido;
    double valor;
    double base_dias, wInt, n_r_k, factor, cuota;
  } cases[] = {
      {"12 installments at 2 %", "", 24, 360, 0, 1000000, 360, 0.02, 12, 0.0945596, 94560},
      {"365-day year", "J", 12, 360, 0, 1000000, 365, 0.00986301, 12, 0.0887719, 88772},
      {"lower-case j keeps 360", "j", 12, 360, 0, 1000000, 360, 0.01, 12, 0.0888488, 88849},
      {"a fraction of an installment", "", 24, 365, 0, 1000000, 360, 0.02, 365.0 / 30, 0.0934122,
       93412},
      // 500,000 × 1.02 falls a little short of 510,000 in doubles.
      {"term already run", "", 24, 360, 360, 500000, 360, 0.02, 1, 1.02, 510000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneStep run;
    set_text(run.host.msp_record.TipoDias, c.tipo_dias);
    run.host.msp_record.I = c.i;
    run.host.msp_record.Plazo = c.plazo;
    run.host.msp_record.Transcurrido = c.transcurrido;
    run.host.msp_record.Valor = c.valor;
    run.step();

    EXPECT_EQ(run.wa.GeneraCuota, 1);
    EXPECT_EQ(run.wa.BaseDias, c.base_dias);
    // Compared exactly: 12 / 100 × 30 / 365 is 0.0098630137, and the step must keep it rounded to
    // eight decimals, 0.00986301.
    EXPECT_EQ(run.call.wInt, c.wInt);
    EXPECT_DOUBLE_EQ(run.wa.n_r_k, c.n_r_k);
    EXPECT_EQ(run.wa.VlrIni, c.valor);
    // The table gives seven decimals, so the tolerance is half a unit of the last one.
    EXPECT_NEAR(run.call.factor, c.factor, 5e-8);
    EXPECT_EQ(run.host.msp_record.Cuota, c.cuota);
    EXPECT_EQ(run.wa.CuotaK, c.cuota);
    ASSERT_EQ(run.host.rewrites.size(), 1u);
    EXPECT_EQ(run.host.rewrites[0].Cuota, c.cuota);
    ASSERT_EQ(run.host.statements.size(), 1u);
    EXPECT_EQ(run.host.statements[0].second, kStatement);
    // The whole list is compared, so this also shows that no balance is asked for when the
    // principal is the loan's own value.
    EXPECT_EQ(run.host.kerv_calls, (std::vector<std::string>{"FNSQLFMT(E77)", "FNSQLFMT(P-001)"}));
  }
}

TEST_F(InstallmentTest, GeneratedWhenAskedOrWhenNoInstallmentIsStored) {
  // A lone G of either case, with blanks after it, asks for a new installment; a leading blank or
  // a second letter does not. Otherwise the stored amount decides: " G" with -5 generates because
  // -5 is not positive, while 0.01 is kept.
  const struct {
    const char* gen_cuota;
    double cuota;
    bool generated;
  } cases[] = {
      {"G", 500, true}, {"g  ", 500, true}, {" G", 500, false}, {"GG", 500, false},
      {"", 500, false}, {"N", 0, true},     {" G", -5, true},   {"", 0.01, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.gen_cuota + "\" " + std::to_string(c.cuota));
    OneStep run;
    run.call.Traza = 1;
    set_text(run.host.mam_record.GEN_CUOTA, c.gen_cuota);
    run.host.msp_record.Cuota = c.cuota;
    run.step();
    EXPECT_EQ(run.wa.GeneraCuota, c.generated ? 1 : 0);
    if (c.generated) {
      EXPECT_EQ(run.wa.CuotaK, 94560);
      EXPECT_EQ(run.host.rewrites.size(), 1u);
      // The generation line and the installment line; without a generation only the second is
      // written.
      EXPECT_EQ(run.host.rru_rows.size(), 2u);
    } else {
      // Nothing but GeneraCuota and CuotaK changes: no query, no scan, no
      // rewrite, only the installment line.
      EXPECT_EQ(run.wa.CuotaK, c.cuota);
      EXPECT_EQ(run.host.msp_record.Cuota, c.cuota);
      EXPECT_TRUE(run.host.kerv_calls.empty());
      EXPECT_TRUE(run.host.statements.empty());
      EXPECT_TRUE(run.host.rewrites.empty());
      EXPECT_EQ(run.host.rru_rows.size(), 1u);
      // Still the values of a fresh call, since the rate and factor are worked out only for a
      // generation.
      EXPECT_EQ(run.call.wInt, 0);
      EXPECT_EQ(run.call.factor, 0);
    }
  }
}

TEST_F(InstallmentTest, InstallmentLineShowsTextsAsStored) {
  call.Traza = 1;
  // The trailing blank must survive into the line, hence the two blanks after N in the text
  // expected below.
  set_text(host.mam_record.GEN_CUOTA, "N ");
  host.msp_record.Cuota = 94560.5;
  installment_step(call);
  const std::string line =
      " mam:GEN_CUOTA N  pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
      " CuotaK$ 94560.5 MSP:Pag_Interes A";
  ASSERT_EQ(host.rru_rows.size(), 1u);
  // The raw row is compared here, so its padding with blanks to 1500 characters is checked too.
  EXPECT_EQ(host.rru_rows[0], line + std::string(1500 - line.size(), ' '));
}

TEST_F(InstallmentTest, LinesOfAGenerationWhoseScanFails) {
  // Without interest, 1,000 over 4 installments is 250 each.
  call.Traza = 1;
  host.msp_record.I = 0;
  host.msp_record.Plazo = 120;
  host.msp_record.Valor = 1000;
  // The first text opens the error line and the second closes it, with the table's name between
  // them.
  host.failing_statements[kStatement] = {"Error de SQL", "no such table: LIB"};
  installment_step(call);

  // The order matters: the scan's error comes first, then the generation and installment lines. A
  // failed scan does not stop the generation, so the rewrite below still takes place.
  EXPECT_EQ(
      host.trace_lines(),
      (std::vector<std::string>{
          "Error de SQL LIB  no such table: LIB",
          "Genera cuota capital  wInt 0 factor 0.25 MSP:Cuota 250 MSP:Valor 1000 VlrIni$ 1000"
          " n_r_k$ 4",
          " mam:GEN_CUOTA  pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 250 Ano 2024 Mes 03 CuotaK$ 250"
          " MSP:Pag_Interes A",
      }));
  EXPECT_EQ(host.clipboard, std::vector<std::string>{kStatement});
  ASSERT_EQ(host.rewrites.size(), 1u);
  EXPECT_EQ(host.rewrites[0].Cuota, 250);
}

TEST_F(InstallmentTest, ProjectionTakesItsFiguresFromTheGlobalsAndRewritesNothing) {
  for (const char* modo : {"P", "p"}) {
    SCOPED_TRACE(modo);
    OneStep run;
    run.call.Traza = 1;
    run.call.Modo = modo;
    // Set to show that the projection wins: C would otherwise take the balance, yet no O_SLDMSP
    // call is expected.
    run.call.GenNomina = "C";
    run.host.msp_record.I = 0;
    run.host.globals.NUMERO = 10;
    run.host.globals.VALORES = 1000;
    run.step();

    EXPECT_EQ(run.wa.n_r_k, 10);
    EXPECT_EQ(run.wa.VlrIni, 1000);
    // 1000 over 10 installments without interest. The record in memory takes the new installment
    // even though it is not rewritten, and MSP:Valor keeps its 1000000.
    EXPECT_EQ(run.host.msp_record.Cuota, 100);
    EXPECT_EQ(run.wa.CuotaK, 100);
    EXPECT_TRUE(run.host.rewrites.empty());
    EXPECT_EQ(run.host.kerv_calls, (std::vector<std::string>{"FNSQLFMT(E77)", "FNSQLFMT(P-001)"}));
    EXPECT_EQ(run.host.trace_lines(),
              (std::vector<std::string>{
                  " PrestamoP-001 n_r_k$ 10 VlrIni$ 1000 ANO 2024 Mes 03",
                  "Genera cuota capital  wInt 0 factor 0.1 MSP:Cuota 100 MSP:Valor 1000000"
                  " VlrIni$ 1000 n_r_k$ 10",
                  " mam:GEN_CUOTA  pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 100 Ano 2024 Mes 03"
                  " CuotaK$ 100 MSP:Pag_Interes A",
              }));
  }
}

// The paid installments come off the count: 12 - 3 leaves 9, whose factor 0.1225154 on 800,000
// gives 98,012. With all 12 paid, n_r_k stays 0 but the amount is that of one installment, 800,000
// × 1.02 = 816,000.
TEST_F(InstallmentTest, PayrollGenerationCTakesTheBalanceAndThePaidInstallments) {
  const struct {
    const char* cuotas_pag;
    double n_r_k;
    double cuota;
  } cases[] = {
      {"3", 9, 98012},    {" 3 ", 9, 98012}, {"", 12, 75648},  // 800,000 × 0.0945596
      {"abc", 12, 75648},                                      // not a number: nothing paid
      {"12", 0, 816000},  // none left: one installment of balance plus interest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cuotas_pag);
    OneStep run;
    // Lower case and trailing blanks still count as C.
    run.call.GenNomina = "c   ";
    set_text(run.host.msp_record.CuotasPag, c.cuotas_pag);
    // The key is made of the last three arguments of the O_SLDMSP call expected below.
    run.host.balances["0,0,0"] = 800000;
    run.step();
    EXPECT_EQ(run.wa.VlrIni, 800000);
    EXPECT_DOUBLE_EQ(run.wa.n_r_k, c.n_r_k);
    EXPECT_EQ(run.host.msp_record.Cuota, c.cuota);
    ASSERT_FALSE(run.host.kerv_calls.empty());
    EXPECT_EQ(run.host.kerv_calls[0], "O_SLDMSP(P-001,K01,0,0,0)");
    EXPECT_EQ(run.host.rewrites.size(), 1u);
  }
}

// The annuity formula has no finite value without interest or without an
// installment left; these give the installment of the formula's limit.
TEST_F(InstallmentTest, NoInfiniteOrUndefinedFactor) {
  // Without interest the factor is 1 / n, so 1200 over 12 gives 100. With no count to divide by,
  // one installment is taken: 1.02 with interest, 1 without. In the last case 1.02^100000 is
  // beyond a double, and the factor expected is 1, the whole 700 at once.
  const struct {
    const char* name;
    const char* modo;
    double i;
    std::int32_t per_i, amortizacion, numero;
    double principal;  // MSP:Valor, or GLO:VALORES in the mode "P"
    double factor, cuota;
  } cases[] = {
      {"no interest rate", "", 0, 30, 30, 0, 1200, 1.0 / 12, 100},
      {"no interest period", "", 24, 0, 30, 0, 1200, 1.0 / 12, 100},
      {"no installment interval", "", 24, 30, 0, 0, 500000, 1.02, 510000},
      {"projection without installments", "P", 24, 30, 30, 0, 500000, 1.02, 510000},
      {"projection without installments or interest", "P", 0, 30, 30, 0, 700, 1, 700},
      {"projection with a negative count, no interest", "P", 0, 30, 30, -2, 700, 1, 700},
      {"a count beyond any power", "P", 24, 30, 30, 100000, 700, 1, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneStep run;
    run.call.Modo = c.modo;
    run.host.msp_record.I = c.i;
    run.host.msp_record.Per_I = c.per_i;
    run.host.msp_record.Amortizacion = c.amortizacion;
    run.host.msp_record.Valor = c.principal;
    run.host.globals.NUMERO = c.numero;
    // The principal is put in both places because the mode decides which one is read.
    run.host.globals.VALORES = c.principal;
    run.step();
    EXPECT_DOUBLE_EQ(run.call.factor, c.factor);
    EXPECT_EQ(run.host.msp_record.Cuota, c.cuota);
    EXPECT_EQ(run.wa.CuotaK, c.cuota);
    // In the mode "P" there are no rewrites and the loop checks nothing; otherwise the rewritten
    // record must carry the same amount.
    for (const MspRecord& rewritten : run.host.rewrites) EXPECT_EQ(rewritten.Cuota, c.cuota);
  }
}

TEST_F(InstallmentTest, PrincipalWithoutAFiniteValueLeavesTheStoredInstallment) {
  // The result is tested as well as the principal: in the last case the principal is finite, but
  // with no installments the factor is 1.02, and the largest double times 1.02 is infinite.
  const struct {
    const char* name;
    const char* modo;
    double balance;  // O_SLDMSP, or GLO:VALORES in the mode "P"
    std::int32_t numero;
    double stored;
  } cases[] = {
      {"balance not a number", "", kNaN, 12, 0},
      {"infinite balance", "", kInfinity, 12, -5},
      {"infinite balance, installment asked for", "", -kInfinity, 12, 500},
      {"infinite projected principal", "P", kInfinity, 12, 0},
      {"product beyond any real", "P", std::numeric_limits<double>::max(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneStep run;
    run.call.Traza = 1;
    run.call.Modo = c.modo;
    run.call.GenNomina = "C";
    // Asks for a generation in each case, even where 500 is stored and would otherwise be kept.
    set_text(run.host.mam_record.GEN_CUOTA, "G");
    run.host.msp_record.Cuota = c.stored;
    run.host.balances["0,0,0"] = c.balance;
    run.host.globals.VALORES = c.balance;
    run.host.globals.NUMERO = c.numero;
    run.step();
    // Whatever was stored stays, even -5 or 0, and CuotaK follows it.
    EXPECT_EQ(run.host.msp_record.Cuota, c.stored);
    EXPECT_EQ(run.wa.CuotaK, c.stored);
    EXPECT_TRUE(run.host.rewrites.empty());
    // The same number of lines as a generation that succeeds; the third in the mode "P" is the one
    // showing the projection's figures.
    EXPECT_EQ(run.host.rru_rows.size(), c.modo[0] == 'P' ? 3u : 2u);
  }
}

}  // namespace
}  // namespace duvak::testing
