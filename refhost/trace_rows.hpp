// The rows of the trace table that the host and the readers of stored runs
// tell apart by their text, in one place. Every row is as the procedure
// wrote it (RRU:Texto), with or without its trailing blanks.
#pragma once

#include <string_view>

namespace duvak {

// The label that opens a call's first row, whatever the trace switch; it
// goes on with the loan's number and employee as stored.
inline constexpr std::string_view kCallOpening = "-+-+-+- INICIA DUVAK ";

// The label between the statement's error and the driver's error in the row
// the procedure writes for a failed ledger statement, whatever the trace
// switch.
inline constexpr std::string_view kLedgerFailureLabel = " LIB  ";

// Whether the row opens a call: a call traced has one.
inline bool opens_call(std::string_view row) { return row.starts_with(kCallOpening); }

// Whether the row is the one written for a failed ledger statement: it holds
// the label, and it is not the call's first row (whose loan number or
// employee may hold anything).
inline bool is_failed_ledger_row(std::string_view row) {
  return !opens_call(row) && row.find(kLedgerFailureLabel) != std::string_view::npos;
}

}  // namespace duvak
