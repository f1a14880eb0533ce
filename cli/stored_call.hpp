// What a call left behind, as explain and report read it: from a dry run, or
// from what a stored run kept of a loan.
#pragma once

#include <memory>
#include <string>

#include "explain/explanation.hpp"
#include "refhost/reference_host.hpp"
#include "settle/lifecycle.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::cli {

// The records the host positions the loan on before a call.
explain::CallContext context_of(ReferenceHost& host, const std::string& loan);

// The stored loan's entries and trace rows; traced when the rows hold the
// call's header line (without it they are only the rows written whatever
// the trace switch). No context.
explain::CallRecord stored_call(sql::Connection& db, const RunInfo& run, const StoredLoan& loan);

// A host of its own over the database, positioned on the period, from which
// add_context() takes the records of stored loans as the database holds
// them now; `restored` records stand in for their loans. Null when the
// period cannot be read.
std::unique_ptr<ReferenceHost> context_host_for(
    const std::string& path, const std::string& period,
    std::shared_ptr<const RestoredRecords> restored = nullptr);

// The call's context from the host; left out when the loan no longer
// positions.
void add_context(ReferenceHost& host, explain::CallRecord& call);

}  // namespace duvak::cli
