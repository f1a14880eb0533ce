// The life of a stored run. A committed run is the current result of its
// loans for its period until a later run of the same loans and period
// replaces it, or it is reverted or closed. A closed result
// is final: its loans' records were posted (settle/posting.hpp) and it can
// be neither replaced nor reverted.
//
// Refusals say what happened and that nothing was changed, never how the
// command is asked for something else: they carry the data for that
// (LifecycleError::remedy), and the command adds its own advice.
//
// What became of each run lives beside RUNS, whose rows stay as the run
// wrote them: RUN_LOANS keeps each loan a run settled or skipped, its state,
// the record as the run found it and, where the run rewrote it, as it wrote
// it, so that a replace or a revert puts back only what the run changed and
// keeps an edit made since; RUN_CHANGES keeps the runs
// reverted or closed, and when; RUN_BALANCES and RUN_LEDGER the balance and
// ledger rows a close found. Superseded entries stay in TAB_N: the current
// entries of a period are those of its loans whose RUN_LOANS state is current
// or closed.
//
// Every function that writes does so in the caller's transaction, or in one
// of its own that it commits only once everything is done.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refhost/reference_host.hpp"
#include "settle/run_state.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// What a person may do about a refusal of the run's life, beside what its
// message says; the command tells it in its own words.
enum class Remedy {
  kNone,
  // Replace the current result of run() by a new run of its loans, or
  // revert run() first.
  kReplaceOrRevert,
  // run() cannot be undone, but a new run of its loans can replace its
  // result.
  kReplaceOnly,
  // Close the period as it stands, the with_result() loans that have a
  // result, leaving the others without one.
  kCloseAsItStands,
};

// A change of the run's life refused, nothing written: what happened, and
// the data a remedy needs. The message is happened() and then ending() (";
// nothing was changed").
class LifecycleError : public std::runtime_error {
 public:
  explicit LifecycleError(const std::string& message) : LifecycleError(message, "") {}
  LifecycleError(const std::string& happened, const std::string& ending,
                 Remedy remedy = Remedy::kNone, std::int64_t run = 0, std::size_t with_result = 0)
      : std::runtime_error(happened + ending),
        happened_(happened),
        ending_(ending),
        remedy_(remedy),
        run_(run),
        with_result_(with_result) {}
  const std::string& happened() const { return happened_; }
  const std::string& ending() const { return ending_; }
  Remedy remedy() const { return remedy_; }
  std::int64_t run() const { return run_; }
  std::size_t with_result() const { return with_result_; }

 private:
  std::string happened_, ending_;
  Remedy remedy_;
  std::int64_t run_;
  std::size_t with_result_;
};

// Some of the loans already have a current or closed result for the period;
// nothing was written.
class AlreadySettled : public LifecycleError {
 public:
  using LifecycleError::LifecycleError;
};

// The run is replaced, reverted or closed, or cannot be undone; nothing was
// changed.
class RunNotCurrent : public LifecycleError {
 public:
  using LifecycleError::LifecycleError;
};

// The period cannot be closed as it stands; nothing was changed.
class PeriodIncomplete : public LifecycleError {
 public:
  using LifecycleError::LifecycleError;
};

// No run of that number.
class UnknownRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The time, UTC, as runs record it: YYYY-MM-DDTHH:MM:SSZ.
std::string utc_text(std::chrono::system_clock::time_point time);
// The time now, as runs record it.
std::string utc_now();

// A loan's current or closed result for a period.
struct EarlierResult {
  std::int64_t run = 0;
  bool closed = false;
  // Whether that run rewrote the loan's record; nullopt for a run stored
  // before runs kept it.
  std::optional<bool> rewritten;
  std::optional<MspRecord> before;  // the record before that run, when it rewrote it
  // The record as that run found it, whether it rewrote it or not; nullopt
  // for a record it did not rewrite, stored before runs kept every one.
  std::optional<MspRecord> found;
  // Of a current result: the fields of the record (MSP's columns) that hold
  // something else than what the run left there (wrote, or found), edited
  // since; and of those, the ones the run had rewritten. Where the run
  // rewrote the record and kept what it wrote, `before` is what a replace or
  // a revert puts back: each field as it was before the run where the record
  // still holds what the run wrote, else the edit.
  std::vector<std::string> edited, edits_kept;
};

// A loan's record edited since the run of its current result.
struct EditedRecord {
  std::string loan;
  std::int64_t run = 0;
  std::vector<std::string> fields;  // EarlierResult::edited
  std::vector<std::string> kept;    // EarlierResult::edits_kept
};

using EarlierResults = std::map<std::string, EarlierResult, std::less<>>;
using RestoredRecords = std::map<std::string, MspRecord, std::less<>>;

// The current results' records edited since their runs, in loan order.
std::vector<EditedRecord> edited_records(const EarlierResults& earlier);

// The current and closed results of the period among these loans; of the
// current ones, what was edited since their runs (EarlierResult::edited).
EarlierResults earlier_results(sql::Connection& db, std::string_view period,
                               const std::vector<std::string>& loans);

// Whether a loan of the payroll is one of a run's loans.
using InRun = std::function<bool(std::string_view loan)>;

// The current and closed results of the period of the payroll's loans (in
// MSP) that are in the run. Nothing is kept of the loans that have none, so
// that a run of the whole payroll needs no list of its loans.
EarlierResults earlier_results(sql::Connection& db, std::string_view period, const InRun& in_run);

// Refuses (AlreadySettled) a run of the period over these results: any
// result without `replace`; with it, a closed one, or one whose loans a later
// run of another period has settled since.
void check_settleable(sql::Connection& db, std::string_view period, const EarlierResults& earlier,
                      bool replace);

// The periods that end before this one starts with results of some of these
// loans that are still open (current, not closed), each with how many: this
// period settles from records that closing those would move on.
std::vector<std::pair<std::string, std::size_t>> open_earlier_periods(sql::Connection& db,
                                                                      const CprRecord& period,
                                                                      const InRun& in_run);

// The records that replacing these results puts back, for the hosts to
// settle from.
std::shared_ptr<const RestoredRecords> restored_records(const EarlierResults& earlier);

// The statement that gives a loan's balance rows (Concepto, Opc1, Opc2,
// Opc3, Saldo; the loan its parameter 1) as closing the run's result found
// them, before it posted them; nullopt when the close kept none (a period
// closed before closes kept them, or whose loans had no balance rows).
std::optional<std::string> closed_balance_rows(sql::Connection& db, std::int64_t run);

// On this connection only, for an account of a closed period: the table LIB
// as it stands but the loan's rows, which are as closing the run's result
// found them, in a temporary table of that name that the connection's
// statements read in its place. False (nothing made) when the close kept no
// ledger rows.
bool shadow_closed_ledger(sql::Connection& db, std::int64_t run, std::string_view loan);

// Sets `settings`, and `db` (shadow_closed_ledger), so that a host over `db`
// settles the loan from the records its result's run settled from: its
// record as the run found it and, for a closed result, its balance and
// ledger rows as closing it found them. False, nothing set, when the run
// kept no copy of the record it found.
bool settle_as_found(sql::Connection& db, const std::string& loan, const EarlierResult& result,
                     RunSettings& settings);

// In the caller's transaction: the results stop being current, replaced by
// `run`, and the records their runs rewrote are put back (as
// EarlierResult::before says: an edit made since is kept). Returns the loans
// whose record could not be put back (runs stored before runs kept it).
std::vector<std::string> supersede(sql::Connection& db, std::int64_t run,
                                   const EarlierResults& earlier);

// A run as `duvak runs` lists it.
struct RunInfo {
  std::int64_t id = 0;
  std::string period, started, mode;
  std::int64_t settled = 0, skipped = 0, entries = 0;
  // current, replaced, reverted or closed; a current run may have some of
  // its loans replaced (replaced_loans), a replaced one has all of them.
  ResultState state = ResultState::kCurrent;
  std::vector<std::int64_t> replaced_by;  // the runs that replaced its loans
  std::int64_t replaced_loans = 0;
  std::string changed;  // when it was replaced (the last replacing run's start), reverted or closed
  std::optional<std::int64_t> first_rru, last_rru;
};

// The runs, newest first; those of one period only when given.
std::vector<RunInfo> list_runs(sql::Connection& db, const std::optional<std::string>& period);
// Throws UnknownRun.
RunInfo find_run(sql::Connection& db, std::int64_t run);

// A loan of a stored run.
struct StoredLoan {
  std::string loan, employee;
  ResultState state = ResultState::kCurrent;
  std::optional<std::string> error;  // skipped for bad data
  std::vector<ResultRow> entries;
  bool rewritten = false;
  std::optional<std::int64_t> first_rru, last_rru;
};

// The loans of the run in its order; only the named ones when any are
// named (UnknownLoans-like: throws UnknownRun naming those the run lacks).
std::vector<StoredLoan> stored_loans(sql::Connection& db, std::int64_t run,
                                     const std::vector<std::string>& loans);

// Locks the loans' MSP rows until the transaction ends
// (sql::Connection::lock_rows). Throws sql::Busy when another transaction
// holds one.
void lock_loan_rows(sql::Connection& db, const std::vector<std::string>& loans);

struct RevertSummary {
  std::int64_t loans = 0;            // results no longer current
  std::int64_t restored = 0;         // records put back
  std::vector<EditedRecord> edited;  // records edited since the run: the edits are kept
};

// Undoes a current run in one transaction of its own: its loans' results
// stop being current and the records it rewrote are put back, each field as
// it was before the run, but a field edited since, which keeps the edit. Its commit
// point is `cancel`'s (RunState), when given: cancelled before it, nothing
// is changed (Cancelled). Throws UnknownRun, RunNotCurrent, sql::Busy,
// Cancelled.
RevertSummary revert_run(sql::Connection& db, std::int64_t run, std::string_view now,
                         std::atomic<int>* cancel = nullptr);

struct CloseSummary {
  std::vector<std::int64_t> runs;    // the runs closed
  std::int64_t loans = 0;            // loans posted
  std::int64_t installments = 0;     // of which an installment was deducted
  std::int64_t ledger_loans = 0;     // loans whose ledger's payments were applied
  double ledger_applied = 0;         // the ledger's payments applied, in all
  std::vector<std::string> missing;  // loans without a result, closed over with force
};

// Closes the period's current runs in one transaction of its own and posts
// their loans, keeping their balance rows as they were before
// (closed_balance_rows). Without `force` a period with loans of MSP that have no
// current result (skipped, or never settled) is refused, as is one without
// any current run, and one whose loans a later period settled from the
// records before posting. It takes the loans before it reads anything of
// them, so that a run of another period that holds some of them refuses it
// at once (sql::Busy), and one that comes later waits for it or is refused.
// The commit point is `cancel`'s, as revert_run's. Throws UnknownPeriod,
// BadPeriod (the period's own rows are bad data), PeriodIncomplete,
// RunNotCurrent, BadData (a loan's class is missing), sql::Busy, Cancelled.
CloseSummary close_period(sql::Connection& db, std::string_view period, bool force,
                          std::string_view now, std::atomic<int>* cancel = nullptr);

}  // namespace duvak
