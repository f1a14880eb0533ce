// The figures an account works out itself: the due date an installment found
// due fell due on, the installments a term leaves, rates rounded for people
// and the count that chooses a plural form.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "support/day_number.hpp"

namespace duvak::explain {
namespace {

// The loan of a case: its last deduction, interval and kind of days.
struct DueCase {
  DayNumber last;
  std::int32_t interval;
  const char* kind;
  DayNumber due;  // the day it falls due
};

MspRecord loan(const DueCase& c) {
  MspRecord msp{};
  msp.F_Ult_Dscto = c.last;
  msp.Amortizacion = c.interval;
  set_text(msp.TipoDias, c.kind);
  return msp;
}

// Calendar days for TipoDias J in either case, the commercial reckoning
// (every month of 30 days) for anything else; from the date as stored.
TEST(ExplainFigures, TheDueDateTheCheckCompared) {
  const DueCase cases[] = {
      {day_number(2023, 12, 20), 15, "J", day_number(2024, 1, 4)},
      {day_number(2023, 12, 20), 15, "j", day_number(2024, 1, 4)},
      {day_number(2024, 1, 31), 30, "J", day_number(2024, 3, 1)},
      {day_number(2024, 1, 31), 30, "", day_number(2024, 2, 29)},
      {day_number(2023, 12, 20), 15, "C", day_number(2024, 1, 5)},
  };
  for (const DueCase& c : cases) {
    EXPECT_EQ(next_due_date(loan(c)), c.due)
        << date_text(c.last) << " + " << c.interval << " " << c.kind;
  }
}

TEST(ExplainFigures, TheInstallmentsATermLeaves) {
  MspRecord msp{};
  msp.Plazo = 1140;
  msp.Transcurrido = 1020;
  msp.Amortizacion = 30;
  EXPECT_EQ(installments_of_term(msp), 4);
  msp.Transcurrido = 1140;  // none left counts as one
  EXPECT_EQ(installments_of_term(msp), 1);
  msp.Transcurrido = 1200;
  EXPECT_EQ(installments_of_term(msp), -2);
  msp.Plazo = 365;
  msp.Transcurrido = 0;
  EXPECT_EQ(significant_text(installments_of_term(msp), kRateDigits), "12.166667");
}

TEST(ExplainFigures, RatesRoundedForPeople) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.017499999999999998, "0.0175"},
      {0.08333333333333333, "0.083333333"},
      {1.1481578002317923, "1.1481578"},
      {13.895713278232247, "13.895713"},
      {-0.025629755012345, "-0.025629755"},
      {0.0000123456789, "0.000012345679"},
      {123456789.4, "123456789"},
      {9.99999999999, "10"},
      {0, "0"},
      {0.02, "0.02"},
  };
  for (const Case& c : cases) EXPECT_EQ(significant_text(c.value, kRateDigits), c.text) << c.text;
  EXPECT_EQ(significant_text(std::numeric_limits<double>::infinity(), kRateDigits), "inf");
}

TEST(ExplainFigures, TheCountThatChoosesThePluralForm) {
  EXPECT_EQ(plural_count(1), 1u);
  EXPECT_EQ(plural_count(-1), 1u);
  EXPECT_EQ(plural_count(0), 0u);
  EXPECT_EQ(plural_count(30), 30u);
  EXPECT_EQ(plural_count(-30), 30u);
  EXPECT_EQ(plural_count(1.5), 2u);  // a fraction takes the form of the many
  EXPECT_EQ(plural_count(0.5), 0u);
  EXPECT_EQ(plural_count(std::nan("")), 2u);
}

}  // namespace
}  // namespace duvak::explain
