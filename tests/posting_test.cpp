// Closing period after period with the procedure itself: each loan is paid
// off within its term, its capital entries add up to its value to the cent,
// and nothing is deducted after. Then a generated payroll over a year.
#include "settle/posting.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/payroll_generator.hpp"
#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/lifecycle.hpp"
#include "settle/settle.hpp"
#include "support/day_number.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Collects each loan's entries by concept.
class Entries final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override {
    for (const ResultRow& e : o.entries) by_loan[o.loan][e.concept_code] += e.amount;
    if (!o.entries.empty()) deducted.push_back(o.loan);
  }
  void skipped(const LoanOutcome& o) override { skipped_loans.push_back(o.loan); }
  std::map<std::string, std::map<std::string, double>> by_loan;
  std::vector<std::string> deducted;
  std::vector<std::string> skipped_loans;
};

// The periods of 2024 and January 2025 of a payroll type: 2024-01 ... for
// the monthly one, 2024-01-Q1, 2024-01-Q2 ... for the fortnightly one.
std::string periods_sql(bool fortnightly) {
  std::string sql = "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES ";
  bool first = true;
  for (int year : {2024, 2025}) {
    for (int month = 1; month <= (year == 2024 ? 12 : 2); ++month) {
      const int days = days_in_month(year, month);
      char id[32], start[16], middle[16], end[16], next[16];
      std::snprintf(id, sizeof id, "%04d-%02d", year, month);
      std::snprintf(start, sizeof start, "%04d-%02d-01", year, month);
      std::snprintf(middle, sizeof middle, "%04d-%02d-15", year, month);
      std::snprintf(next, sizeof next, "%04d-%02d-16", year, month);
      std::snprintf(end, sizeof end, "%04d-%02d-%02d", year, month, days);
      auto row = [&](const std::string& p, const char* from, const char* to) {
        sql += (first ? "" : ", ") + std::string("('") + p + "', '" +
               (fortnightly ? "QUI" : "MEN") + "', '" + from + "', '" + to + "', " +
               std::to_string(year) + ", " + std::to_string(month) + ")";
        first = false;
      };
      if (fortnightly) {
        row(std::string(id) + "-Q1", start, middle);
        row(std::string(id) + "-Q2", next, end);
      } else {
        row(id, start, end);
      }
    }
  }
  return sql + ";";
}

std::vector<std::string> period_ids(bool fortnightly) {
  std::vector<std::string> ids;
  for (int year : {2024, 2025}) {
    for (int month = 1; month <= (year == 2024 ? 12 : 2); ++month) {
      char id[32];
      std::snprintf(id, sizeof id, "%04d-%02d", year, month);
      if (fortnightly) {
        ids.push_back(std::string(id) + "-Q1");
        ids.push_back(std::string(id) + "-Q2");
      } else {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

// A payroll on balances (GenNomina "C") of one payroll type: loans of
// 1,200,000 at 24 % a year, one with a fixed installment and one
// regenerated every period; on the fortnightly payroll also a loan paid
// monthly, due every other period by its last deduction date.
void add_term_payroll(const std::function<void(const std::string&)>& exec, bool fortnightly) {
  exec(R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES ('MSP:GenNomina', 'C');
INSERT INTO CMP (Clase_pre, Cpto_K, Cpto_I, Cpto_Cargo, Cpto_iM, Ajuste_Sld, Tasa_Cargo, Valor_Min,
                 Tasa_IM, Puntos_IM, TIPINT_IM, MONEDAINTM, Suma_Ptos) VALUES
  ('LIBRE', 'K1', 'I1', '', '', 0, 0, 0, 0, 0, 'Fija', '', 'N'),
  ('CTL',   'K2', 'I2', '', '', 0, 0, 0, 0, 0, 'Fija', '', 'N');
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K2', 'Msp:CtlPag', 'S');
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30), ('QUI', 15, 1, 30);
INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('FIJA', 'N'), ('VAR', 'G');
)sql");
  exec(periods_sql(fortnightly));
  // 12 monthly installments at 2 % a month: 113,471.6 rounded up; 24
  // fortnightly ones at 1 %: 56,488.2 rounded up.
  const std::string spacing = fortnightly ? "15" : "30";
  const std::string cuota = fortnightly ? "56489" : "113472";
  std::string loans =
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, "
      "F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, "
      "CuotasPag, TipoDias, Pag_Interes) VALUES "
      "('FIXED', 'E1', 'LIBRE', 'FIJA', '2023-12-31', '2023-12-31', '2023-12-31', 1200000, " +
      cuota + ", 0, 24, 0, " + spacing + ", 360, 0, " + spacing +
      ", '0', '', 'A'), "
      "('REGEN', 'E2', 'LIBRE', 'VAR', '2023-12-31', '2023-12-31', '2023-12-31', 1200000, 0, 0, "
      "24, 0, " +
      spacing + ", 360, 0, " + spacing + ", '0', '', 'A')";
  if (fortnightly) {
    loans +=
        ", ('MONTHLY', 'E3', 'CTL', 'FIJA', '2023-12-31', '2023-12-31', '2023-12-31', 1200000, "
        "113472, 0, 24, 0, 30, 360, 0, 30, '0', '', 'A')";
  }
  exec(loans + ";");
}

class PostingTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// Settled and closed period after period, each loan's capital adds up to its
// value exactly, within the installments of its term, and then nothing more.
TEST_P(PostingTest, LoansArePaidOffWithinTheirTermAndNothingAfter) {
  const auto [postgres, fortnightly] = GetParam();
  if (postgres && test_server().empty()) GTEST_SKIP() << "no server";
  std::unique_ptr<PayrollFile> file;
  std::unique_ptr<PgSchema> schema;
  std::function<std::unique_ptr<sql::Connection>()> open;
  if (postgres) {
    schema = std::make_unique<PgSchema>();
    open = [&] { return schema->open(); };
  } else {
    file = std::make_unique<PayrollFile>();
    open = [&] { return file->open(); };
  }
  add_term_payroll([&](const std::string& script) { open()->execute(script); }, fortnightly);

  std::map<std::string, double> capital;
  std::map<std::string, int> installments;
  std::map<std::string, std::int64_t> last_run;    // the run of each loan's last installment
  std::map<std::string, std::size_t> last_period;  // and its period, counted from 0
  const std::vector<std::string> ids = period_ids(fortnightly);
  for (std::size_t p = 0; p < ids.size(); ++p) {
    SCOPED_TRACE(ids[p]);
    Entries heard;
    SettleRequest request;
    request.period = ids[p];
    const SettleSummary summary = settle(
        open(), [&] { return open(); }, request, &DUVAK, heard);
    ASSERT_GT(summary.run, 0);
    ASSERT_TRUE(heard.skipped_loans.empty());
    for (const auto& [loan, sums] : heard.by_loan) {
      const auto k = sums.find(loan == "MONTHLY" ? "K2" : "K1");
      if (k == sums.end()) continue;
      capital[loan] += k->second;
      ++installments[loan];
      last_run[loan] = summary.run;
      last_period[loan] = p;
    }
    close_period(*open(), ids[p], false, "now");
  }
  const int term = fortnightly ? 24 : 12;
  auto db = open();
  for (const std::string& loan : fortnightly ? std::vector<std::string>{"FIXED", "REGEN", "MONTHLY"}
                                             : std::vector<std::string>{"FIXED", "REGEN"}) {
    SCOPED_TRACE(loan);
    const int loan_term = loan == "MONTHLY" ? 12 : term;
    EXPECT_EQ(capital[loan], 1200000.0);
    EXPECT_LE(installments[loan], loan_term);
    EXPECT_GE(installments[loan], loan_term - 1);
    // Within its term: the last installment in the term's last period at the
    // latest (a monthly loan on the fortnightly payroll in every other one).
    EXPECT_LT(last_period[loan], loan == "MONTHLY" ? 24u : static_cast<std::size_t>(term));
    const Rows record =
        typed_rows(*db, "SELECT ACUM_PAG, CuotasPag FROM MSP WHERE N_PRESTAMO = '" + loan + "'");
    EXPECT_EQ(record, (Rows{{"1200000", std::to_string(installments[loan])}}));
    // Nothing at all is deducted after it is paid off.
    // Nothing at all is deducted after it is paid off.
    EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM CURRENT_ENTRIES WHERE N_PRESTAMO = '" + loan +
                                  "' AND Run > " + std::to_string(last_run[loan])),
              (Rows{{"0"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Payrolls, PostingTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param) ? "PostgreSQL"
                                                                            : "SQLite") +
                                  (std::get<1>(param_info.param) ? "Fortnightly" : "Monthly");
                         });

// The rules one by one, on a record and its entries.
TEST(Posting, MovesTheRecordForwardByWhatWasDeducted) {
  PostingInput in;
  set_text(in.stored.N_PRESTAMO, "L");
  in.stored.ACUM_PAG = 100.10;
  set_text(in.stored.CuotasPag, "4");
  in.stored.F_Ult_Dscto = day_number(2023, 12, 31);
  in.stored.F_Ult_Int = day_number(2023, 12, 31);
  in.stored.Transcurrido = 90;
  in.stored.Cuota = 500;
  in.call_F_Ult_Int = day_number(2024, 1, 1);  // as the interest check left it
  in.call_Per_I = 30;                          // filled where it was 0
  set_text(in.loan_class.Cpto_K, "K");
  set_text(in.loan_class.Cpto_I, "I");
  in.period.F_ini = day_number(2024, 3, 1);
  in.period.F_Fin = day_number(2024, 3, 31);
  in.payroll_type.Dias = 30;

  struct Case {
    const char* what;
    std::vector<ResultRow> entries;
    double acum_pag;
    const char* cuotas_pag;
    DayNumber last_deduction, last_interest;
    double capital;
  };
  const DayNumber march_30 = day_number(2024, 3, 30);  // the 30th day: TNM.Dias
  const DayNumber march_31 = day_number(2024, 3, 31);
  for (const Case& c : std::vector<Case>{
           {"capital and interest",
            {{"I", 20}, {"K", 0.2}, {"S", 7}},
            100.3,
            "5",
            march_31,
            march_30,
            0.2},
           {"capital only", {{"K", 80}}, 180.1, "5", march_31, in.call_F_Ult_Int, 80},
           {"interest only", {{"I", 20}}, 100.1, "5", march_31, march_30, 0},
           {"a charge only",
            {{"S", 7}, {"M", 3}},
            100.1,
            "4",
            in.stored.F_Ult_Dscto,
            in.call_F_Ult_Int,
            0},
           {"nothing", {}, 100.1, "4", in.stored.F_Ult_Dscto, in.call_F_Ult_Int, 0},
       }) {
    SCOPED_TRACE(c.what);
    in.entries = c.entries;
    const Posting out = post(in);
    EXPECT_EQ(out.posted.ACUM_PAG, c.acum_pag);
    EXPECT_EQ(text_of(out.posted.CuotasPag), c.cuotas_pag);
    EXPECT_EQ(out.posted.F_Ult_Dscto, c.last_deduction);
    EXPECT_EQ(out.posted.F_Ult_Int, c.last_interest);
    EXPECT_EQ(out.posted.Per_I, 30);
    EXPECT_EQ(out.posted.Transcurrido, 90);
    EXPECT_EQ(out.posted.Cuota, 500);
    EXPECT_EQ(out.capital, c.capital);
  }
}

// The ledger's payments and the overdue balance: a payment is applied up to
// what the loan owes after the period's capital and pays the arrears first;
// the overdue balance never exceeds what the loan owes after posting.
TEST(Posting, AppliesTheLedgerOnceAndKeepsTheOverdueBalanceWithinWhatIsOwed) {
  PostingInput in;
  in.stored.ACUM_PAG = 1000;
  set_text(in.loan_class.Cpto_K, "K");
  set_text(in.loan_class.Cpto_I, "I");
  in.period.F_ini = day_number(2024, 3, 1);
  in.period.F_Fin = day_number(2024, 3, 31);
  in.payroll_type.Dias = 30;
  struct Case {
    const char* what;
    double owed, capital, ledger;
    std::optional<double> overdue;
    double applied;
    std::optional<double> overdue_after;
  };
  for (const Case& c : std::vector<Case>{
           {"no ledger, overdue below the balance", 5000, 800, 0, 300, 0, 300},
           {"no ledger, the balance falls below the overdue", 1000, 800, 0, 300, 0, 200},
           {"paid off: no overdue balance left", 800, 800, 0, 300, 0, 0},
           {"a payment pays the arrears first", 5000, 800, 200.5, 300, 200.5, 99.5},
           {"a payment beyond the arrears", 5000, 800, 700, 300, 700, 0},
           {"a payment beyond what is owed", 1000, 800, 500, 300, 200, 0},
           {"a capped payment, nothing owed after the capital", 800, 800, 500, 300, 0, 0},
           {"a ledger of less than nothing", 5000, 800, -50, 300, 0, 300},
           {"no overdue row", 5000, 800, 100, std::nullopt, 100, std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    in.entries = {{"I", 10}, {"K", c.capital}};
    in.owed = c.owed;
    in.ledger = c.ledger;
    in.overdue = c.overdue;
    const Posting out = post(in);
    EXPECT_EQ(out.ledger_applied, c.applied);
    EXPECT_EQ(out.lowered, c.capital + c.applied);
    EXPECT_EQ(out.posted.ACUM_PAG, 1000 + c.capital + c.applied);
    EXPECT_EQ(out.overdue, c.overdue_after);
  }
}

// A generated payroll settled and closed month after month for a year: each
// loan's paid-up amount moves by exactly its capital and the ledger's
// payments applied, never past its value (where no kept balance stands for
// it), and a loan paid off gets no capital.
TEST(PostingYear, AGeneratedPayrollSettledAndClosedForAYear) {
  PayrollFile file;
  demo::GeneratorOptions options;
  options.loans = 3000;
  options.rate_months = 36;
  {
    auto db = file.open();
    demo::generate_payroll(*db, options);
  }
  const Rows start = file.rows("SELECT N_PRESTAMO, ACUM_PAG, Valor FROM MSP ORDER BY N_PRESTAMO");
  std::map<std::string, double> acum, valor, capital;
  for (const auto& row : start) {
    acum[row[0]] = std::stod(row[1]);
    valor[row[0]] = std::stod(row[2]);
  }
  std::string marked_rows;  // the ledger rows marked at the start
  for (const auto& row : file.rows("SELECT rowid FROM LIB WHERE Marca <> ''"))
    marked_rows += (marked_rows.empty() ? "" : ", ") + row[0];
  std::set<std::string> kept;  // loans whose balance a SALDOS row stands for
  for (const auto& row :
       file.rows("SELECT DISTINCT N_PRESTAMO FROM SALDOS WHERE Opc3 IS NULL OR Opc3 <> 1"))
    kept.insert(row[0]);

  std::map<std::string, int> paid_off_at;
  for (int month = 1; month <= 12; ++month) {
    char id[16];
    std::snprintf(id, sizeof id, "2024-%02d", month);
    SCOPED_TRACE(id);
    Entries heard;
    SettleRequest request;
    request.period = id;
    request.jobs = 4;
    settle(
        file.open(), [&] { return file.open(); }, request, &DUVAK, heard);
    for (const auto& [loan, sums] : heard.by_loan) {
      double k = 0;
      for (const auto& [code, sum] : sums) {
        if (code.rfind('K', 0) == 0) k += sum;
      }
      if (k > 0 && paid_off_at.contains(loan)) ADD_FAILURE() << loan << ": capital after payoff";
      capital[loan] += k;
    }
    close_period(*file.open(), id, true, "now");
    for (const auto& row : file.rows("SELECT N_PRESTAMO, ACUM_PAG, Valor FROM MSP")) {
      if (!kept.contains(row[0]) && std::stod(row[1]) >= std::stod(row[2]))
        paid_off_at.emplace(row[0], month);
    }
  }
  // The ledger's payments applied: the marked rows whose mark closing
  // cleared (the generated ones stay below what their loans owe).
  std::map<std::string, double> applied;
  for (const auto& row : file.rows("SELECT N_PRESTAMO, SUM(Valor - Excluido) FROM LIB"
                                   " WHERE Marca = '' AND Valor > 0 AND rowid IN (" +
                                   marked_rows + ") GROUP BY N_PRESTAMO"))
    applied[row[0]] = std::stod(row[1]);
  EXPECT_FALSE(applied.empty());
  EXPECT_EQ(file.value("SELECT COUNT(*) FROM LIB WHERE Marca <> '' AND Valor > 0"), "0");
  int paid_off = 0;
  for (const auto& row : file.rows("SELECT N_PRESTAMO, ACUM_PAG FROM MSP")) {
    const std::string& loan = row[0];
    const double expected = std::round((acum[loan] + capital[loan] + applied[loan]) * 100) / 100;
    EXPECT_NEAR(std::stod(row[1]), expected, 1e-6) << loan;
    if (!kept.contains(loan)) {
      EXPECT_LE(std::stod(row[1]), valor[loan] + 1e-6) << loan;
    }
    paid_off += paid_off_at.contains(loan) ? 1 : 0;
  }
  EXPECT_GT(paid_off, 0);
}

}  // namespace
}  // namespace duvak::testing
