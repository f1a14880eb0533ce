// What comes next for a loan: the loan projected period by period on a
// scratch copy of the payroll (sql::ScratchCopy) that is thrown away, each
// period settled and closed as a run and close_period() do, until it is paid
// off or the periods asked for have passed.
//
// The projection starts at the first period of the loan's payroll type that
// ends after its last deduction: a period already closed for the loan is
// passed over, one with a current result is settled again as a replacing run
// would, and beyond the payroll's periods it goes on month by month, or by
// halves of months ("2024-05-Q1", "-Q2") on a payroll type of 16 days or
// fewer. The loan's payroll type is the one whose days are nearest its
// installment interval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/reference_host.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// Why a period deducted no capital although it deducted something else and
// the loan still owed a balance.
enum class CapitalStop {
  kNone,         // capital was deducted, nothing was, or nothing is owed
  kInstallment,  // the installment is not positive
  kLedger,       // the ledger's payments reach the balance
  kInterest,     // the interest takes up the whole installment
};

// One period of a loan's projection, its amounts exact.
struct ProjectedPeriod {
  std::string period;
  bool due = false;  // an installment was deducted (a capital or interest entry)
  double capital = 0, interest = 0, charge = 0, late = 0;
  double balance = 0;  // after the period was closed
  // Where capital stopped, why, and the figures that say so: the balance
  // owed when the period was settled, the installment the call used
  // (MSP:Cuota after it) and the ledger's payments as its scan counts them.
  CapitalStop stop = CapitalStop::kNone;
  double owed = 0, installment = 0, ledger = 0;
};

struct Projection {
  double balance = 0;  // before the first period
  std::vector<ProjectedPeriod> periods;
  bool paid_off = false;  // the balance after the last period rounds to nothing
};

struct ProjectionRequest {
  std::string loan;           // MSP.N_PRESTAMO
  std::size_t periods = 360;  // at most this many
  int decimals = 2;           // a balance paid off rounds to nothing at these decimals
  Procedure procedure = nullptr;
};

// The payroll has no payroll types (TNM) for the loan's periods to run on.
class NoPayrollTypes : public std::runtime_error {
 public:
  NoPayrollTypes();
};

// A period of the loan's payroll type holds a current result of the loan
// while an earlier one is not closed for it: that result was settled from a
// record that closing the earlier period moves on, so the two cannot both be
// closed in turn as they stand (close_period() refuses the one or the
// other), and the projection, which closes each period in turn, cannot pass
// them. Nothing was projected.
class PeriodsOutOfTurn : public std::runtime_error {
 public:
  PeriodsOutOfTurn(std::string open_period, bool open_settled, std::string later_period,
                   std::int64_t later_run);
  const std::string& open_period() const { return open_period_; }
  bool open_settled() const { return open_settled_; }  // the open period has a current result
  const std::string& later_period() const { return later_period_; }
  std::int64_t later_run() const { return later_run_; }

 private:
  std::string open_period_;
  bool open_settled_;
  std::string later_period_;
  std::int64_t later_run_;
};

// The loan was skipped for bad data when a period of the projection settled
// it; what() is the outcome's error.
class ProjectionSkipped : public std::runtime_error {
 public:
  ProjectionSkipped(std::string period, const LoanOutcome& outcome);
  const std::string& period() const { return period_; }

 private:
  std::string period_;
};

// Settling or closing a period of the projection was refused on the scratch
// copy (AlreadySettled, RunNotCurrent, PeriodIncomplete there): what() is
// the refusal's, which may name runs that exist only in the copy.
class ProjectionRefused : public std::runtime_error {
 public:
  ProjectionRefused(std::string period, const std::exception& refusal);
  const std::string& period() const { return period_; }

 private:
  std::string period_;
};

// Projects the loan on a scratch copy of the payroll on `payroll`, which it
// lets go once the copy is made; the payroll is not changed. Throws
// UnknownLoans (the loan is not in MSP), NoPayrollTypes, PeriodsOutOfTurn
// before anything is projected; ProjectionSkipped, ProjectionRefused,
// BadData; sql::CannotCopy when the engine cannot copy the payroll, and
// sql::SqlError when the database fails.
Projection project_loan(std::unique_ptr<sql::Connection> payroll, const ProjectionRequest& request);

}  // namespace duvak
