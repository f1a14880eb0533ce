// Two years of payroll that add up, on both engines: the demo and a small
// generated payroll settled and closed period after period. For every loan
// the capital deducted and the ledger's payments applied make up what it
// owed to the cent at payoff; nothing of any concept is deducted after
// payoff; the overdue balance never exceeds what the loan owes after a
// close; a generated loan pays off within the installments its record
// leaves (one more period where the procedure generated its fixed
// installment, rounded to the nearest unit); each run's revert gives the
// payroll back byte for byte; and every loan of every closed period settles
// again, from the records its run settled from, to the entries it stored.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/demo_data.hpp"
#include "demo/payroll_generator.hpp"
#include "refhost/balances.hpp"
#include "refhost/period.hpp"
#include "refhost/reference_host.hpp"
#include "settle/lifecycle.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/payroll_year.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

double cents(double value) { return std::round(value * 100) / 100; }

// What the year is checked against, loan by loan.
struct Loan {
  std::string capital_concept;
  double owed_at_start = 0;
  // The installments its record leaves, (Plazo - Transcurrido) /
  // Amortizacion - CuotasPag, when that is a whole number.
  std::optional<std::int64_t> installments_left;
  // A fixed installment the procedure generates at its first call: to a
  // whole unit, the nearest, so perhaps a little short.
  bool generated_once = false;
  double capital = 0;                      // deducted
  double applied = 0;                      // of the ledger's payments, applied
  std::optional<std::size_t> paid_off_in;  // the index of the period that paid it off
  std::size_t periods = 0;                 // periods of its payroll type run
};

class Year {
 public:
  explicit Year(const PayrollYear& year) : year_(year) {
    for (const auto& row :
         typed_rows(year_.db(),
                    "SELECT M.N_PRESTAMO, C.Cpto_K, M.Plazo, M.Transcurrido, M.Amortizacion,"
                    " M.CuotasPag, CASE WHEN M.Cuota <= 0 AND UPPER(A.GEN_CUOTA) <> 'G'"
                    " THEN 1 ELSE 0 END FROM MSP M, CMP C, MAM A WHERE C.Clase_pre = M.Clase_pre"
                    " AND A.Codigo = M.Tipo_Amort")) {
      Loan& loan = loans_[row[0]];
      loan.capital_concept = row[1];
      const std::int64_t term = std::stoll(row[2]) - std::stoll(row[3]);
      const std::int64_t spacing = std::stoll(row[4]);
      if (spacing > 0 && term % spacing == 0)
        loan.installments_left = term / spacing - std::stoll(row[5]);
      loan.generated_once = row[6] == "1";
    }
    Balances balances(year_.db());
    for (auto& [number, loan] : loans_)
      loan.owed_at_start = balances.balance(number, loan.capital_concept, 0, 0, std::nullopt);
  }

  void before_close(const YearPeriod& p) {
    pending_ = ledger_pending();
    for (const std::string& number : p.loans) {
      Loan& loan = loans_.at(number);
      ++loan.periods;
      const auto entries = p.entries.find(number);
      if (entries == p.entries.end()) continue;
      for (const ResultRow& e : entries->second) {
        if (loan.paid_off_in) {
          ADD_FAILURE() << number << ": " << e.concept_code << " " << e.amount << " in " << p.period
                        << ", after payoff";
        }
        if (e.concept_code == loan.capital_concept) loan.capital += e.amount;
      }
    }
  }

  void after_close(const YearPeriod& p) {
    std::map<std::string, double> left = ledger_pending();
    Balances balances(year_.db());
    std::map<std::string, double> overdue;
    for (const auto& row :
         typed_rows(year_.db(),
                    "SELECT N_PRESTAMO, Concepto, Saldo FROM SALDOS WHERE Opc1 = 0 AND Opc2 = 0"
                    " AND Opc3 = 1 AND Saldo IS NOT NULL")) {
      if (loans_.contains(row[0]) && loans_.at(row[0]).capital_concept == row[1])
        overdue[row[0]] = std::stod(row[2]);
    }
    for (const std::string& number : p.loans) {
      Loan& loan = loans_.at(number);
      loan.applied += pending_[number] - left[number];
      const double owed = balances.balance(number, loan.capital_concept, 0, 0, std::nullopt);
      if (overdue.contains(number) && overdue[number] > std::max(owed, 0.0) + 0.001) {
        ADD_FAILURE() << number << " after closing " << p.period << ": overdue " << overdue[number]
                      << " above what it owes, " << owed;
      }
      if (!loan.paid_off_in && owed <= 0.001) {
        loan.paid_off_in = p.index;
        EXPECT_NEAR(loan.capital + loan.applied, loan.owed_at_start, 0.001)
            << number << " paid off in " << p.period << ": capital " << loan.capital
            << ", ledger's payments " << loan.applied;
        EXPECT_EQ(cents(loan.capital + loan.applied), cents(loan.owed_at_start)) << number;
      }
    }
  }

  // After the year: with `terms`, each loan whose installments left fall
  // within it paid off in time (interest by the loan's interest period, as
  // payroll generation C counts it), or one period later where the
  // installment is one the procedure generated once (rounded to the nearest
  // unit, perhaps down); how many paid off.
  std::size_t check(bool terms) const {
    std::size_t paid_off = 0;
    for (const auto& [number, loan] : loans_) {
      if (loan.paid_off_in) ++paid_off;
      if (!terms || !loan.installments_left) continue;
      const std::size_t allowed =
          static_cast<std::size_t>(std::max<std::int64_t>(*loan.installments_left, 1)) +
          (loan.generated_once ? 1 : 0);
      if (allowed > loan.periods) continue;
      EXPECT_TRUE(loan.paid_off_in && *loan.paid_off_in <= allowed)
          << number << ": " << *loan.installments_left << " installments left, "
          << (loan.paid_off_in ? "paid off in period " + std::to_string(*loan.paid_off_in)
                               : std::string("not paid off"));
    }
    return paid_off;
  }

 private:
  // The ledger's payments not yet applied, by loan.
  std::map<std::string, double> ledger_pending() const {
    std::map<std::string, double> pending;
    for (const auto& row :
         typed_rows(year_.db(),
                    "SELECT N_PRESTAMO, SUM(Valor - COALESCE(Excluido, 0)) FROM LIB"
                    " WHERE TRIM(COALESCE(Marca, '')) <> '' AND Valor > 0 GROUP BY N_PRESTAMO")) {
      pending[row[0]] = std::stod(row[1]);
    }
    return pending;
  }

  const PayrollYear& year_;
  std::map<std::string, Loan> loans_;
  std::map<std::string, double> pending_;
};

// Each loan of a closed period settled again from the records its run
// settled from (as explain --period does), on a connection of its own:
// the entries the run stored, whatever the close and later periods moved.
// Every `every`-th loan only, where a connection is a server's.
void expect_settled_as_it_was(const Opener& open, const YearPeriod& p, std::size_t every) {
  for (std::size_t i = 0; i < p.loans.size(); i += every) {
    const std::string& loan = p.loans[i];
    std::unique_ptr<sql::Connection> db = open();
    RunSettings settings;
    settings.period = load_period(*db, p.period);
    settings.cache = false;
    settings.on_stop = [](std::string_view, std::string_view) { return StopChoice::kGoOn; };
    const EarlierResults earlier = earlier_results(*db, p.period, {loan});
    ASSERT_TRUE(earlier.contains(loan)) << p.period << " " << loan;
    ASSERT_TRUE(earlier.at(loan).closed) << p.period << " " << loan;
    ASSERT_TRUE(settle_as_found(*db, loan, earlier.at(loan), settings)) << p.period << " " << loan;
    ReferenceHost host(std::move(db), settings);
    const LoanOutcome again = host.settle_loan(loan, &DUVAK);
    const auto stored = p.entries.find(loan);
    EXPECT_EQ(again.entries, stored == p.entries.end() ? std::vector<ResultRow>{} : stored->second)
        << "loan " << loan << " in period " << p.period;
  }
}

// (PostgreSQL, generated): the demo or a generated payroll of a few hundred
// loans, on either engine.
class PayrollYearTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(PayrollYearTest, AddsUpLoanByLoan) {
  const auto [postgres, generated] = GetParam();
  if (postgres) DUVAK_NEED_POSTGRES();
  std::unique_ptr<PayrollFile> file;
  std::unique_ptr<PgSchema> schema;
  Opener open;
  if (postgres) {
    schema = std::make_unique<PgSchema>();
    open = schema->opener();
  } else {
    file = std::make_unique<PayrollFile>();
    open = file->opener();
  }
  PayrollYear year(open);
  if (generated) {
    demo::GeneratorOptions options;
    options.loans = 240;
    options.seed = 7;
    options.rate_months = 24;
    demo::generate_payroll(year.db(), options);
  } else {
    demo::load_demo_data(year.db());
  }
  year.add_periods();

  Year check(year);
  const std::size_t every = postgres && generated ? 8 : 1;
  year.run({[&](const YearPeriod& p) { check.before_close(p); },
            [&](const YearPeriod& p) {
              check.after_close(p);
              expect_settled_as_it_was(open, p, every);
            }});
  // The demo's loans count their months run both in Transcurrido and in
  // CuotasPag, as payrolls sometimes do: their fixed installments run past
  // what their records leave, so their terms are not checked.
  EXPECT_GT(check.check(generated), 0U);
}

INSTANTIATE_TEST_SUITE_P(Payrolls, PayrollYearTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param) ? "PostgreSQL"
                                                                            : "SQLite") +
                                  (std::get<1>(param_info.param) ? "Generated" : "Demo");
                         });

}  // namespace
}  // namespace duvak::testing
