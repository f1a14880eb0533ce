// The procedure's steps as the person running `duvak settle` sees them: a
// failed ledger statement, the stop message of a failed rates statement, the
// installment rewrite and the interest verification's changes to the loan.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/steps_payroll.hpp"

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

std::vector<std::string> settle_args(const PayrollFile& db, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"settle", db.path(), "--period", "P1", "--format", "json"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A payroll database made by the command, holding the steps' payroll.
void make_payroll(PayrollFile& db) {
  const Ran init = duvak({"init", db.path()});
  ASSERT_EQ(init.code, 0) << init.err;
  db.exec(kStepsPayroll);
}

std::vector<std::string> trace_rows(const PayrollFile& db) {
  std::vector<std::string> rows;
  for (const auto& row : db.rows("SELECT Texto FROM RRU ORDER BY Id")) rows.push_back(row[0]);
  return rows;
}

const char* const kLedgerStatement =
    "Select * from LIB  WHERE  LIB.EMPLEADO = 'E1' AND  LIB.N_PRESTAMO = 'L1' ORDER BY LIB.FECHA";

// Tracing is off: the error row is the only trace row, once per scan. The
// procedure goes on with no ledger payments, so the capital entry is the
// whole installment.
TEST(CliStepsLedger, AFailedStatementIsOneRowAWarningAndTheClipboard) {
  const struct {
    const char* name;
    const char* change;
    const char* driver_error;
    bool generated;  // the installment is generated: a scan there too
    double capital;
  } cases[] = {
      {"the ledger dropped", "DROP TABLE LIB", "no such table: LIB", false, 1000},
      {"the ledger renamed", "ALTER TABLE LIB RENAME TO LIB_OLD", "no such table: LIB", false,
       1000},
      {"a column renamed", "ALTER TABLE LIB RENAME COLUMN N_PRESTAMO TO PRESTAMO",
       "no such column: LIB.N_PRESTAMO", false, 1000},
      // Without interest the 1,000 is spread over 12 installments: 83.
      {"the ledger dropped, the installment generated", "DROP TABLE LIB", "no such table: LIB",
       true, 83},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayrollFile db(false, "-case");
    make_payroll(db);
    db.exec(c.change);
    if (c.generated) db.exec("UPDATE MSP SET Tipo_Amort = 'G'");

    const Ran run = duvak(settle_args(db, {}));
    ASSERT_EQ(run.code, 9) << run.err;  // stored, with a failed statement
    const Json loan = Json::parse(run.out)["loans"][0];
    const std::string row = std::string("SQL logic error LIB  ") + c.driver_error;
    const std::size_t scans = c.generated ? 2 : 1;

    EXPECT_EQ(loan["trace"], Json(std::vector<std::string>(scans, row)));
    EXPECT_EQ(loan["sql"], Json(std::vector<std::string>(scans, kLedgerStatement)));
    EXPECT_EQ(loan["clipboard"], kLedgerStatement);
    EXPECT_EQ(loan["entries"],
              Json::parse(R"([{"concept": "K1", "amount": )" + std::to_string(c.capital) + "}]"));
    EXPECT_TRUE(contains(run.err, "duvak: warning: loan L1: " + row + "\n")) << run.err;

    EXPECT_EQ(trace_rows(db),
              std::vector<std::string>(scans, row + std::string(1500 - row.size(), ' ')));
    EXPECT_EQ(db.rows("SELECT Concepto, Valor FROM TAB_N"),
              (std::vector<std::vector<std::string>>{{"K1", c.generated ? "83.0" : "1000.0"}}));
  }
}

// The rates table is gone: the late-payment step of L1 raises the stop
// message. L0, of a class with a fixed late rate, is settled before it.
class CliStepsStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_payroll(db);
    db.exec(R"sql(
UPDATE CMP SET TIPINT_IM = 'Moneda';
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K1', 'Msp:DEBUG', '1');
INSERT INTO CMP (Clase_pre, Cpto_K, TIPINT_IM) VALUES ('C0', 'K0', 'Fija');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Valor, Cuota, Amortizacion)
  VALUES ('L0', 'E0', 'C0', 'F', 500, 500, 30);
DROP TABLE MNDC;
)sql");
  }
  PayrollFile db{false};
};

const char* const kStopMessage = "SQL logic error MNDC no such table: MNDC";

TEST_F(CliStepsStopTest, EndingTheRunWritesNothing) {
  const std::string before = db.dump();
  const Ran run = duvak(settle_args(db, {"--on-stop", "end"}));
  EXPECT_EQ(run.code, 7) << run.err;
  // Output streams as loans finish: the loans before the stop may have been
  // printed, but the document is never completed, so no reader takes it for
  // a settled run.
  EXPECT_FALSE(Json::accept(run.out)) << run.out;
  EXPECT_FALSE(contains(run.out, "\"loan\": \"L1\"")) << run.out;
  EXPECT_TRUE(contains(run.err, std::string("the run ended at the stop message of loan L1: ") +
                                    kStopMessage + "; nothing was written"))
      << run.err;
  EXPECT_EQ(db.dump(), before);
}

// Going on, the search finds no rate: no late entry, the rest as usual.
TEST_F(CliStepsStopTest, GoingOnListsTheMessageAndSettlesTheLoan) {
  const Ran run = duvak(settle_args(db, {"--on-stop", "continue"}));
  ASSERT_EQ(run.code, 9) << run.err;  // the rates statement failed
  const Json doc = Json::parse(run.out);
  ASSERT_EQ(doc["loans"].size(), 2u);
  const Json& loan = doc["loans"][1];
  EXPECT_EQ(loan["loan"], "L1");
  EXPECT_EQ(loan["stops"], Json::array({kStopMessage}));
  EXPECT_EQ(doc["loans"][0]["stops"], Json::array());
  EXPECT_TRUE(contains(run.err, std::string("duvak: warning: loan L1: stop message: ") +
                                    kStopMessage + " (going on)"))
      << run.err;

  const std::vector<std::string> trace = loan["trace"];
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[trace.size() - 4], " Mora wiNT 0 CMP:TIPINT_IM Moneda Cmp:Clase_pre C1");
  EXPECT_EQ(trace[trace.size() - 3], " Mora LOC:TASA 0 CMP:MONEDAINTM DTF Cmp:Clase_pre C1");
  EXPECT_EQ(trace[trace.size() - 2], " Mora  wiNT 0 wFact$ 0 Cmp:Clase_pre C1 CMP:Cpto_iM");
  EXPECT_EQ(trace.back(), "");
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, Concepto, Valor FROM TAB_N ORDER BY Seq"),
            (std::vector<std::vector<std::string>>{{"L0", "K0", "500.0"}, {"L1", "K1", "1000.0"}}));
}

// L1's installment is generated in every call and its interest period has
// to be completed: no last interest date, no interest period, nothing paid.
// The installment goes into the buffer and, outside the mode "P", is
// rewritten; the interest verification afterwards fills MSP:F_Ult_Int with
// the loan date (10 January), moves it to the period's first day (nothing
// paid) and fills MSP:Per_I with the period's 30 days, in the buffer only.
// L2, settled after it, takes its late rate from the rates table.
TEST(CliStepsRewrite, TheInstallmentIsStoredWithTheRunTheVerificationNever) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* change;
    int code;
    bool rewritten;
    double installment;  // in the buffer after the call
    const char* stored;  // MSP.Cuota after the run
  } cases[] = {
      // No interest period yet, so no periodic rate: 1,200,000 / 12.
      {"a run", {}, "", 0, true, 100000, "100000.0"},
      {"a dry run", {"--dry-run"}, "", 0, true, 100000, "90000.0"},
      // GLO:VALORES over GLO:NUMERO installments: 500,000 / 10.
      {"the mode P",
       {"--mode", "P", "--numero", "10", "--valores", "500000"},
       "",
       0,
       false,
       50000,
       "90000.0"},
      {"a run going on past a later loan's stop message",
       {"--on-stop", "continue"},
       "DROP TABLE MNDC",
       9,
       true,
       100000,
       "100000.0"},
      {"a run ended at a later loan's stop message",
       {"--on-stop", "end"},
       "DROP TABLE MNDC",
       7,
       true,
       100000,
       "90000.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayrollFile db(false, "-case");
    make_payroll(db);
    db.exec(R"sql(
UPDATE MSP SET Tipo_Amort = 'G', Cuota = 90000, Valor = 1200000, Fecha = '2024-01-10', F_Ult_Int = NULL,
               Per_I = 0, I = 12, Pag_Interes = 'A';
UPDATE CMP SET Cpto_I = 'I1';
INSERT INTO CMP (Clase_pre, Cpto_K, TIPINT_IM, MONEDAINTM) VALUES ('C2', 'K2', 'Moneda', 'DTF');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Valor, Cuota, Amortizacion)
  VALUES ('L2', 'E2', 'C2', 'F', 500, 500, 30);
)sql");
    db.exec(c.change);
    const auto before = db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = 'L1'");

    const Ran run = duvak(settle_args(db, c.args));
    ASSERT_EQ(run.code, c.code) << run.err;
    if (c.code != 7) {
      const Json loan = Json::parse(run.out)["loans"][0];
      ASSERT_EQ(loan["loan"], "L1");
      EXPECT_EQ(loan["rewritten"], c.rewritten);
      EXPECT_EQ(loan["msp"]["Cuota"], c.installment);
      EXPECT_EQ(loan["msp"]["F_Ult_Int"], "2024-03-01");
      EXPECT_EQ(loan["msp"]["Per_I"], 30);
    }

    // Only the installment may have been stored; the verification's
    // changes never are.
    EXPECT_EQ(db.value("SELECT Cuota FROM MSP WHERE N_PRESTAMO = 'L1'"), c.stored);
    db.exec("UPDATE MSP SET Cuota = 90000 WHERE N_PRESTAMO = 'L1'");
    EXPECT_EQ(db.rows("SELECT * FROM MSP WHERE N_PRESTAMO = 'L1'"), before);
  }
}

}  // namespace
}  // namespace duvak::testing
