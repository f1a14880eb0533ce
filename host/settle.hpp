// Settling a payroll period: every loan positioned and passed to the
// procedure in turn, and what the loans gave stored in one transaction.
//
// The loop hands each loan to a host instance and each outcome, in loan
// order, to the listener and to the run's store. A loan with bad data is
// skipped with its error and the run goes on; a loan at whose stop message
// the user ended the program ends the run with nothing written. A dry run
// stores nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/reference_host.hpp"
#include "host/sql_connection.hpp"

namespace duvak {

struct SettleRequest {
  std::string period;              // CPR.Periodo
  std::vector<std::string> loans;  // the loans to settle; none: every loan, in N_PRESTAMO order
  std::string mode;                // GLO:STRING
  std::int32_t numero = 0;         // GLO:NUMERO
  double valores = 0;              // GLO:VALORES
  bool dry_run = false;
  StopHandler on_stop;             // none: a stop message ends the run
  std::uint32_t shard = 1;         // settle only the loans of shard `shard` of `shards`, from 1
  std::uint32_t shards = 1;
};

// The shard, from 1 to `shards`, that the loan belongs to: its number's
// FNV-1a hash, modulo `shards`, plus one.
std::uint32_t shard_of(std::string_view loan, std::uint32_t shards);

// Hears of each loan once it is settled or skipped, in loan order.
class SettleListener {
 public:
  virtual ~SettleListener();
  virtual void settled(const LoanOutcome& outcome) = 0;
  virtual void skipped(const LoanOutcome& outcome) = 0;  // outcome.error says why
};

struct SettleSummary {
  std::int64_t run = 0;  // the RUNS row; 0 for a dry run or a run that ended
  std::size_t settled = 0;
  std::size_t skipped = 0;
  std::size_t entries = 0;
  std::size_t warnings = 0;
  // The loan at whose stop message the user ended the program; nothing of
  // the run was written.
  std::optional<LoanOutcome> ended_at;
};

// Loans named in the request that MSP does not hold.
class UnknownLoans : public std::runtime_error {
 public:
  explicit UnknownLoans(std::vector<std::string> loans);
  const std::vector<std::string>& loans() const { return loans_; }

 private:
  std::vector<std::string> loans_;
};

// Another run is settling some of the run's loans at this moment.
class LoansBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Settles the request on the database. Throws UnknownPeriod or UnknownLoans
// before any loan is settled, LoansBusy when another run holds some of its
// loans, and sql::SqlError when the database fails; in every one of these
// cases nothing is written.
SettleSummary settle(std::unique_ptr<sql::Connection> db, const SettleRequest& request,
                     Procedure procedure, SettleListener& listener);

}  // namespace duvak
