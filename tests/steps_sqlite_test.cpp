// The procedure's steps against real rows of a payroll database, through the
// reference host: the ledger sums, the balances each branch asks for, the
// search of the dated rates, and one whole due call from positioning to the
// stored entries with its exact trace.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "deduction/procedure.hpp"
#include "refhost/reference_host.hpp"
#include "settle/settle.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/steps_payroll.hpp"

namespace duvak {

// Entries named in failure messages by their code and amount.
static void PrintTo(const ResultRow& row, std::ostream* out) {
  *out << row.concept_code << " " << real_text(row.amount);
}

namespace testing {
namespace {

std::vector<std::string> trimmed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const std::string& row : rows) out.emplace_back(trim_right(row));
  return out;
}

// The first trace row that begins with `prefix`, its trailing blanks
// removed; empty when there is none.
std::string line_starting(const LoanOutcome& outcome, std::string_view prefix) {
  for (const std::string& row : outcome.trace) {
    if (row.starts_with(prefix)) return std::string(trim_right(row));
  }
  return {};
}

// One call of DUVAK for the loan on a host over the database.
LoanOutcome settle_with_duvak(const PayrollFile& db, std::string_view loan,
                              Procedure procedure = &DUVAK) {
  auto connection = db.open();
  RunSettings settings;
  settings.period = load_period(*connection, "P1");
  ReferenceHost host(std::move(connection), std::move(settings));
  return host.settle_loan(loan, procedure);
}

class StepsSqliteTest : public ::testing::Test {
 protected:
  void SetUp() override { db.exec(kStepsPayroll); }
  PayrollFile db;
};

// ---- the payments ledger scan ----

struct LedgerRow {
  const char* employee;
  const char* loan;
  double valor;
  double excluido;
  const char* marca;  // nullptr: NULL
};

// Inserts the rows with their texts bound, whatever characters they hold.
void insert_ledger(const PayrollFile& db, const std::vector<LedgerRow>& rows) {
  auto connection = db.open();
  auto insert = connection->prepare(
      "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES (?, ?, ?, ?, ?, ?)");
  int day = 1;
  for (const LedgerRow& row : rows) {
    insert->reset();
    insert->bind_text(1, row.employee);
    insert->bind_text(2, row.loan);
    insert->bind_text(3, "2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day));
    insert->bind_real(4, row.valor);
    insert->bind_real(5, row.excluido);
    if (row.marca != nullptr) {
      insert->bind_text(6, row.marca);
    } else {
      insert->bind_null(6);
    }
    insert->step();
    ++day;
  }
}

// The loan owes 1,000 and its installment is 1,000, so the capital entry is
// 1,000 less what the ledger received (Abonos), when that is above 0. Rows of
// other loans and employees hold 1, 2 and 4, so that any of them counted
// shows in the sum.
TEST(StepsSqliteLedger, SumsExactlyTheQualifyingRowsOfTheLoan) {
  const struct {
    const char* name;
    const char* employee;
    const char* loan;
    std::vector<LedgerRow> rows;
    double capital;
  } cases[] = {
      {"marked rows with a positive amount, less what they exclude",
       "E1",
       "L1",
       {{"E1", "L1", 100, 30, "X"}, {"E1", "L1", 50, 0, "X"}},
       880},  // 70 + 50 = 120
      {"an empty, all-blank or NULL mark does not count; one beginning with a blank does",
       "E1",
       "L1",
       {{"E1", "L1", 100, 0, nullptr},
        {"E1", "L1", 200, 0, ""},
        {"E1", "L1", 300, 0, "   "},
        {"E1", "L1", 40, 0, " x"}},
       960},
      {"an amount of 0 or below does not count, whatever it excludes",
       "E1",
       "L1",
       {{"E1", "L1", 0, -50, "X"}, {"E1", "L1", -20, -90, "X"}, {"E1", "L1", 60, 0, "X"}},
       940},
      {"a row excluding more than its amount lowers the sum",
       "E1",
       "L1",
       {{"E1", "L1", 100, 0, "X"}, {"E1", "L1", 10, 25, "X"}},
       915},  // 100 - 15 = 85
      {"a sum below 0 never raises the capital part",
       "E1",
       "L1",
       {{"E1", "L1", 10, 25, "X"}},
       1000},  // Abonos -15
      {"no ledger rows", "E1", "L1", {}, 1000},
      {"quotes in the employee and the loan number",
       "O'Brien",
       "L'1",
       {{"O'Brien", "L'1", 70, 0, "X"},
        {"O'Brien", "L1", 1, 0, "X"},
        {"O''Brien", "L'1", 2, 0, "X"},
        {"OBrien", "L'1", 4, 0, "X"}},
       930},
      {"backslashes",
       "E\\1",
       "L\\\\",
       {{"E\\1", "L\\\\", 30, 0, "X"},
        {"E\\\\1", "L\\\\", 1, 0, "X"},
        {"E1", "L\\\\", 2, 0, "X"},
        {"E\\1", "L\\", 4, 0, "X"}},
       970},
      {"percent signs and underscores match only themselves",
       "50%_a",
       "L_%",
       {{"50%_a", "L_%", 25, 0, "X"},
        {"50%xa", "L_%", 1, 0, "X"},
        {"50%_ab", "L_%", 2, 0, "X"},
        {"50%_a", "L1%", 4, 0, "X"}},
       975},
      {"letters beyond ASCII",
       "N\xC3\xBA\xC3\xB1"
       "ez",
       "\xC3\x91-1",
       {{"N\xC3\xBA\xC3\xB1"
         "ez",
         "\xC3\x91-1", 15, 0, "X"},
        {"Nunez", "\xC3\x91-1", 1, 0, "X"},
        {"N\xC3\x9A\xC3\x91"
         "EZ",
         "\xC3\x91-1", 2, 0, "X"},
        {"N\xC3\xBA\xC3\xB1"
         "ez",
         "N-1", 4, 0, "X"}},
       985},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayrollFile db(true, "-case");
    db.exec(kStepsPayroll);
    {
      auto connection = db.open();
      auto rename = connection->prepare(
          "UPDATE MSP SET EMPLEADO = ?, N_PRESTAMO = ? WHERE N_PRESTAMO = 'L1'");
      rename->bind_text(1, c.employee);
      rename->bind_text(2, c.loan);
      rename->step();
    }
    insert_ledger(db, c.rows);

    const LoanOutcome outcome = settle_with_duvak(db, c.loan);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.entries, (std::vector<ResultRow>{{"K1", c.capital}}));
    EXPECT_EQ(outcome.sql.size(), 1u);  // the capital step's scan
    EXPECT_TRUE(outcome.trace.empty());
    EXPECT_TRUE(outcome.warnings.empty());
  }
}

// ---- the balances each branch asks for ----

// SALDOS holds one balance per set of options, so each balance a trace line
// or an amount shows names the options it was asked with: 0,0,0 for the
// installment of "C"; 6,0,- for the interest of "C"; 0,0,- for the interest
// otherwise, the capital and the charge; 0,0,1 for late interest.
TEST_F(StepsSqliteTest, EachBranchAsksForTheBalanceWithItsOptions) {
  db.exec(R"sql(
UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK';
UPDATE MSP SET Cuota = 0, I = 12, Pag_Interes = 'A', Tasa_Cargo = 1, Valor = 1000000;
UPDATE CMP SET Cpto_I = 'I1', Cpto_Cargo = 'S1', Cpto_iM = 'M1', Tasa_Cargo = 12, Tasa_IM = 24;
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('I1', 'Msp:VerificaPerI', 'N');
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, 0, 111000),
  ('L1', 'K1', 6, 0, NULL, 222000),
  ('L1', 'K1', 0, 0, NULL, 333000),
  ('L1', 'K1', 0, 0, 1, 444000),
  ('L1', 'K1', NULL, NULL, NULL, 999000);
)sql");
  const struct {
    const char* gen_nomina;
    const char* principal;         // VlrIni$ of the generation line
    const char* interest_balance;  // SldTtl$ of the interest line
    std::vector<ResultRow> entries;
  } cases[] = {
      // wInt 12 x 30 / 36000 = 0.01 over 12 installments: factor 0.0888488.
      // 111,000 x factor = 9,862; interest 222,000 x 0.01 = 2,220; capital
      // 9,862 - 2,220 = 7,642; charge 333,000 x 12 / 1200 = 3,330; late
      // interest 444,000 x 24 / 1200 = 8,880.
      {"C", "111000", "222000", {{"I1", 2220}, {"K1", 7642}, {"S1", 3330}, {"M1", 8880}}},
      // The principal is MSP:Valor: 1,000,000 x factor = 88,849; interest
      // 333,000 x 0.01 = 3,330; capital 88,849 - 3,330 = 85,519; the
      // day-based charge 1 % of 1,000,000 x 30 / 30,000 = 10; no late entry
      // without the charge's "C" branch.
      {"N", "1000000", "333000", {{"I1", 3330}, {"K1", 85519}, {"S1", 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GenNomina ") + c.gen_nomina);
    db.exec(std::string("UPDATE VSV SET Valor = '") + c.gen_nomina +
            "' WHERE Nombre = 'MSP:GenNomina'");
    const LoanOutcome outcome = settle_with_duvak(db, "L1");
    ASSERT_FALSE(outcome.error) << *outcome.error;

    const std::string generation = line_starting(outcome, "Genera cuota capital ");
    EXPECT_NE(generation.find(std::string(" VlrIni$ ") + c.principal + " n_r_k$ 12"),
              std::string::npos)
        << generation;
    const std::string interest = line_starting(outcome, "Prestamo L1 ");
    EXPECT_EQ(interest.rfind(
                  std::string("Prestamo L1 empleado E1 SldTtl$ ") + c.interest_balance + " ", 0),
              0u)
        << interest;
    const std::string capital = line_starting(outcome, " Capital ");
    EXPECT_EQ(capital.rfind(" Capital SldTtl$ 333000 ", 0), 0u) << capital;
    const std::string late = line_starting(outcome, " MOra ");
    EXPECT_EQ(late.rfind(" MOra SldTtl$ 444000 ", 0), 0u) << late;
    EXPECT_EQ(outcome.entries, c.entries);
  }
}

// ---- the dated rates of late interest ----

struct RateRow {
  const char* origen;
  const char* fecha;
  double tasa;
};

// The payroll month is March 2024. The class takes its late rate from the
// DTF rows; payroll generation "C" makes the charge's multiplier 1 (its own
// rate is 0, so no charge entry), and the late balance is 1,000,000.
TEST(StepsSqliteRates, TheFirstRowOfThePayrollMonthGivesTheRate) {
  const struct {
    const char* name;
    std::vector<RateRow> rows;  // in the order inserted
    const char* suma_ptos;
    double puntos;
    const char* loc_tasa;        // as trace line 2 shows it
    bool converted;              // trace line 3 written
    std::optional<double> late;  // the M1 entry
  } cases[] = {
      // 10 read quarterly in advance is 1.0084750 a month: wInt 10.17,
      // wFact 0.008475, 8,475 on 1,000,000.
      {"earlier months are passed over",
       {{"DTF", "2024-01-10", 8}, {"DTF", "2024-02-29", 9}, {"DTF", "2024-03-01", 10}},
       "N",
       0,
       "10",
       true,
       8475},
      {"the first row of the month in date order wins",
       {{"DTF", "2024-03-20", 11}, {"DTF", "2024-04-01", 12}, {"DTF", "2024-03-05", 10}},
       "N",
       0,
       "10",
       true,
       8475},
      // 11: 1.0093384 a month, wInt 11.2061, wFact 0.009338.
      {"the same month of an earlier year is passed over",
       {{"DTF", "2023-03-01", 7}, {"DTF", "2024-03-31", 11}},
       "N",
       0,
       "11",
       true,
       9338},
      {"a later month first gives no rate",
       {{"DTF", "2024-04-01", 12}, {"DTF", "2024-05-01", 13}},
       "N",
       0,
       "0",
       false,
       std::nullopt},
      {"only earlier months give no rate",
       {{"DTF", "2024-02-01", 9}},
       "N",
       0,
       "0",
       false,
       std::nullopt},
      {"rows of another origin are not read",
       {{"IBR", "2024-03-01", 50}, {"DTF", "2024-04-01", 12}},
       "N",
       0,
       "0",
       false,
       std::nullopt},
      {"no rows", {}, "N", 0, "0", false, std::nullopt},
      // 10 + 2 points: 1.0102048 a month, wInt 12.2457; 12.2457 / 1200 is
      // exactly 0.01020475, which goes up to 0.010205.
      {"points added", {{"DTF", "2024-03-01", 10}}, "s", 2, "10", true, 10205},
      {"points not asked for", {{"DTF", "2024-03-01", 10}}, "N", 2, "10", true, 8475},
      {"points bringing the rate to 0",
       {{"DTF", "2024-03-01", 10}},
       "S",
       -10,
       "10",
       false,
       std::nullopt},
      {"points bringing the rate below 0",
       {{"DTF", "2024-03-01", 10}},
       "S",
       -12,
       "10",
       false,
       std::nullopt},
  };
  // GLO:MES as the host sets it (3), and written with a leading zero.
  set_script([](const HostCalls& z, const HostCalls&) {
    set_text(z.glo().MES, "03");
    run_procedure(z.c_host(), system_heap());
  });
  const struct {
    const char* mes;
    Procedure procedure;
  } months[] = {{"3", &DUVAK}, {"03", &scripted_procedure}};

  for (const auto& c : cases) {
    PayrollFile db(true, "-case");
    db.exec(kStepsPayroll);
    db.exec(std::string(R"sql(
UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK';
UPDATE VSV SET Valor = 'C' WHERE Nombre = 'MSP:GenNomina';
UPDATE MSP SET Tasa_Cargo = 1;
UPDATE CMP SET Cpto_Cargo = 'S1', Cpto_iM = 'M1', TIPINT_IM = 'Moneda';
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES ('L1', 'K1', 0, 0, 1, 1000000);
)sql") + "UPDATE CMP SET Suma_Ptos = '" +
            c.suma_ptos + "', Puntos_IM = " + real_text(c.puntos) + ";");
    for (const RateRow& row : c.rows) {
      db.exec(std::string("INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES ('") + row.origen +
              "', '" + row.fecha + "', " + real_text(row.tasa) + ")");
    }
    for (const auto& month : months) {
      SCOPED_TRACE(std::string(c.name) + ", GLO:MES " + month.mes);
      const LoanOutcome outcome = settle_with_duvak(db, "L1", month.procedure);
      ASSERT_FALSE(outcome.error) << *outcome.error;
      ASSERT_EQ(outcome.sql.size(), 2u);  // the capital step's ledger scan, then the rates
      EXPECT_EQ(outcome.sql[1],
                "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'DTF' ORDER BY MNDC.FECHA");
      EXPECT_EQ(
          line_starting(outcome, " Mora LOC:TASA "),
          std::string(" Mora LOC:TASA ") + c.loc_tasa + " CMP:MONEDAINTM DTF Cmp:Clase_pre C1");
      EXPECT_EQ(!line_starting(outcome, " LOC:TASA ").empty(), c.converted);
      std::vector<ResultRow> expected = {{"K1", 1000}};
      if (c.late) expected.push_back({"M1", *c.late});
      EXPECT_EQ(outcome.entries, expected);
    }
  }
  set_script({});
}

// ---- one whole due call ----

// Hears the outcome of each loan of a run.
class Outcomes final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { settled_outcomes.push_back(o); }
  void skipped(const LoanOutcome& o) override {
    ADD_FAILURE() << o.loan << " skipped: " << o.error.value_or("");
  }
  std::vector<LoanOutcome> settled_outcomes;
};

// A loan of 1,000,000 at 24 % a year in 12 monthly installments, paid on a
// fortnightly payroll: the second fortnight of March 2024 (16 to 31 March,
// payroll type QUI of 15 days). Its class asks for payment control; its
// installment is generated in every call; it pays interest "V" (the
// installment's own interest comes off); the ledger has received 850,000;
// the late rate is the DTF rate of March.
TEST_F(StepsSqliteTest, OneDueCallFromPositioningToTheStoredEntries) {
  db.exec(R"sql(
UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK';
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('QUI', 15, 1, 30);
UPDATE CPR SET Tipo_Nomina = 'QUI', F_ini = '2024-03-16';
UPDATE CMP SET Cpto_I = 'I1', Cpto_Cargo = 'S1', Cpto_iM = 'M1', Valor_Min = 500000, TIPINT_IM = 'Moneda';
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K1', 'Msp:CtlPag', 'S');
UPDATE MSP SET Tipo_Amort = 'G', F_Ult_Dscto = '2024-02-15', F_Ult_Int = '2024-02-29', Valor = 1000000,
               Cuota = 90000, ACUM_PAG = 100000, I = 24, Tasa_Cargo = 2, Pag_Interes = 'V';
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, NULL, 900000), ('L1', 'K1', 0, 0, 1, 300000);
INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES
  ('E1', 'L1', '2024-01-31', 500000, 0, 'X'),
  ('E1', 'L1', '2024-02-29', 400000, 50000, 'X'),
  ('E1', 'L1', '2024-03-01', 300000, 0, NULL);
INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES
  ('DTF', '2024-02-01', 9.5), ('DTF', '2024-03-05', 10), ('DTF', '2024-03-20', 10.5);
)sql");
  const std::vector<std::string> expected_trace = {
      "",
      "-+-+-+- INICIA DUVAK L1 EMPLEADO E1 MSP:Cuota 90000 Ano 2024 Mes 3 Msp:CtlPag S MSP:ACUM_PAG 100000",
      // 15 February + 30 commercial days is 15 March, by 31 March; 45 days
      // lie between 15 February and 31 March, at least 30: due, FPAGAR the
      // control date.
      " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 15.02.2024 MSPAmortizacion$ 30 NVAAMO$ 45"
      " CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1",
      // wInt 24 x 30 / 36000 = 0.02; 360 / 30 = 12 installments; X = 1.02^12
      // = 1.2682418, factor 0.02 X / (X - 1) = 0.0945596; 1,000,000 x factor
      // = 94,559.6, rounded 94,560.
      "Genera cuota capital  wInt 0.02 factor 0.09455959662295144 MSP:Cuota 94560 MSP:Valor 1000000"
      " VlrIni$ 1000000 n_r_k$ 12",
      " mam:GEN_CUOTA G pRESTAMO L1 EMPLEADO E1 MSP:Cuota 94560 Ano 2024 Mes 3 CuotaK$ 94560 MSP:Pag_Interes V",
      // 16 days in the period, cut to the payroll type's 15; 29 February +
      // 30 days is 30 March, by 31 March: interest is generated. Something
      // has been paid, so the last interest date stays and is not counted:
      // 30 March (16 March + 15 - 1) - 29 February = 30 days.
      "verificaper Prestamo L1 empleado E1 Saldo 900000 MSP:F_Ult_Int 29.02.2024 DiaPrd# 15 MSP:Per_I 30"
      " +  DiasExc# 0  CPR:F_Fin 31.03.2024",
      " Antes de Comparar Prestamo L1 empleado E1 Ctrin$ 30.03.2024 Ctrfn$ 31.03.2024",
      " -- DiaInt$ 30 MSP:F_Ult_Int 29.02.2024 DiaPrd#  15 FchFnlInt$  30.03.2024 CPR:F_ini 16.03.2024"
      " CPR:F_Fin 31.03.2024",
      "",
      // PrcInt 0.24 / 360 x 30 = 0.02; 900,000 x 0.02 = 18,000, less the
      // interest on the installment's capital (94,560 - 18,000) x 0.02 =
      // 1,531.2, rounded 1,531: 16,469.
      "Prestamo L1 empleado E1 SldTtl$ 900000 VlrInt$ 16469 MSP:I 24 PrcInt$ 0.02 MSP:Per_I 30 DiaAno$ 360"
      " DiaInt$ 30 CuotaK$ 94560 MSP:VerificaPerI",
      // 94,560 - 16,469 = 78,091 before the caps.
      " Capital SldTtl$ 900000 pRESTAMO L1 VlrInt$ 16469 MSP:Cuota 94560 CuotaK$ 78091 CMP:Cpto_K K1",
      " Mora wiNT 0 CMP:TIPINT_IM Moneda Cmp:Clase_pre C1",
      " Mora LOC:TASA 10 CMP:MONEDAINTM DTF Cmp:Clase_pre C1",
      // 10 / 400 = 0.025; (1 / 0.975)^4 = 1.1065767; its twelfth root
      // 1.0084750; (1.0084750 - 1) x 1200 = 10.169976.
      " LOC:TASA 10 EXPO4$ 1.1065767400162794 DivTasa$ 0.025 DivTota$ 0.975 EXPO12$ 1.0084749803491115"
      " Exp$ 0.08333333333333333 wiNT 10.169976418933846",
      " Mora  wiNT 10.169976418933846 wFact$ 0 Cmp:Clase_pre C1 CMP:Cpto_iM M1",
      // 10.17 / 1200 = 0.008475; the day-based charge left FacPrd 0.
      " MOra SldTtl$ 300000 wiNT 10.17 wFact$ 0.008475 Vlr$ 0 CMP:Cpto_iM M1",
      "",
  };
  // Interest 16,469. Capital: the ledger's 500,000 + 350,000 = 850,000 is
  // above 900,000 - 78,091 = 821,909, so the capital part is 900,000 -
  // 850,000 = 50,000. Charge: 2 % of 1,000,000 x 15 days x 1 / 30,000 = 10.
  const std::vector<ResultRow> expected_entries = {{"I1", 16469}, {"K1", 50000}, {"S1", 10}};

  Outcomes outcomes;
  SettleRequest request;
  request.period = "P1";
  const SettleSummary summary = settle(db.open(), db.opener(), request, &DUVAK, outcomes);
  ASSERT_EQ(outcomes.settled_outcomes.size(), 1u);
  const LoanOutcome& outcome = outcomes.settled_outcomes[0];

  EXPECT_EQ(trimmed(outcome.trace), expected_trace);
  EXPECT_EQ(outcome.entries, expected_entries);
  EXPECT_EQ(outcome.sql,
            (std::vector<std::string>{
                "Select * from LIB  WHERE  LIB.EMPLEADO = 'E1' AND  LIB.N_PRESTAMO = 'L1'"
                " ORDER BY LIB.FECHA",
                "Select * from LIB  WHERE  LIB.EMPLEADO = 'E1' AND  LIB.N_PRESTAMO = 'L1'"
                " ORDER BY LIB.FECHA",
                "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'DTF' ORDER BY MNDC.FECHA"}));
  EXPECT_TRUE(outcome.warnings.empty());

  // What the run stored.
  ASSERT_NE(summary.run, 0);
  std::vector<std::string> stored_trace;
  for (const auto& row : db.rows("SELECT Texto FROM RRU ORDER BY Id"))
    stored_trace.emplace_back(trim_right(row[0]));
  EXPECT_EQ(stored_trace, expected_trace);
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY Seq"),
            (std::vector<std::vector<std::string>>{{"L1", "E1", "I1", "16469.0"},
                                                   {"L1", "E1", "K1", "50000.0"},
                                                   {"L1", "E1", "S1", "10.0"}}));
  EXPECT_EQ(db.value("SELECT Cuota FROM MSP WHERE N_PRESTAMO = 'L1'"), "94560.0");
}

// Payroll generation on balances ("C"): the installment on the loan's
// balance over the installments not yet paid, interest without the
// verification, the monthly charge on the balance and, through its
// multiplier, late interest: all four entries. Every balance is 3,000,000
// but the late one, 500,000.
TEST_F(StepsSqliteTest, OneCallOnBalancesGivesAllFourEntries) {
  db.exec(R"sql(
UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK';
UPDATE VSV SET Valor = 'C' WHERE Nombre = 'MSP:GenNomina';
UPDATE CMP SET Cpto_I = 'I1', Cpto_Cargo = 'S1', Cpto_iM = 'M1', Tasa_Cargo = 2, Tasa_IM = 24;
UPDATE MSP SET Cuota = 0, Valor = 3000000, I = 24, Tasa_Cargo = 1, CuotasPag = '3', Pag_Interes = 'V';
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', NULL, NULL, NULL, 3000000), ('L1', 'K1', 0, 0, 1, 500000);
)sql");
  const std::vector<std::string> expected_trace = {
      "",
      "-+-+-+- INICIA DUVAK L1 EMPLEADO E1 MSP:Cuota 0 Ano 2024 Mes 3 Msp:CtlPag  MSP:ACUM_PAG 0",
      // 12 installments less the 3 paid; wInt 0.02; X = 1.02^9 = 1.1950926,
      // factor 0.1225154; 3,000,000 x factor = 367,546.3.
      "Genera cuota capital  wInt 0.02 factor 0.12251543737024113 MSP:Cuota 367546 MSP:Valor 3000000"
      " VlrIni$ 3000000 n_r_k$ 9",
      " mam:GEN_CUOTA N pRESTAMO L1 EMPLEADO E1 MSP:Cuota 367546 Ano 2024 Mes 3 CuotaK$ 367546"
      " MSP:Pag_Interes V",
      // 3,000,000 x 0.24 / 360 x 30 = 60,000; no "V" reduction on balances.
      "Prestamo L1 empleado E1 SldTtl$ 3000000 VlrInt$ 60000 MSP:I 24 PrcInt$ 0.02 MSP:Per_I 30 DiaAno$ 360"
      " DiaInt$ 30 CuotaK$ 367546 MSP:VerificaPerI",
      " Capital SldTtl$ 3000000 pRESTAMO L1 VlrInt$ 60000 MSP:Cuota 367546 CuotaK$ 307546 CMP:Cpto_K K1",
      " Mora wiNT 24 CMP:TIPINT_IM Fija Cmp:Clase_pre C1",
      // The charge's factor 2 / 1200 = 0.001667 still stands.
      " Mora  wiNT 24 wFact$ 0.001667 Cmp:Clase_pre C1 CMP:Cpto_iM M1",
      // 24 / 1200 = 0.02 of 500,000.
      " MOra SldTtl$ 500000 wiNT 24 wFact$ 0.02 Vlr$ 10000 CMP:Cpto_iM M1",
      "",
  };
  // Capital 367,546 - 60,000; charge 3,000,000 x 0.001667.
  const std::vector<ResultRow> expected_entries = {
      {"I1", 60000}, {"K1", 307546}, {"S1", 5001}, {"M1", 10000}};

  const LoanOutcome outcome = settle_with_duvak(db, "L1");
  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(trimmed(outcome.trace), expected_trace);
  EXPECT_EQ(outcome.entries, expected_entries);
  ASSERT_TRUE(outcome.rewritten);
  EXPECT_EQ(outcome.rewritten->Cuota, 367546);
}

}  // namespace
}  // namespace testing
}  // namespace duvak
