// The generated payroll holds loans a payroll would hold, and odd ones only
// when asked: a stored installment that is not positive is a warning that
// names the loan.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/payroll_generator.hpp"
#include "settle/settle.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// Each settled loan's warnings, and whether it stored an installment of 0 or
// less.
class Warned final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override {
    if (!o.warnings.empty()) warnings[o.loan] = o.warnings;
    if (o.installment_not_positive) not_positive.push_back(o.loan);
    for (const ResultRow& e : o.entries) {
      if (e.concept_code.starts_with('K')) capital[o.loan] += e.amount;
    }
  }
  void skipped(const LoanOutcome& o) override { ADD_FAILURE() << o.loan << " skipped"; }
  std::map<std::string, std::vector<std::string>> warnings;
  std::vector<std::string> not_positive;
  std::map<std::string, double> capital;
};

void generate(const PayrollFile& file, bool odd_loans) {
  demo::GeneratorOptions options;
  options.loans = 400;
  options.seed = 7;
  options.rate_months = 24;
  options.odd_loans = odd_loans;
  demo::generate_payroll(*file.open(), options);
}

Warned settle_january(const PayrollFile& file) {
  Warned heard;
  SettleRequest request;
  request.period = "2024-01";
  settle(file.open(), file.opener(), request, &DUVAK, heard);
  return heard;
}

TEST(GeneratedLoans, EachHasInstallmentsLeftAndStoresAPositiveInstallment) {
  PayrollFile file;
  generate(file, false);
  EXPECT_EQ(file.value("SELECT COUNT(*) FROM MSP WHERE (Plazo - Transcurrido) / Amortizacion"
                       " - CAST(CuotasPag AS INTEGER) < 1"),
            "0");
  // Neither the extraordinary payments nor the overdue balance reach half
  // of what the loan owes.
  EXPECT_EQ(file.value("SELECT COUNT(*) FROM MSP M WHERE (SELECT COALESCE(SUM(L.Valor -"
                       " L.Excluido), 0) FROM LIB L WHERE L.N_PRESTAMO = M.N_PRESTAMO"
                       " AND L.Marca <> '') > (M.Valor - M.ACUM_PAG) / 2"),
            "0");
  EXPECT_EQ(file.value("SELECT COUNT(*) FROM MSP M, SALDOS S WHERE S.N_PRESTAMO = M.N_PRESTAMO"
                       " AND S.Opc3 = 1 AND S.Saldo > (M.Valor - M.ACUM_PAG) / 2"),
            "0");
  const Warned heard = settle_january(file);
  EXPECT_TRUE(heard.not_positive.empty());
  EXPECT_TRUE(heard.warnings.empty());
  EXPECT_EQ(file.value("SELECT COUNT(*) FROM MSP WHERE NOT Cuota > 0"), "0");
}

// Odd loans, on purpose: a regenerated installment over fewer installments
// than none comes out negative, is stored, and says so, naming the loan.
TEST(GeneratedLoans, OddLoansStoreInstallmentsThatAreNotPositiveAndAreWarnedOf) {
  PayrollFile file;
  generate(file, true);
  const Warned heard = settle_january(file);
  ASSERT_FALSE(heard.not_positive.empty());
  for (const std::string& loan : heard.not_positive) {
    SCOPED_TRACE(loan);
    const std::string cuota =
        file.value("SELECT CAST(Cuota AS INTEGER) FROM MSP WHERE N_PRESTAMO = '" + loan + "'");
    ASSERT_TRUE(heard.warnings.contains(loan));
    EXPECT_EQ(heard.warnings.at(loan).back(), "the installment stored is not positive (Cuota " +
                                                  cuota +
                                                  "): no capital is deducted while it stands");
    EXPECT_FALSE(heard.capital.contains(loan));
  }
}

}  // namespace
}  // namespace duvak::testing
