// The capital step: the balance, the two caps, the ledger scan it runs, the
// capital line and the entry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

const char kStatement[] =
    "Select * from LIB  WHERE  LIB.EMPLEADO = 'E1' AND  LIB.N_PRESTAMO = 'L1'"
    " ORDER BY LIB.FECHA";

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the ledger's column order
LibRecord ledger_row(double valor, double excluido) {
  LibRecord row{};
  set_text(row.EMPLEADO, "E1");
  set_text(row.N_PRESTAMO, "L1");
  row.Valor = valor;
  row.Excluido = excluido;
  set_text(row.Marca, "X");
  return row;
}

class CapitalTest : public CallTest {
 protected:
  void SetUp() override {
    set_text(host.msp_record.N_PRESTAMO, "L1");
    set_text(host.msp_record.EMPLEADO, "E1");
    set_text(host.cmp_record.Cpto_K, "K1");
    call.Modo = " ";
  }

  void fresh() {
    host = MemoryHost();
    wa = WorkArea{};
    call.Traza = 0;
    SetUp();
  }

  std::vector<std::string> balance_queries() const {
    std::vector<std::string> queries;
    for (const std::string& k : host.kerv_calls)
      if (k.rfind("O_SLDMSP", 0) == 0) queries.push_back(k);
    return queries;
  }
};

// The capital part never exceeds the balance, and with the ledger's payments
// added it never exceeds the balance either; neither cap raises it.
TEST_F(CapitalTest, CapsByBalanceAndPayments) {
  const struct {
    double balance;
    double installment_in;
    std::vector<LibRecord> ledger;
    double payments;
    double installment;
  } cases[] = {
      {1000, 1200, {}, 0, 1000},
      {1000, 800, {ledger_row(300, 0)}, 300, 700},  // 300 > 200
      {1000, 800, {ledger_row(200, 0)}, 200, 800},  // 200 is not > 200
      {1000, 800, {ledger_row(250, 30), ledger_row(80, 0)}, 300, 700},
      {1000, 1200, {ledger_row(300, 0)}, 300, 700},  // both caps
      {1000, 800, {ledger_row(1000, 0)}, 1000, 0},
      {1000, 800, {ledger_row(1500, 0)}, 1500, -500},
      {1000, 800, {ledger_row(10, 25)}, -15, 800},  // negative payments
      {1000, 1200, {ledger_row(10, 25)}, -15, 1000},
      {1000, 0, {}, 0, 0},
      {1000, -50, {}, 0, -50},
      {0, 800, {}, 0, 0},
      {-100, 50, {}, 0, -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SldTtl " + std::to_string(c.balance) + " CuotaK " +
                 std::to_string(c.installment_in) + " Abonos " + std::to_string(c.payments));
    fresh();
    host.balance = c.balance;
    host.any_lib_rows = c.ledger;
    wa.CuotaK = c.installment_in;
    wa.Abonos = 99;
    capital_step(call);
    EXPECT_EQ(wa.SldTtl, c.balance);
    EXPECT_EQ(wa.Abonos, c.payments);
    EXPECT_EQ(wa.CuotaK, c.installment);
    // The scan runs whatever the installment.
    ASSERT_EQ(host.statements.size(), 1u);
    EXPECT_EQ(host.statements[0].second, kStatement);
    if (c.installment > 0) {
      EXPECT_EQ(host.entries, (std::vector<Entry>{{"K1", c.installment}}));
    } else {
      EXPECT_TRUE(host.entries.empty());
    }
  }
}

// The balance is GLO:VALORES in the mode "P", else the capital balance with
// options 0 and 0; the scan and the caps apply in every mode.
TEST_F(CapitalTest, BalanceByMode) {
  const struct {
    const char* mode;
    bool queried;
    double balance;
  } cases[] = {
      {"P", false, 3000},
      {"p", false, 3000},
      {" ", true, 1000},
      {"X", true, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Modo '") + c.mode + "'");
    fresh();
    call.Modo = c.mode;
    host.balances["0,0,-"] = 1000;
    host.balance = -1;
    host.globals.VALORES = 3000;
    host.any_lib_rows = {ledger_row(500, 0)};
    wa.CuotaK = 5000;
    capital_step(call);
    EXPECT_EQ(balance_queries(), c.queried ? std::vector<std::string>{"O_SLDMSP(L1,K1,0,0,-)"}
                                           : std::vector<std::string>{});
    EXPECT_EQ(wa.SldTtl, c.balance);
    EXPECT_EQ(host.entries, (std::vector<Entry>{{"K1", c.balance - 500}}));
  }
}

// Without a capital concept: no statement and no entry, but the balance is
// still asked for and the capital line still written.
TEST_F(CapitalTest, BlankCapitalConcept) {
  for (const char* code : {"", "   "}) {
    SCOPED_TRACE(std::string("CMP:Cpto_K '") + code + "'");
    fresh();
    call.Traza = 1;
    set_text(host.cmp_record.Cpto_K, code);
    host.balance = 1000;
    host.any_lib_rows = {ledger_row(500, 0)};
    wa.CuotaK = 1200;
    capital_step(call);
    EXPECT_EQ(balance_queries(),
              std::vector<std::string>{"O_SLDMSP(L1," + std::string(code) + ",0,0,-)"});
    EXPECT_TRUE(host.statements.empty());
    EXPECT_TRUE(host.entries.empty());
    EXPECT_EQ(wa.CuotaK, 1000);
    EXPECT_EQ(host.rru_rows.size(), 1u);
  }
}

// The line shows the installment before the caps, and the loan number and the
// concept code as stored.
TEST_F(CapitalTest, CapitalLine) {
  call.Traza = 1;
  set_text(host.msp_record.N_PRESTAMO, "L1  ");
  host.msp_record.Cuota = 1218.5;
  host.balance = 1000;
  wa.VlrInt = 18.5;
  wa.CuotaK = 1200;
  capital_step(call);
  EXPECT_EQ(host.trace_lines(),
            std::vector<std::string>{" Capital SldTtl$ 1000 pRESTAMO L1   VlrInt$ 18.5"
                                     " MSP:Cuota 1218.5 CuotaK$ 1200 CMP:Cpto_K K1"});
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"K1", 1000}}));
}

// A failed ledger statement leaves Abonos at 0 and the step goes on.
TEST_F(CapitalTest, FailedLedgerStatementCountsNoPayments) {
  host.failing_statements[kStatement] = {"Tabla no existe", "no such table: LIB"};
  host.any_lib_rows = {ledger_row(500, 0)};
  host.balance = 1000;
  wa.CuotaK = 800;
  capital_step(call);
  EXPECT_EQ(wa.Abonos, 0);
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"K1", 800}}));
  EXPECT_EQ(host.trace_lines(),
            std::vector<std::string>{"Tabla no existe LIB  no such table: LIB"});
}

}  // namespace
}  // namespace duvak::testing
