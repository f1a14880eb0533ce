// Storing a run: the result entries, trace rows and rewritten loan records of
// its loans, all in the run's one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/reference_host.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// Why the outcome cannot be stored as it is (a value the database cannot
// hold faithfully), or nullopt when it can.
std::optional<std::string> unstorable(const LoanOutcome& outcome);

class RunStore {
 public:
  explicit RunStore(sql::Connection& db);
  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  // Begins the run's write transaction and records the run in RUNS; returns
  // its id.
  std::int64_t begin(std::string_view period, std::string_view mode);

  // Adds a settled loan to the run: its entries to TAB_N, its trace rows to
  // RRU and, when the procedure rewrote it, the whole MSP record as last
  // rewritten. The outcome must be storable. The entries are inserted
  // kEntryBatch at a time, in one statement, and the last of them at
  // commit(); their order and numbers are the same as one by one.
  void store(const LoanOutcome& outcome);

  static constexpr std::size_t kEntryBatch = 64;

  // Completes the run's row and commits everything.
  void commit(std::size_t loans, std::size_t skipped);

  // Undoes everything since begin().
  void abandon();

 private:
  struct Statements;
  struct Entry {
    std::int64_t seq;
    std::string loan, employee, concept_code;
    double amount;
  };

  // Inserts the entries held back, in one statement.
  void flush_entries();

  sql::Connection& db_;
  std::unique_ptr<Statements> statements_;
  std::int64_t run_ = 0;
  std::int64_t sequence_ = 0;
  std::optional<std::int64_t> first_rru_;
  std::optional<std::int64_t> last_rru_;
  std::vector<Entry> entries_;
};

}  // namespace duvak
