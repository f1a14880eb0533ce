#include "host/settle.hpp"

#include <set>
#include <utility>

#include "host/run_store.hpp"

namespace duvak {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The loans of the run: the ones asked for, each once, in the order asked;
// or every loan in N_PRESTAMO order.
std::vector<std::string> loans_of_run(sql::Connection& db, const std::vector<std::string>& asked) {
  std::vector<std::string> loans;
  if (asked.empty()) {
    auto all = db.prepare("SELECT N_PRESTAMO FROM MSP ORDER BY N_PRESTAMO");
    while (all->step()) loans.emplace_back(all->column_text(0));
    return loans;
  }
  auto exists = db.prepare("SELECT 1 FROM MSP WHERE N_PRESTAMO = ?");
  std::set<std::string> seen;
  std::vector<std::string> unknown;
  for (const std::string& loan : asked) {
    if (!seen.insert(loan).second) continue;
    exists->reset();
    exists->bind_text(1, loan);
    if (exists->step()) {
      loans.push_back(loan);
    } else {
      unknown.push_back(loan);
    }
  }
  exists->reset();
  if (!unknown.empty()) throw UnknownLoans(std::move(unknown));
  return loans;
}

}  // namespace

SettleListener::~SettleListener() = default;

UnknownLoans::UnknownLoans(std::vector<std::string> loans)
    : std::runtime_error("no such loan: " + joined(loans)), loans_(std::move(loans)) {}

SettleSummary settle(std::unique_ptr<sql::Connection> db, const SettleRequest& request,
                     Procedure procedure, SettleListener& listener) {
  sql::Connection& connection = *db;
  // The host owns the connection from the first loan on; the store, which
  // writes on it, goes first.
  std::unique_ptr<ReferenceHost> host;
  RunStore store(connection);
  SettleSummary summary;
  bool open = false;
  try {
    if (request.dry_run) {
      connection.begin_read();
    } else {
      summary.run = store.begin(request.period, request.mode);
    }
    open = true;

    RunSettings settings;
    settings.period = load_period(connection, request.period);
    settings.mode = request.mode;
    settings.numero = request.numero;
    settings.valores = request.valores;
    settings.on_stop = request.on_stop;
    const std::vector<std::string> loans = loans_of_run(connection, request.loans);

    host = std::make_unique<ReferenceHost>(std::move(db), std::move(settings));
    for (const std::string& loan : loans) {
      LoanOutcome outcome = host->settle_loan(loan, procedure);
      summary.warnings += outcome.warnings.size();
      if (outcome.ended_run) {
        summary.run = 0;
        summary.ended_at = std::move(outcome);
        break;
      }
      if (!outcome.error) outcome.error = unstorable(outcome);
      if (outcome.error) {
        ++summary.skipped;
        listener.skipped(outcome);
        continue;
      }
      if (!request.dry_run) store.store(outcome);
      ++summary.settled;
      summary.entries += outcome.entries.size();
      listener.settled(outcome);
    }

    if (summary.ended_at || request.dry_run) {
      store.abandon();
    } else {
      store.commit(summary.settled, summary.skipped);
    }
    return summary;
  } catch (...) {
    if (open) store.abandon();
    throw;
  }
}

}  // namespace duvak
