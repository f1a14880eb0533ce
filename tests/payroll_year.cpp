/*
 * Drives a payroll through its periods in date order and gives the hooks what each run produced.
 * For a period with loans, run settles them once and reverts that run, compares the payroll's
 * tables with their text from before, then settles again and closes the period. The order matters,
 * because each close changes the records the next period starts from. Bookkeeping goes through one
 * connection, opened at first use, while each settle gets a new one and the opener for more.
 */
#include "tests/payroll_year.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "settle/lifecycle.hpp"
#include "settle/settle.hpp"
#include "support/day_number.hpp"
#include "support/text.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

// Collects each loan's entries.
class Heard final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { entries[o.loan] = o.entries; }
  // A skipped loan fails the test without stopping it, so the other loans are still heard.
  void skipped(const LoanOutcome& o) override {
    ADD_FAILURE() << o.loan << " skipped: " << o.error.value_or("");
  }
  std::map<std::string, std::vector<ResultRow>> entries;
};

struct Period {
  std::string id;
  std::string type;
  std::string end;
  std::int64_t days = 0;  // TNM.Dias of its payroll type
};

// Settles exactly these loans and returns the run's number, which a revert needs. A shortfall in
// the settled count is a non-fatal failure, so the number is returned even then.
std::int64_t settle_loans(const Opener& open, const Period& p,
                          const std::vector<std::string>& loans, Heard& heard) {
  SettleRequest request;
  request.period = p.id;
  request.loans = loans;
  const SettleSummary summary = settle(open(), open, request, &DUVAK, heard);
  EXPECT_EQ(summary.settled, loans.size()) << p.id;
  return summary.run;
}

}  // namespace

// Opened at first use and then kept, so the reference holds for as long as this object does; const
// callers can trigger the opening because db_ is mutable.
sql::Connection& PayrollYear::db() const {
  if (!db_) db_ = open_();
  return *db_;
}

void PayrollYear::add_periods() const {
  // SELECT with NOT EXISTS inserts nothing when the period is already there, so calling this again
  // is harmless. The id is bound twice, as the value and for the check.
  auto insert = db().prepare(
      "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) SELECT ?, ?, ?, ?, ?, ?"
      " WHERE NOT EXISTS (SELECT 1 FROM CPR WHERE Periodo = ?)");
  // The period of those days of the month.
  auto add = [&](const std::string& id, const char* type, int year, int month,
                 std::pair<int, int> days) {
    char start[16], end[16];
    std::snprintf(start, sizeof start, "%04d-%02d-%02d", year, month, days.first);
    std::snprintf(end, sizeof end, "%04d-%02d-%02d", year, month, days.second);
    // A statement that has been stepped must be reset before it takes new values.
    insert->reset();
    insert->bind_text(1, id);
    insert->bind_text(2, type);
    insert->bind_text(3, start);
    insert->bind_text(4, end);
    insert->bind_integer(5, year);
    insert->bind_integer(6, month);
    insert->bind_text(7, id);
    insert->step();
  };
  for (int year : {2024, 2025}) {
    for (int month = 1; month <= 12; ++month) {
      char id[16];
      std::snprintf(id, sizeof id, "%04d-%02d", year, month);
      // The month's real length ends both the monthly period and the second fortnight: 2024-02-Q2
      // runs from the 16th to the 29th, 2025-02-Q2 to the 28th.
      const int last = days_in_month(year, month);
      add(id, "MEN", year, month, {1, last});
      add(std::string(id) + "-Q1", "QUI", year, month, {1, 15});
      add(std::string(id) + "-Q2", "QUI", year, month, {16, last});
    }
  }
}

std::string PayrollYear::payroll_tables() const {
  std::vector<std::string> tables;
  for (const std::string& name : db().table_names()) {
    // Compared in upper case because PostgreSQL folds unquoted names to lower case.
    const std::string table = upper(name);
    const bool history =
        table == "RUNS" || table.starts_with("RUN_") || table == "TAB_N" || table == "RRU";
    if (!history) tables.push_back(table);
  }
  // Sorted so that the text does not depend on the order in which the engine lists its tables.
  std::sort(tables.begin(), tables.end());
  std::string out;
  for (const std::string& table : tables) {
    int columns = 0;
    {
      // Matches no row; it is run only for the column count, and the block releases it before the
      // next query.
      auto probe = db().prepare("SELECT * FROM " + table + " WHERE 1 = 0");
      columns = probe->column_count();
    }
    std::string order;
    // Orders by every column by position, "1, 2, 3" for three. A revert may put rows back in
    // another physical order, and only rows equal in all columns can then tie.
    for (int i = 1; i <= columns; ++i) order += (i == 1 ? "" : ", ") + std::to_string(i);
    out += table + "\n";
    std::string query = "SELECT * FROM ";
    query.append(table).append(" ORDER BY ").append(order);
    for (const auto& row : typed_rows(db(), query)) {
      for (const std::string& value : row) out += value + "|";
      out += "\n";
    }
  }
  return out;
}

void PayrollYear::run(const YearHooks& hooks) const {
  std::vector<Period> periods;
  // Periods ending on the same day go by payroll type, so a month's MEN period comes before its
  // second QUI fortnight.
  for (const auto& row :
       typed_rows(db(),
                  "SELECT C.Periodo, C.Tipo_Nomina, C.F_Fin, T.Dias FROM CPR C, TNM T"
                  " WHERE T.Codigo = C.Tipo_Nomina ORDER BY C.F_Fin, C.Tipo_Nomina, C.Periodo")) {
    periods.push_back({row[0], row[1], row[2], static_cast<std::int64_t>(std::stod(row[3]))});
  }
  std::map<std::string, std::size_t> index;  // periods run of each payroll type
  for (const Period& p : periods) {
    SCOPED_TRACE(p.id);
    std::vector<std::string> loans;
    // Loans belong to a period by their interval: an Amortizacion of 30 goes with a payroll type
    // of 30 days.
    for (const auto& row : typed_rows(db(), "SELECT N_PRESTAMO FROM MSP WHERE Amortizacion = " +
                                                std::to_string(p.days) + " ORDER BY N_PRESTAMO")) {
      loans.push_back(row[0]);
    }
    if (loans.empty()) continue;
    // The index goes up only here, after the check for loans, so periods without any are not
    // counted and the first one settled is 1.
    YearPeriod year_period{p.id, ++index[p.type], loans, 0, {}};

    // A run and its revert leave the payroll as it was, byte for byte.
    const std::string before = payroll_tables();
    {
      // A listener of its own, dropped with the block, keeps the reverted run's entries out of
      // what the hooks see.
      Heard heard;
      const std::int64_t run = settle_loans(open_, p, loans, heard);
      revert_run(db(), run, "reverted");
    }
    EXPECT_EQ(payroll_tables(), before) << "revert of the run of " << p.id;

    Heard heard;
    year_period.run = settle_loans(open_, p, loans, heard);
    year_period.entries = std::move(heard.entries);
    // Must come before the close: a hook may note figures that the close moves, such as the
    // ledger's pending payments, to compare them in after_close.
    if (hooks.before_close) hooks.before_close(year_period);
    close_period(db(), p.id, true, "closed");
    if (hooks.after_close) hooks.after_close(year_period);
  }
}

}  // namespace duvak::testing
