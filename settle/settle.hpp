// Settling a payroll period: every loan positioned and passed to the
// procedure, and what the loans gave stored in one transaction.
//
// The run hands each loan to a host instance and each outcome, in loan
// order, to the listener and to the run's store. A loan with bad data is
// skipped with its error and the run goes on; a loan at whose stop message
// the user ended the program ends the run with nothing written. A dry run
// stores nothing.
//
// The loans are settled by `jobs` workers and stored by one writer, the
// calling thread, through one queue (loan_queue.hpp), so that the listener
// hears and the database holds the same whatever the number of threads; how,
// in docs/design.md, "The threading pipeline".
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/reference_host.hpp"
#include "settle/lifecycle.hpp"
#include "settle/run_state.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

struct SettleRequest {
  std::string period;              // CPR.Periodo
  std::vector<std::string> loans;  // the loans to settle; none: every loan, in N_PRESTAMO order
  std::string mode;                // GLO:STRING
  std::int32_t numero = 0;         // GLO:NUMERO
  double valores = 0;              // GLO:VALORES
  bool dry_run = false;
  // The time the run records as its start (RUNS.Started): the system's
  // clock, unless the caller pins it, as the tests do.
  std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
  // Loans that already have a current result for the period are settled
  // again from the records as they were before it, which the run puts back,
  // and their earlier results stop being current (settle/lifecycle.hpp).
  // Without it such a run is refused (AlreadySettled).
  bool replace = false;
  StopHandler on_stop;   // none: a stop message ends the run
  bool cache = true;     // the hosts' caches (RunSettings::cache)
  std::size_t jobs = 1;  // threads that settle loans
  // The run's state (RunState). Once moved to kCancelled (from any thread)
  // before the commit point, the run ends before the next loan is stored and
  // nothing is written; the run moves it to kCommitting at its commit point.
  std::atomic<int>* cancel = nullptr;
  // A statement of the procedure that fails ends the run with nothing
  // written.
  bool strict = false;
  std::uint32_t shard = 1;  // settle only the loans of shard `shard` of `shards`, from 1
  std::uint32_t shards = 1;
};

// A projection (a mode whose first character is P, in either case), in
// which the procedure writes no loan record.
bool is_projection(std::string_view mode);

// Whether settling the request stores a run: neither a dry run nor a
// projection does.
bool stores_run(const SettleRequest& request);

// The shard, from 1 to `shards`, that the loan belongs to: its number's
// FNV-1a hash, modulo `shards`, plus one.
std::uint32_t shard_of(std::string_view loan, std::uint32_t shards);

// Hears of each loan once it is settled or skipped, in loan order.
struct SettleSummary;

class SettleListener {
 public:
  virtual ~SettleListener();
  // Before the first loan: how many loans the run settles.
  virtual void started(std::size_t loans);
  // Called on the thread that settled the loan, for several loans at once,
  // before settled() hears of it: the text it returns is the outcome's
  // `rendered`, so that the listener's formatting is not done by the one
  // thread that stores. None by default.
  virtual std::optional<std::string> render(const LoanOutcome& outcome) const;
  virtual void settled(const LoanOutcome& outcome) = 0;
  virtual void skipped(const LoanOutcome& outcome) = 0;  // outcome.error says why
  // After the last loan of a run that completes, before it is stored: the
  // listener ends what it writes. A throw ends the run with nothing written.
  virtual void finishing(const SettleSummary& summary);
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
  // The run was cancelled; nothing of it was written.
  bool interrupted = false;
  // The loans settled with statements of the procedure that failed, in loan
  // order.
  std::vector<std::string> failed_statements;
  // With a strict request, the loan whose statement failed; nothing of the
  // run was written.
  std::optional<LoanOutcome> failed_at;
  // The runs whose results for some of the loans this run replaced.
  std::vector<std::int64_t> replaced;
  // Loans whose replaced result came from a run stored before runs kept the
  // records they rewrite: their records were settled as they stood.
  std::vector<std::string> not_restored;
  // Loans whose replaced result's record was edited since its run: settled
  // from the edited record, the edits kept (EarlierResult::edited).
  std::vector<EditedRecord> edited;
  // Earlier periods not closed for some of the loans, with how many
  // (open_earlier_periods): the run settled from records as they stand.
  std::vector<std::pair<std::string, std::size_t>> open_earlier;
};

// Opens another connection to the run's database, for one reader.
using ConnectionOpener = std::function<std::unique_ptr<sql::Connection>()>;

// Loans named in the request that MSP does not hold.
class UnknownLoans : public std::runtime_error {
 public:
  explicit UnknownLoans(std::vector<std::string> loans);
  const std::vector<std::string>& loans() const { return loans_; }

 private:
  std::vector<std::string> loans_;
};

// The connection was lost while the run committed, before the answer came:
// whether run `run` was stored is not known on that connection.
class CommitNotAnswered : public sql::SqlError {
 public:
  CommitNotAnswered(const sql::SqlError& error, std::int64_t run)
      : sql::SqlError(error), run_(run) {}
  std::int64_t run() const { return run_; }

 private:
  std::int64_t run_;
};

// A settling thread could not be started (the system had no room for
// another): the run ended before any loan of it was stored.
class ThreadsNotStarted : public std::runtime_error {
 public:
  ThreadsNotStarted(std::size_t started, std::size_t jobs, const std::string& reason);
};

// Another run is settling some of the run's loans at this moment.
class LoansBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Settles the request on the database: `db` is the writer, and each of the
// request.jobs threads reads on a connection of its own from `open_reader`.
// Unless the run is dry, the database is first set up for readers during a
// write (allow_concurrent_readers). Throws UnknownPeriod, BadPeriod (the
// period's own rows are bad data), UnknownLoans or AlreadySettled before any
// loan is settled, LoansBusy when another run holds
// some of its loans, and sql::SqlError when the database fails; a failure on
// a thread ends the run as a failure of the database would. In every one of these
// cases nothing is written.
SettleSummary settle(std::unique_ptr<sql::Connection> db, const ConnectionOpener& open_reader,
                     const SettleRequest& request, Procedure procedure, SettleListener& listener);

}  // namespace duvak
