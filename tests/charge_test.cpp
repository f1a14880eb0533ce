// The periodic charge: its entry conditions, the monthly "C" branch on the
// balance and the day-based branch on the loan's value.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "support/day_number.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

// A loan of 10,000,000 at 0.5 percent in a payroll period from the 1st to
// the 15th: the day-based worked example, with a balance of 3,000,000 and a
// class rate of 2 for the "C" branch.
void position(MemoryHost& host) {
  // The loan's value and rate feed the day-based branch, and the class rate set further down feeds
  // only the "C" branch. The value is ten times the class minimum, so the tests that start here
  // pass the minimum unless they lower it.
  set_text(host.msp_record.N_PRESTAMO, "L1");
  host.msp_record.Valor = 10'000'000;
  host.msp_record.Tasa_Cargo = 0.5;
  set_text(host.cmp_record.Cpto_K, "K1");
  set_text(host.cmp_record.Cpto_Cargo, "CG");
  host.cmp_record.Tasa_Cargo = 2;
  host.cmp_record.Valor_Min = 1'000'000;
  host.cpr_record.F_ini = day_number(2024, 3, 1);
  host.cpr_record.F_Fin = day_number(2024, 3, 15);
  host.tnm_record.Dias = 15;
  host.tnm_record.Factor = 1;
  host.tnm_record.Base = 30;
  // The key is the tail of the query the step sends, O_SLDMSP(L1,K1,0,0,-). Tests that need
  // another balance overwrite this same key after the call is set up.
  host.balances["0,0,-"] = 3'000'000;
}

// One call's state on its own host, for the tables below.
struct ChargeCall : OneCall<> {
  explicit ChargeCall(const char* gen_nomina = "N") {
    position(host);
    call.GenNomina = gen_nomina;
    // Tracing is on so that an empty rru_rows means the step wrote no line, not that tracing was
    // off.
    call.Traza = 1;
  }
  void run() { charge_step(call); }
};

// Each table row gets a new state, so no work area value, entry or recorded query carries over
// from the row before. The pointer keeps that state at one address: the step's results land in the
// wa that sits beside call, so call must not be parted from its own object.
std::unique_ptr<ChargeCall> fresh(const char* gen_nomina = "N") {
  return std::make_unique<ChargeCall>(gen_nomina);
}

// GenNomina is left as the call has it, which takes the day-based branch; a test of the monthly
// branch must set "C" before it runs the step.
class ChargeTest : public CallTest {
 protected:
  void SetUp() override {
    position(host);
    call.Traza = 1;
  }
};

TEST_F(ChargeTest, MonthlyBranchChargesTheBalance) {
  // 2 / 1200 = 0.0016666... gives 0.001667, and 3,000,000 x 0.001667 = 5,001.
  call.GenNomina = "C";
  charge_step(call);
  EXPECT_EQ(wa.FacPrd, 1);
  // The rate is compared exactly because the rounded result must be the very double written as
  // 0.001667. The products below get DOUBLE_EQ, which allows for the last bits of a
  // multiplication.
  EXPECT_EQ(wa.wFact, 0.001667);
  EXPECT_EQ(wa.SldTtl, 3'000'000);
  EXPECT_DOUBLE_EQ(wa.VlrCargo, 5001);
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].concept_code, "CG");
  EXPECT_DOUBLE_EQ(host.entries[0].amount, 5001);
  EXPECT_EQ(host.kerv_calls, std::vector<std::string>{"O_SLDMSP(L1,K1,0,0,-)"});
  EXPECT_TRUE(host.rru_rows.empty()) << "the step writes no trace line";
}

TEST_F(ChargeTest, DayBasedBranchChargesTheLoanValue) {
  // 0.005 x 10,000,000 x 15 x 1 / 30,000 = 25.
  charge_step(call);
  // Both ends of the period count: the 1st to the 15th is 15 - 1 + 1 = 15 days, which the payroll
  // type's 15 days leave uncut.
  EXPECT_EQ(wa.DiaPrd, 15);
  EXPECT_DOUBLE_EQ(wa.VlrCargo, 25);
  EXPECT_EQ(host.entries, (std::vector<Entry>{{"CG", 25}}));
  EXPECT_EQ(wa.FacPrd, 0) << "only the C branch sets FacPrd";
  EXPECT_EQ(wa.wFact, 0);
  EXPECT_EQ(host.kerv_calls, std::vector<std::string>{"O_SLDMSP(L1,K1,0,0,-)"});
  EXPECT_TRUE(host.rru_rows.empty());
}

TEST(ChargeConditions, EndTheStepOnBothBranches) {
  const struct {
    const char* what;
    const char* code;
    double loan_rate;  // MSP:Tasa_Cargo
    double value;      // MSP:Valor, against a minimum of 1,000,000
    bool charged;
    bool balance_queried;
  } cases[] = {
      {"empty code", "", 0.5, 10'000'000, false, false},
      {"all-blank code", "   ", 0.5, 10'000'000, false, false},
      {"loan rate 0", "CG", 0, 10'000'000, false, false},
      {"negative loan rate", "CG", -0.5, 10'000'000, false, false},
      {"value one unit below the minimum", "CG", 0.5, 999'999, false, false},
      {"value equal to the minimum", "CG", 0.5, 1'000'000, true, true},
      {"code with a leading blank", " CG", 0.5, 10'000'000, true, true},
  };
  // The conditions come before the choice of branch, so every row must give the same outcome with
  // "C" and with "N".
  for (const char* branch : {"C", "N"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", GenNomina " + branch);
      auto t = fresh(branch);
      set_text(t->host.cmp_record.Cpto_Cargo, c.code);
      t->host.msp_record.Tasa_Cargo = c.loan_rate;
      t->host.msp_record.Valor = c.value;
      t->wa.VlrCargo = 123;  // the step starts from 0 whatever it finds
      t->run();
      EXPECT_EQ(t->host.entries.size(), c.charged ? 1u : 0u);
      if (!c.charged) {
        EXPECT_EQ(t->wa.VlrCargo, 0);
        // The monthly branch sets FacPrd to 1 even when it charges nothing, so a 0 here shows that
        // the branch was not entered at all.
        EXPECT_EQ(t->wa.FacPrd, 0);
      }
      // A loan refused by these conditions ends the step before the balance is asked for.
      EXPECT_EQ(t->host.kerv_calls.size(), c.balance_queried ? 1u : 0u);
    }
  }
}

// Case and trailing blanks do not matter, but a leading blank or a further letter does. The two
// amounts, 5,001 and 25, differ, so the charge alone tells which branch ran.
TEST(ChargeBranch, GenNominaChoosesTheMonthlyBranch) {
  const struct {
    const char* gen_nomina;
    bool monthly;
  } cases[] = {
      {"C", true},   {"c", true},  {"c   ", true}, {"CX", false},
      {" C", false}, {"N", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GenNomina \"") + c.gen_nomina + "\"");
    auto t = fresh(c.gen_nomina);
    t->run();
    EXPECT_EQ(t->wa.FacPrd, c.monthly ? 1 : 0);
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, c.monthly ? 5001 : 25);
  }
}

// The rate is the class rate / 1200, rounded on its decimal value and not on the double that holds
// it. For 10.167 the quotient 0.0084725 must give 0.008473; rounding the double just below it
// would give 0.008472.
TEST(ChargeMonthly, RateRoundedToSixPlaces) {
  const struct {
    double class_rate;  // CMP:Tasa_Cargo
    double wFact;
  } cases[] = {
      {2, 0.001667},
      {1, 0.000833},
      {1.5, 0.00125},
      {12, 0.01},
      {0.0006, 0.000001},  // 0.0000005 exactly: the half goes up
      // 10.167 / 1200 is 0.0084725 exactly, also a half, although the double
      // nearest that quotient lies just below it.
      {10.167, 0.008473},
      {1.005, 0.000838},  // 0.0008375 exactly
      {0.0005, 0},        // 0.000000416...
      {-2, -0.001667},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("CMP:Tasa_Cargo " + std::to_string(c.class_rate));
    auto t = fresh("C");
    t->host.cmp_record.Tasa_Cargo = c.class_rate;
    t->run();
    EXPECT_EQ(t->wa.wFact, c.wFact);
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, 3'000'000 * c.wFact);
    // A class rate of -2 passes the entry conditions, which look at the loan's rate. VlrCargo then
    // becomes 3,000,000 x -0.001667 = -5,001 and stays in the work area, but no entry is made.
    EXPECT_EQ(t->host.entries.size(), c.wFact > 0 ? 1u : 0u);
    EXPECT_EQ(t->wa.FacPrd, 1) << "set even when nothing is charged";
  }
}

// The rate is worked out whatever the balance, so wFact still holds 0.001667 when nothing is
// charged.
TEST(ChargeMonthly, BalanceOfZeroOrLessChargesNothing) {
  for (double balance : {0.0, -250'000.0}) {
    SCOPED_TRACE("balance " + std::to_string(balance));
    auto t = fresh("C");
    t->host.balances["0,0,-"] = balance;
    t->run();
    EXPECT_TRUE(t->host.entries.empty());
    EXPECT_EQ(t->wa.FacPrd, 1);
    EXPECT_EQ(t->wa.wFact, 0.001667);
  }
}

// DiaPrd is the smaller of the inclusive day count and the type's days without their fraction: 31
// days against 30.9 give 30. The type only cuts and never adds, so the 29 days of February stay 29
// against 30. With both dates 0 the count is 0 - 0 + 1 = 1.
TEST(ChargeDayBased, DaysOfThePeriodCutByThePayrollType) {
  const struct {
    const char* what;
    DayNumber first, last;
    double type_days;  // TNM:Dias
    std::int32_t DiaPrd;
  } cases[] = {
      {"one-day period", day_number(2024, 3, 10), day_number(2024, 3, 10), 15, 1},
      {"31 days, type 30", day_number(2024, 3, 1), day_number(2024, 3, 31), 30, 30},
      {"31 days, type 30.9", day_number(2024, 3, 1), day_number(2024, 3, 31), 30.9, 30},
      {"31 days, type 31", day_number(2024, 3, 1), day_number(2024, 3, 31), 31, 31},
      {"31 days, type 40", day_number(2024, 3, 1), day_number(2024, 3, 31), 40, 31},
      {"leap February, type 30", day_number(2024, 2, 1), day_number(2024, 2, 29), 30, 29},
      {"across the year", day_number(2023, 12, 16), day_number(2024, 1, 15), 30, 30},
      {"no period dates", 0, 0, 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = fresh();
    t->host.cpr_record.F_ini = c.first;
    t->host.cpr_record.F_Fin = c.last;
    t->host.tnm_record.Dias = c.type_days;
    t->run();
    EXPECT_EQ(t->wa.DiaPrd, c.DiaPrd);
    // 0.005 x 10,000,000 / 30,000 per day.
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, 50'000.0 * c.DiaPrd / 30'000);
  }
}

// The divisor is the base x 1,000. With factor 1.5 and base 15 the charge is 50,000 x 15 x 1.5 /
// 15,000 = 75. A factor of -1 leaves -25 in VlrCargo without an entry, and a base of 0 gives 0
// instead of a division by zero.
TEST(ChargeDayBased, FactorAndBaseScaleTheCharge) {
  const struct {
    double factor, base;
    double charge;
  } cases[] = {
      {1, 30, 25}, {2, 30, 50},   {1.5, 15, 75},
      {0, 30, 0},  {-1, 30, -25}, {1, 0, 0},  // no base: no charge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("TNM:Factor " + std::to_string(c.factor) + ", TNM:Base " + std::to_string(c.base));
    auto t = fresh();
    t->host.tnm_record.Factor = c.factor;
    t->host.tnm_record.Base = c.base;
    t->run();
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, c.charge);
    EXPECT_EQ(t->host.entries.size(), c.charge > 0 ? 1u : 0u);
  }
}

// A balance of 0.01 and one of 1e12 both give 25, because the amount comes from the loan's value;
// the balance need only be above 0.
TEST(ChargeDayBased, BalanceOnlyDecidesWhetherToCharge) {
  const struct {
    double balance;
    double charge;
  } cases[] = {
      {0, 0}, {-1, 0}, {0.01, 25}, {3'000'000, 25}, {1e12, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("balance " + std::to_string(c.balance));
    auto t = fresh();
    t->host.balances["0,0,-"] = c.balance;
    t->run();
    EXPECT_EQ(t->wa.SldTtl, c.balance);
    EXPECT_EQ(t->wa.DiaPrd, 15) << "days are counted before the balance test";
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, c.charge);
    EXPECT_EQ(t->host.entries.size(), c.charge > 0 ? 1u : 0u);
  }
}

// The host still holds a balance of 3,000,000, so a step that used it would charge 5,001 on the
// "C" branch. From GLO:VALORES the charge is 2,000,000 x 0.001667 = 3,334. The last row charges
// nothing because the global is 0, although the host's balance is not.
TEST(ChargeModeP, BalanceComesFromTheHostGlobal) {
  const struct {
    const char* mode;
    const char* gen_nomina;
    double valores;  // GLO:VALORES
    double charge;
  } cases[] = {
      {"P", "C", 2'000'000, 3334},
      {"p", "C", 2'000'000, 3334},
      {"P", "N", 2'000'000, 25},
      {"P", "N", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Modo ") + c.mode + ", GenNomina " + c.gen_nomina + ", GLO:VALORES " +
                 std::to_string(c.valores));
    auto t = fresh(c.gen_nomina);
    t->call.Modo = c.mode;
    t->host.globals.VALORES = c.valores;
    t->run();
    EXPECT_EQ(t->wa.SldTtl, c.valores);
    EXPECT_DOUBLE_EQ(t->wa.VlrCargo, c.charge);
    EXPECT_TRUE(t->host.kerv_calls.empty()) << "no balance query in the mode P";
    EXPECT_EQ(t->host.entries.size(), c.charge > 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace duvak::testing
