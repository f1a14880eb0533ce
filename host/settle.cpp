/*
 * Runs a payroll period over its loans inside one transaction. It opens the transaction, loads the
 * period, picks and locks the loans, then hands the connection to a host that settles them one by
 * one. Each outcome is either skipped with its error or stored and counted, and the listener hears
 * of it at once. The transaction is committed only after the last loan; a stop by the user, a dry
 * run or an exception abandons it.
 */
#include "host/settle.hpp"

#include <algorithm>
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

// The loans of the request's shard, in their order.
std::vector<std::string> in_shard(std::vector<std::string> loans, const SettleRequest& request) {
  if (request.shards <= 1) return loans;
  // The order of the remaining loans is kept. Runs that use the same number of shards and
  // different shard numbers get disjoint sets of loans.
  std::erase_if(loans, [&](const std::string& loan) { return shard_of(loan, request.shards) != request.shard; });
  return loans;
}

// Locks the loans' MSP rows until the run's transaction ends, failing at once
// when another transaction holds one; in batches of a few hundred keys.
void lock_loans(sql::Connection& db, const std::vector<std::string>& loans) {
  // Row locks are requested on PostgreSQL only; with another engine this does nothing.
  if (db.engine() != sql::Engine::kPostgres) return;
  constexpr std::size_t kBatch = 500;
  std::unique_ptr<sql::Statement> statement;
  std::size_t prepared_for = 0;
  for (std::size_t at = 0; at < loans.size(); at += kBatch) {
    const std::size_t count = std::min(kBatch, loans.size() - at);
    // The statement text depends only on the batch size, so 1200 loans need two statements: one
    // used twice for 500 keys and one for the last 200.
    if (count != prepared_for) {
      std::string text = "SELECT N_PRESTAMO FROM MSP WHERE N_PRESTAMO IN (?";
      for (std::size_t i = 1; i < count; ++i) text += ", ?";
      statement = db.prepare(text + ") FOR UPDATE NOWAIT");
      prepared_for = count;
    }
    statement->reset();
    for (std::size_t i = 0; i < count; ++i) statement->bind_text(static_cast<int>(i + 1), loans[at + i]);
    // The rows themselves are not needed, but PostgreSQL locks them as they are fetched, so the
    // result is read to its end.
    while (statement->step()) {
    }
  }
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
    // A repeated loan is dropped at its first repetition, known or not: A, B, A gives A, B.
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
  // Thrown after the whole list is checked, so the error names each unknown loan and not just the
  // first.
  if (!unknown.empty()) throw UnknownLoans(std::move(unknown));
  return loans;
}

}  // namespace

SettleListener::~SettleListener() = default;

// Depends on nothing but the text and the count, so separate processes agree on a loan's shard.
// With 4 shards, a hash that leaves remainder 3 belongs to shard 4; a count of 0 gives shard 1
// without dividing.
std::uint32_t shard_of(std::string_view loan, std::uint32_t shards) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : loan) {
    // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
    // the platform's char.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return shards == 0 ? 1 : static_cast<std::uint32_t>(hash % shards) + 1;
}

// The base class is initialized first, so the message is built from the list before the list is
// moved into the member.
UnknownLoans::UnknownLoans(std::vector<std::string> loans)
    : std::runtime_error("no such loan: " + joined(loans)), loans_(std::move(loans)) {}

SettleSummary settle(std::unique_ptr<sql::Connection> db, const SettleRequest& request,
                     Procedure procedure, SettleListener& listener) {
  // Stays valid after db is moved into the host, since the move transfers ownership and leaves the
  // connection object where it is.
  sql::Connection& connection = *db;
  // The host owns the connection from the first loan on; the store, which
  // writes on it, goes first.
  std::unique_ptr<ReferenceHost> host;
  RunStore store(connection);
  SettleSummary summary;
  // Set once a transaction has begun, so that a failure to begin one is not followed by an attempt
  // to abandon it.
  bool open = false;
  try {
    std::vector<std::string> loans;
    RunSettings settings;
    try {
      if (request.dry_run) {
        connection.begin_read();
      } else {
        summary.run = store.begin(request.period, request.mode);
      }
      open = true;

      settings.period = load_period(connection, request.period);
      // Unknown loans are detected before the shard filter, so a bad loan number stops the run
      // even when it belongs to another shard.
      loans = in_shard(loans_of_run(connection, request.loans), request);
      if (!request.dry_run) lock_loans(connection, loans);
    } catch (const sql::Busy& e) {
      // Only a busy database during this setup becomes LoansBusy; one met later, while loans are
      // settled, passes on unchanged.
      throw LoansBusy("another run is settling some of these loans at this moment (" + std::string(e.what()) +
                      "); nothing was written");
    }
    settings.mode = request.mode;
    settings.numero = request.numero;
    settings.valores = request.valores;
    settings.on_stop = request.on_stop;

    host = std::make_unique<ReferenceHost>(std::move(db), std::move(settings));
    for (const std::string& loan : loans) {
      LoanOutcome outcome = host->settle_loan(loan, procedure);
      summary.warnings += outcome.warnings.size();
      // The loan that ended the run counts as neither settled nor skipped and is not reported to
      // the listener, though its warnings are counted. The run number is cleared because the run's
      // row is abandoned too.
      if (outcome.ended_run) {
        summary.run = 0;
        summary.ended_at = std::move(outcome);
        break;
      }
      // A loan the procedure finished can still be skipped here if its outcome cannot be stored.
      // An error it already has is kept.
      if (!outcome.error) outcome.error = unstorable(outcome);
      if (outcome.error) {
        ++summary.skipped;
        listener.skipped(outcome);
        continue;
      }
      if (!request.dry_run) store.store(outcome);
      ++summary.settled;
      summary.entries += outcome.entries.size();
      // The listener hears this before the commit, so a loan reported as settled is still undone
      // if a later one ends the run or throws.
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
