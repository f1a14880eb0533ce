// What one call of the procedure did for one loan, as the reference host
// hands it to the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/records.hpp"

namespace duvak {

// A result entry as the queue received it.
struct ResultRow {
  std::string concept_code;
  double amount = 0;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// Everything one call did, in the order it did it.
struct LoanOutcome {
  std::string loan;                      // the loan number asked for
  std::string employee;                  // MSP.EMPLEADO
  std::vector<ResultRow> entries;        // GLO:TAB_N, in append order
  MspRecord msp{};                       // the MSP buffer after the call
  std::optional<MspRecord> rewritten;    // the record as the procedure last rewrote it
  std::optional<MspRecord> before;       // when called: the record as it was positioned
  std::vector<std::string> sql;          // each statement submitted on LIB or MNDC
  std::optional<std::string> clipboard;  // the last text put on the clipboard
  std::vector<std::string> stops;        // each stop message
  std::vector<std::string> trace;        // each RRU row as appended, 1500 characters
  std::vector<std::string>
      warnings;  // what the user should see: failed statements, stops gone past
  // Set when the loan cannot be settled for bad data. It names the loan, the
  // table and the column; nothing of the loan may be written.
  std::optional<std::string> error;
  // The procedure's statements that the engine rejected as statements, or
  // that the host refused (a statement that could change the database): the
  // procedure got their error texts and went on.
  std::size_t failed_statements = 0;
  // The procedure stored an installment of 0 or less (one of `warnings`
  // says so).
  bool installment_not_positive = false;
  bool ended_run = false;  // the user ended the program at a stop message
  // What the listener will write for the settled loan, made on the thread
  // that settled it (SettleListener::render); nullopt when it made nothing.
  std::optional<std::string> rendered;
  // `before` and `rewritten` as the run's store keeps them, each in one text
  // (settle/record_copy.hpp), made on the thread that settled the loan.
  std::optional<std::string> before_copy, rewritten_copy;
};

}  // namespace duvak
