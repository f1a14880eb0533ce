/*
 * Gathers what is known of one loan's call into a record that can be explained. The stored entries
 * and trace rows come from the database through stored_call, while the loan's surrounding records
 * come from a host opened separately and are added by add_context. That second part is optional:
 * when the period or the loan cannot be read, the record goes on without it.
 */
#include "cli/stored_call.hpp"

#include <exception>

#include "cli/database.hpp"
#include "refhost/ledger.hpp"
#include "refhost/period.hpp"
#include "refhost/trace_rows.hpp"

namespace duvak::cli {

explain::CallContext context_of(ReferenceHost& host, const std::string& loan) {
  // Must come first: the records copied below are those of the loan the host stands on.
  host.position(loan);
  explain::CallContext context;
  context.msp = host.msp();
  context.cmp = host.cmp();
  context.cpr = host.cpr();
  context.tnm = host.tnm();
  context.mam = host.mam();
  context.gen_nomina =
      host.LEERVSV("MSP:GenNomina", 1, "Tipo de Generacion a Nomina", "Alfanumerica", "N");
  try {
    context.ledger_payments = ledger_payments(host.connection(), context.msp);
  } catch (const sql::SqlError&) {
    // The ledger cannot be read: the account says what it can without it.
  }
  return context;
}

explain::CallRecord stored_call(sql::Connection& db, const RunInfo& run, const StoredLoan& loan) {
  explain::CallRecord call;
  call.loan = loan.loan;
  call.employee = loan.employee;
  call.period = run.period;
  call.run = run.id;
  call.entries = loan.entries;
  // Both ends of the range are needed; otherwise the trace stays empty and the call counts as
  // untraced.
  if (loan.first_rru && loan.last_rru) {
    auto rows = db.prepare("SELECT Texto FROM RRU WHERE Id BETWEEN ? AND ? ORDER BY Id");
    rows->bind_integer(1, *loan.first_rru);
    rows->bind_integer(2, *loan.last_rru);
    while (rows->step()) call.trace.emplace_back(rows->column_text(0));
  }
  call.traced = false;
  for (const std::string& row : call.trace) {
    if (opens_call(row)) call.traced = true;
  }
  return call;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a path and a period
std::unique_ptr<ReferenceHost> context_host_for(const std::string& path, const std::string& period,
                                                std::shared_ptr<const RestoredRecords> restored) {
  try {
    sql::OpenMode mode;
    std::unique_ptr<sql::Connection> db = open_payroll_to_read(path, mode);
    RunSettings settings;
    // Read before the connection is moved into the host below.
    settings.period = load_period(*db, period);
    settings.restored = std::move(restored);
    return std::make_unique<ReferenceHost>(std::move(db), settings);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void add_context(ReferenceHost& host, explain::CallRecord& call) {
  try {
    // Assigned only once context_of has returned, so a failure leaves the call's context as it
    // was.
    call.context = context_of(host, call.loan);
  } catch (const std::exception&) {
    // The loan's records no longer position: the account keeps to the trace.
  }
}

}  // namespace duvak::cli
