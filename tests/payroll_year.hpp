// A payroll settled and closed period after period, each loan in the
// periods of its payroll type, with a hook before and after each close for
// the checks that hang on it: the year's invariants, and anything else that
// must hold of every closed period.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "refhost/loan_outcome.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::testing {

using Opener = std::function<std::unique_ptr<sql::Connection>()>;

// One period of the loop, as its hooks see it.
struct YearPeriod {
  std::string period;              // CPR.Periodo
  std::size_t index = 0;           // 1 for the first period of its payroll type, and on
  std::vector<std::string> loans;  // the loans settled in it: those of its payroll type
  std::int64_t run = 0;            // the run that settled them
  // Each loan's entries, as the run heard them (a loan without any has none).
  std::map<std::string, std::vector<ResultRow>> entries;
};

// What hears of each period; either may be left empty.
struct YearHooks {
  std::function<void(const YearPeriod&)> before_close;  // the period settled
  std::function<void(const YearPeriod&)> after_close;   // the period closed
};

class PayrollYear {
 public:
  explicit PayrollYear(Opener open) : open_(std::move(open)) {}

  // Adds the monthly periods (MEN) and the fortnightly ones (QUI, -Q1 and
  // -Q2) of 2024 and 2025 that the payroll does not hold.
  void add_periods() const;

  // The payroll's tables but the runs' own (RUNS and the RUN_ tables, TAB_N
  // and the trace RRU, which keep the history), every row in order, as text:
  // what a revert must give back byte for byte.
  std::string payroll_tables() const;

  // Settles every period of the payroll in the order of their ends, each for
  // the loans whose installment interval is its payroll type's days, and
  // closes it. Before each run the payroll's tables are kept, the run is
  // reverted and the tables compared (a failure names the period), and the
  // period settled again; then the hooks hear of it.
  void run(const YearHooks& hooks) const;

  sql::Connection& db() const;

 private:
  Opener open_;
  mutable std::unique_ptr<sql::Connection> db_;
};

}  // namespace duvak::testing
