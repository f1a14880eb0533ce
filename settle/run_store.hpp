// Storing a run: the result entries, trace rows and rewritten loan records of
// its loans, all in the run's one transaction.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refhost/reference_host.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// Why the outcome cannot be stored as it is (a value the database cannot
// hold faithfully), or nullopt when it can.
std::optional<std::string> unstorable(const LoanOutcome& outcome);

// Whether run `run` is stored (its row of RUNS is there), as a connection of
// its own asks after a commit whose answer was lost.
bool run_stored(sql::Connection& db, std::int64_t run);

// Writes whole loan records over their MSP rows. Each is sent
// (sql::Statement::send): its failure is thrown by a later call on the
// connection, at the latest by the commit.
class MspWriter {
 public:
  explicit MspWriter(sql::Connection& db);
  ~MspWriter();
  void write(const MspRecord& record);

 private:
  std::unique_ptr<sql::Statement> update_;
};

class RunStore {
 public:
  // `stores_only`: the thread that stores the run does nothing else (its
  // loans are settled on threads of their own), so that it may wait for the
  // server to store rows it loads (sql::Connection::row_loader). Where it
  // settles the loans too, the rows are sent without waiting instead: the
  // server stores them while the thread settles the next loans.
  explicit RunStore(sql::Connection& db, bool stores_only = false);
  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  // Begins the run's write transaction and records the run in RUNS; returns
  // its id.
  // `started` is the run's start time as runs record it (utc_text).
  std::int64_t begin(std::string_view period, std::string_view mode, std::string_view started);

  // Adds a settled loan to the run: its entries to TAB_N, its trace rows to
  // RRU and, when the procedure rewrote it, the whole MSP record as last
  // rewritten. The outcome must be storable. The entries are inserted
  // kEntryBatch at a time, in one statement, and the last of them at
  // commit(); their order and numbers are the same as one by one. Where
  // every statement is a round trip to a server (sql::Connection::
  // remote_engine), the batches are larger, the rewritten records are
  // written kRewriteBatch at a time and the trace rows kTraceBatch at a
  // time: a few statements for hundreds of loans. Where the engine loads
  // rows for less than it inserts them (sql::Connection::row_loader) and the
  // store may wait for them (stores_only), the entries are loaded
  // kLoadedEntryBatch at a time.
  void store(const LoanOutcome& outcome);

  // Makes the copies of the outcome's records that store() keeps
  // (LoanOutcome::before_copy, rewritten_copy), so that the thread that
  // settled the loan makes them rather than the writer; store() makes those
  // not made.
  static void keep_copies(LoanOutcome& outcome);

  static constexpr std::size_t kEntryBatch = 64;
  static constexpr std::size_t kLoadedEntryBatch = 8192;
  static constexpr std::size_t kLoanBatch = 16;
  static constexpr std::size_t kRoundTripBatch = 8;  // times as many rows a batch
  static constexpr std::size_t kRewriteBatch = 64;
  static constexpr std::size_t kTraceBatch = 256;

  // Adds a loan skipped for bad data to the run, with its error.
  void skip(const LoanOutcome& outcome);

  // Completes the run's row: its loans, those skipped and those with a
  // failed statement of the procedure.
  void prepare_commit(std::size_t loans, std::size_t skipped, std::size_t failed = 0);
  // Commits everything. After a run of kStatisticsLoans loans or more, the
  // tables it grew then get fresh statistics for the query planner
  // (sql::Connection::analyze) of the columns that queries join, filter or
  // order by, each table in a transaction of its own, so that a
  // query of CURRENT_ENTRIES or of the runs' loans reads the new rows by
  // their keys instead of as the few rows the planner took them for; a
  // failure of that leaves the committed run as it is and is not told.
  void commit();
  static constexpr std::size_t kStatisticsLoans = 1000;
  // Both.
  void commit(std::size_t loans, std::size_t skipped) {
    prepare_commit(loans, skipped);
    commit();
  }

  // Undoes everything since begin().
  void abandon();

 private:
  struct Statements;
  struct Entry {
    std::int64_t seq;
    std::string loan, employee, concept_code;
    double amount;
  };

  // A loan of the run as RUN_LOANS keeps it.
  struct Loan {
    std::string loan, employee;
    std::optional<std::string> error;
    std::optional<std::int64_t> first_rru, last_rru;
    DayNumber call_f_ult_int = 0;
    std::int32_t call_per_i = 0;
    bool rewritten = false;
    // The record as the run found it and as it wrote it (record_copy), each
    // a place in the batch's copies (loan_copies_).
    std::optional<std::pair<std::size_t, std::size_t>> record, written;  // offset, size
  };

  // A trace row held back, with the id the run gave it.
  struct TraceRow {
    std::int64_t id;
    std::string text;
  };

  // The statement for `rows` rows, reset: `whole`, prepared for a batch of
  // `batch` rows, or one prepared now for fewer, from text(rows), kept in
  // `rest`.
  template <class Text>
  sql::Statement& batch_statement(sql::Statement& whole, std::size_t batch, std::size_t rows,
                                  std::unique_ptr<sql::Statement>& rest, const Text& text);

  // Inserts the entries held back, in one statement.
  void flush_entries();
  // The place in loan_copies_ of the copy of `record`, made now where it is
  // not made yet; none without a record.
  std::optional<std::pair<std::size_t, std::size_t>> kept_copy(
      const std::optional<std::string>& copy, const std::optional<MspRecord>& record);
  void add_loan(Loan loan);
  void flush_loans();
  std::int64_t first_trace_id();
  void add_trace_row(std::string_view text, Loan& loan);
  void flush_trace();
  void flush_rewrites();
  void refresh_statistics();

  sql::Connection& db_;
  std::unique_ptr<Statements> statements_;
  std::int64_t run_ = 0;
  std::int64_t sequence_ = 0;
  std::int64_t first_trace_id_ = 0;  // the id of the run's first trace row
  std::int64_t trace_rows_ = 0;      // the run's trace rows so far
  std::optional<std::int64_t> first_rru_;
  std::optional<std::int64_t> last_rru_;
  std::vector<Entry> entries_;
  std::int64_t loans_ = 0;
  std::vector<Loan> loan_rows_;
  // The record copies of the batch's loans, one after the other: one buffer
  // that keeps its room from batch to batch.
  std::string loan_copies_;
  // The rows of each batch: larger where a statement is a round trip.
  std::size_t entry_batch_ = kEntryBatch;
  std::size_t loan_batch_ = kLoanBatch;
  std::size_t trace_batch_ = 1;
  bool stores_only_;
  // Where they are written in batches, the rewritten records held back; the
  // trace rows held back until their batch is full.
  bool batch_rewrites_ = false;
  std::vector<std::pair<std::string, MspRecord>> rewrites_;  // by loan
  std::vector<TraceRow> trace_;
  // The texts of the dates of the statement being bound, until it has run.
  std::deque<std::string> kept_texts_;
};

}  // namespace duvak
