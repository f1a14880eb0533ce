#include "settle/settle.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <latch>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "refhost/period.hpp"
#include "settle/lifecycle.hpp"
#include "settle/loan_queue.hpp"
#include "settle/run_store.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The loans asked for, each once, in the order asked. Throws UnknownLoans
// naming those the payroll lacks.
std::vector<std::string> asked_loans(sql::Connection& db, const std::vector<std::string>& asked) {
  std::vector<std::string> loans;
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

// The loans of a run, numbered in the order they are settled and stored: the
// ones asked for, each once, in the order asked; or every loan of the payroll
// (of the request's shard) in N_PRESTAMO order. The loans asked for are
// kept; those of the payroll are read from MSP as the run goes, a chunk at a
// time, into a ring that holds the loans from the writer's next one on, so
// that a run's memory does not grow with its payroll.
//
// Only the writer's thread reads MSP (fill_to), on the run's own connection
// and snapshot. A settling thread reads the name of a loan it has claimed;
// the writer fills the ring up to a loan before it lets any thread claim it
// (LoanQueue::stored), and a loan's place is filled again only once the
// writer has stored it.
class RunLoans {
 public:
  // Each read of MSP reads this many keys.
  static constexpr std::size_t kChunk = 2000;

  RunLoans(sql::Connection& db, const SettleRequest& request) : db_(db), request_(request) {}

  // Reads the loans asked for, or counts those of the payroll; locks their
  // rows when `lock` (sql::Connection::lock_rows).
  void begin(bool lock) {
    if (!request_.loans.empty()) {
      streamed_ = false;
      kept_ = asked_loans(db_, request_.loans);
      std::erase_if(kept_, [&](const std::string& loan) { return !in_shard(loan); });
      size_ = kept_.size();
      sorted_ = kept_;
      std::sort(sorted_.begin(), sorted_.end());
      if (lock) lock_loan_rows(db_, kept_);
      return;
    }
    // Where a write transaction keeps every other writer out, the rows of
    // the payroll's loans need no lock of their own.
    if (!db_.concurrent_writers()) lock = false;
    if (request_.shards <= 1 && !lock) {
      auto count = db_.prepare("SELECT COUNT(*) FROM MSP");
      count->step();
      size_ = static_cast<std::size_t>(count->column_integer(0));
      return;
    }
    // The loans of a shard, or whose rows are locked, are counted (and
    // locked) a chunk at a time; the whole payroll's by the reads of the
    // chunks themselves.
    const bool locking_reads = lock && request_.shards <= 1;
    std::vector<std::string> chunk;
    while (next_chunk(chunk, locking_reads ? &locking_ : &reads_)) {
      size_ += chunk.size();
      if (lock && !locking_reads) lock_loan_rows(db_, chunk);
    }
    locking_ = {};
    last_.reset();
    done_ = false;
  }

  // Whether a loan of the payroll is one of the run's.
  bool in_run(std::string_view loan) const {
    if (request_.loans.empty()) return in_shard(loan);
    return std::binary_search(sorted_.begin(), sorted_.end(), loan);
  }

  std::size_t size() const { return size_; }

  // The name of loan `index`, which the ring holds.
  const std::string& operator[](std::size_t index) const {
    return streamed_ ? ring_[index % ring_.size()] : kept_[index];
  }

  // The names of `count` loans from `first` on.
  std::vector<std::string> names(std::size_t first, std::size_t count) const {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t index = first; index < first + count; ++index) out.push_back((*this)[index]);
    return out;
  }

  // Makes the ring hold every loan before `end` (at most the run's), where
  // `end` is at most the writer's next loan and `window` and a chunk more:
  // the ring holds `window` and two chunks more, so that the writer can
  // read the next chunk once it has let the threads claim on, rather than
  // while they wait for it. On the writer's thread only.
  void fill_to(std::size_t end, std::size_t window) {
    if (!streamed_ || size_ == 0) return;
    end = std::min(end, size_);
    if (ring_.empty()) ring_.resize(window + 2 * kChunk);
    std::vector<std::string> chunk;
    while (filled_ < end) {
      if (!next_chunk(chunk, &reads_) || filled_ + chunk.size() > size_) {
        throw std::logic_error("the payroll's loans changed during the run's transaction");
      }
      for (std::string& loan : chunk) ring_[filled_++ % ring_.size()] = std::move(loan);
    }
  }

 private:
  bool in_shard(std::string_view loan) const {
    return request_.shards <= 1 || shard_of(loan, request_.shards) == request_.shard;
  }

  // The statements that read a chunk of MSP's keys: the first, and the
  // next after the last read.
  struct ChunkReads {
    std::unique_ptr<sql::Statement> first, after;
  };

  // The payroll's next loans of the run after the last read, up to a chunk
  // of MSP's keys, read by `reads` (locking_ locks their rows); false once
  // there are none.
  bool next_chunk(std::vector<std::string>& chunk, ChunkReads* reads) {
    chunk.clear();
    while (chunk.empty() && !done_) {
      std::unique_ptr<sql::Statement>& read = last_ ? reads->after : reads->first;
      if (!read) {
        read = db_.prepare(std::string("SELECT N_PRESTAMO FROM MSP") +
                           (last_ ? " WHERE N_PRESTAMO > ?" : "") + " ORDER BY N_PRESTAMO LIMIT " +
                           std::to_string(kChunk) +
                           std::string(reads == &locking_ ? db_.locking_read() : ""));
      }
      read->reset();
      if (last_) read->bind_text(1, *last_);
      std::size_t keys = 0;
      while (read->step()) {
        ++keys;
        const std::string_view loan = read->column_text(0);
        if (keys == kChunk) last_ = std::string(loan);
        if (in_shard(loan)) chunk.emplace_back(loan);
      }
      read->reset();
      done_ = keys < kChunk;
    }
    return !chunk.empty();
  }

  sql::Connection& db_;
  const SettleRequest& request_;
  bool streamed_ = true;           // the payroll's loans, read as the run goes
  std::vector<std::string> kept_;  // else the loans asked for, in the run's order
  std::vector<std::string> sorted_;
  std::size_t size_ = 0;
  std::vector<std::string> ring_;  // loan i at i % ring_.size()
  std::size_t filled_ = 0;         // the ring holds the loans before this one
  std::optional<std::string> last_;
  bool done_ = false;
  ChunkReads reads_, locking_;
};

// How many consecutive loans a settling thread claims at a time, and the
// window of outcomes per thread; with one job, the loans are read ahead
// `together` at a time. On an engine in the process every reader reads the
// pages of the loans it settles itself, so that a page holding neighbouring
// loans is read again by each reader that claims some of them: claims of 32
// read a third fewer pages than claims of 16. Where every statement is a round
// trip, a claim is what the host reads ahead in one statement.
struct Claims {
  std::size_t together;
  std::size_t window_per_job;
};
constexpr Claims kClaimsInProcess{32, 96};
constexpr Claims kClaimsRemote{16, 64};

bool cancelled(const SettleRequest& request) {
  return request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed) == kCancelled;
}

// One settling thread: its connection, its host, the loan it is on and the
// outcomes it settled that the writer may not have stored yet, in loan order.
struct Worker {
  // On threads, the reader and the settings the thread makes its host of.
  std::unique_ptr<sql::Connection> reader;
  RunSettings settings;
  std::unique_ptr<ReferenceHost> host;
  std::size_t current = 0;
  std::deque<std::pair<std::size_t, LoanOutcome>> outcomes;
  // The outcomes settled and not yet handed to the writer, of the loans
  // from `unput_first` on.
  std::vector<LoanOutcome*> unput;
  std::size_t unput_first = 0;
  std::thread thread;
};

// Hands the worker's outcomes not yet handed over to the writer.
void put_settled(LoanQueue& queue, Worker& worker) {
  if (worker.unput.empty()) return;
  queue.put(worker.unput_first, worker.unput);
  worker.unput_first += worker.unput.size();
  worker.unput.clear();
}

// The run's store and summary, and what the writer does with each outcome.
class Run {
 public:
  Run(sql::Connection& db, const SettleRequest& request, SettleListener& listener)
      : loans(db, request),
        store_(db, request.jobs > 1),
        db_(db),
        request_(request),
        listener_(listener),
        stores_(stores_run(request)) {}

  // A run that ends early is rolled back. When that fails too (the
  // connection is lost) nothing is lost with it: the transaction ends with
  // its connection, and the failure that ended the run is the one told.
  ~Run() {
    if (!open_) return;
    try {
      store_.abandon();
    } catch (...) {
    }
  }

  // Takes the run's transaction and reads its period and loans.
  // Another run holding some of the loans makes this one fail at once.
  RunSettings begin() {
    RunSettings settings;
    try {
      if (!stores_) {
        db_.begin_read();
      } else {
        summary.run = store_.begin(request_.period, request_.mode, utc_text(request_.clock()));
      }
      open_ = true;
      settings.period = load_period(db_, request_.period);
      require_sound_period(settings.period, request_.period);
      loans.begin(stores_);
      const InRun in_run = [this](std::string_view loan) { return loans.in_run(loan); };
      if (!is_projection(request_.mode)) {
        // A dry run is refused or replaces as the run would, writing nothing.
        const EarlierResults earlier = earlier_results(db_, request_.period, in_run);
        check_settleable(db_, request_.period, earlier, request_.replace);
        settings.restored = restored_records(earlier);
        summary.edited = edited_records(earlier);
        std::set<std::int64_t> runs;
        for (const auto& [loan, result] : earlier) runs.insert(result.run);
        summary.replaced.assign(runs.begin(), runs.end());
        if (stores_) summary.not_restored = supersede(db_, summary.run, earlier);
        summary.open_earlier = open_earlier_periods(db_, settings.period.cpr, in_run);
      }
    } catch (const sql::Busy& e) {
      throw LoansBusy("these loans are locked by another process or run (" + std::string(e.what()) +
                      "); nothing was written");
    }
    settings.mode = request_.mode;
    settings.numero = request_.numero;
    settings.valores = request_.valores;
    settings.on_stop = request_.on_stop;
    settings.cache = request_.cache;
    listener_.started(loans.size());
    return settings;
  }

  // What the run does with an outcome before the writer takes it, on the
  // thread that settled the loan: whether it can be stored, the copies of
  // its records that the store keeps, and the listener's text for it.
  LoanOutcome prepared(LoanOutcome outcome) const {
    if (outcome.ended_run) return outcome;
    if (!outcome.error) outcome.error = unstorable(outcome);
    if (!outcome.error && stores_) RunStore::keep_copies(outcome);
    if (!outcome.error) outcome.rendered = listener_.render(outcome);
    return outcome;
  }

  // Hands one prepared outcome to the listener and the store; false when the
  // run ends with it.
  bool deliver(LoanOutcome& outcome) {
    summary.warnings += outcome.warnings.size();
    if (outcome.ended_run) {
      summary.run = 0;
      summary.ended_at = std::move(outcome);
      return false;
    }
    if (outcome.error) {
      ++summary.skipped;
      if (stores_) store_.skip(outcome);
      listener_.skipped(outcome);
      return true;
    }
    if (outcome.failed_statements > 0) {
      if (request_.strict) {
        summary.run = 0;
        summary.failed_at = std::move(outcome);
        return false;
      }
      summary.failed_statements.push_back(outcome.loan);
    }
    if (stores_) store_.store(outcome);
    ++summary.settled;
    summary.entries += outcome.entries.size();
    listener_.settled(outcome);
    return true;
  }

  void interrupted() {
    summary.run = 0;
    summary.interrupted = true;
  }

  // Ends the run: stored when it completed, else rolled back. The commit
  // point is the last thing before the commit, after the listener has
  // written its end and the run's row is complete; a cancel that comes
  // before it ends the run with nothing written.
  SettleSummary finish() {
    if (!summary.ended_at && !summary.interrupted && !summary.failed_at) {
      listener_.finishing(summary);
      if (stores_) {
        store_.prepare_commit(summary.settled, summary.skipped, summary.failed_statements.size());
        if (reach_commit_point(request_.cancel)) {
          try {
            store_.commit();
          } catch (const sql::SqlError& e) {
            if (e.failure() == sql::Failure::kCommitUnknown)
              throw CommitNotAnswered(e, summary.run);
            throw;
          }
          open_ = false;
          return std::move(summary);
        }
        interrupted();
      }
    }
    open_ = false;
    store_.abandon();
    return std::move(summary);
  }

  RunLoans loans;
  SettleSummary summary;

 private:
  RunStore store_;
  sql::Connection& db_;
  const SettleRequest& request_;
  SettleListener& listener_;
  const bool stores_;
  bool open_ = false;
};

// Claims up to `most` loans, settles them on the worker's host and hands the
// outcomes to the writer; false once none is left or the run ends. Where the
// host reads ahead (ReferenceHost::reads_ahead), it reads the loans claimed,
// or `ahead` loans from the first claimed when that is more, unless the
// first was read ahead already.
// `most` and `ahead` look alike to clang-tidy; the one call names them.
bool settle_claimed_loans(LoanQueue& queue, Worker& worker, const Run& run, Procedure procedure,
                          // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
                          std::size_t most, std::size_t ahead) {
  std::size_t stored = 0;
  const auto [first, end] = queue.claim(most, stored);
  while (!worker.outcomes.empty() && worker.outcomes.front().first < stored)
    worker.outcomes.pop_front();
  if (first == end) return false;
  if (worker.host->reads_ahead() && !worker.host->read_ahead_holds(run.loans[first])) {
    const std::size_t count = std::min(std::max(ahead, end - first), run.loans.size() - first);
    worker.host->read_ahead(run.loans.names(first, count));
  }
  worker.unput_first = first;
  bool ended = false;
  for (std::size_t index = first; index < end; ++index) {
    worker.current = index;
    LoanOutcome& outcome =
        worker.outcomes
            .emplace_back(index,
                          run.prepared(worker.host->settle_loan(run.loans[index], procedure)))
            .second;
    ended = outcome.ended_run;  // the outcome is the writer's once put
    worker.unput.push_back(&outcome);
    if (ended) break;
  }
  put_settled(queue, worker);
  return !ended;
}

// The writer, on the calling thread: stores the outcomes in loan order, in
// batches of those ready, with one lock for each, until the last loan or the
// end of the run. Rethrows the failure of a settling thread. With a worker of
// its own (one job, no thread), it settles each loan itself just before it
// takes it.
void store_in_order(LoanQueue& queue, Run& run, const SettleRequest& request, Worker* own,
                    Procedure procedure, std::size_t together) {
  const std::size_t batch = own != nullptr ? 1 : queue.wake_batch();
  const std::size_t window = queue.window();
  for (std::size_t index = 0; index < run.loans.size();) {
    if (own != nullptr) settle_claimed_loans(queue, *own, run, procedure, 1, together);
    const std::size_t ready = queue.take(index, batch);
    if (ready == 0) {
      if (const std::exception_ptr error = queue.error()) std::rethrow_exception(error);
      run.interrupted();
      return;
    }
    for (const std::size_t end = index + ready; index < end; ++index) {
      if (cancelled(request)) {
        run.interrupted();
        return;
      }
      if (!run.deliver(queue.outcome(index))) return;
    }
    run.loans.fill_to(index + window, window);
    queue.stored(index - 1);
    // The next chunk of names, read while the threads settle.
    run.loans.fill_to(index + window + RunLoans::kChunk, window);
  }
}

}  // namespace

SettleListener::~SettleListener() = default;
void SettleListener::started(std::size_t) {}
std::optional<std::string> SettleListener::render(const LoanOutcome&) const { return std::nullopt; }
void SettleListener::finishing(const SettleSummary&) {}

bool is_projection(std::string_view mode) {
  return !mode.empty() && (mode.front() == 'P' || mode.front() == 'p');
}

bool stores_run(const SettleRequest& request) {
  return !request.dry_run && !is_projection(request.mode);
}

std::uint32_t shard_of(std::string_view loan, std::uint32_t shards) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : loan) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return shards == 0 ? 1 : static_cast<std::uint32_t>(hash % shards) + 1;
}

namespace {

// Gives each worker a reader of its own, in a read transaction begun now.
// With one job the worker's host is made here; on threads each thread makes
// its own (making a host prepares its statements), and a stop message waits
// its turn in the queue.
void open_readers(std::vector<Worker>& workers, bool threads, const ConnectionOpener& open_reader,
                  const RunSettings& settings, LoanQueue& queue) {
  for (Worker& worker : workers) {
    std::unique_ptr<sql::Connection> reader = open_reader();
    reader->begin_read();
    RunSettings own = settings;
    if (!threads) {
      worker.host = std::make_unique<ReferenceHost>(std::move(reader), std::move(own));
      continue;
    }
    own.on_stop = [&queue, &worker, handler = settings.on_stop](std::string_view loan,
                                                                std::string_view message) {
      // The handler hears the message once every earlier loan is stored.
      put_settled(queue, worker);
      return queue.ask(worker.current,
                       [&] { return handler ? handler(loan, message) : StopChoice::kEndProgram; });
    };
    worker.reader = std::move(reader);
    worker.settings = std::move(own);
  }
}

// One settling thread: makes its host, waits until every thread has made
// its own (so that no loan is settled before all could begin), settles the
// loans it claims, and closes its reader as soon as none is left for it,
// while the others settle on.
void settle_on_thread(LoanQueue& queue, Worker& worker, const Run& run, Procedure procedure,
                      std::size_t together, std::latch& hosts_made) {
  try {
    worker.host =
        std::make_unique<ReferenceHost>(std::move(worker.reader), std::move(worker.settings));
  } catch (...) {
    queue.fail(std::current_exception());
  }
  hosts_made.arrive_and_wait();
  try {
    while (worker.host && settle_claimed_loans(queue, worker, run, procedure, together, 0)) {
    }
  } catch (...) {
    queue.fail(std::current_exception());
  }
  worker.host.reset();
}

}  // namespace

ThreadsNotStarted::ThreadsNotStarted(std::size_t started, std::size_t jobs,
                                     const std::string& reason)
    : std::runtime_error((started == 0 ? std::string("none") : "only " + std::to_string(started)) +
                         " of the run's " + std::to_string(jobs) +
                         " settling threads could be started (" + reason + ")") {}

UnknownLoans::UnknownLoans(std::vector<std::string> loans)
    : std::runtime_error("no such loan: " + joined(loans)), loans_(std::move(loans)) {}

SettleSummary settle(std::unique_ptr<sql::Connection> db, const ConnectionOpener& open_reader,
                     const SettleRequest& request, Procedure procedure, SettleListener& listener) {
  if (stores_run(request)) db->allow_concurrent_readers();
  Run run(*db, request, listener);
  const RunSettings settings = run.begin();
  const std::size_t jobs = std::max<std::size_t>(1, std::min(request.jobs, run.loans.size()));
  const Claims claims = db->remote_engine() ? kClaimsRemote : kClaimsInProcess;
  LoanQueue queue(run.loans.size(), claims.window_per_job * jobs, request.cancel);
  run.loans.fill_to(queue.window(), queue.window());

  // With one job the calling thread settles the loans itself, each just
  // before it stores it, and puts stop messages to the handler as they come;
  // with more, every loan is settled on a thread of its worker's.
  const bool threads = jobs > 1;

  // Every reader opens and takes its snapshot before any thread starts.
  std::vector<Worker> workers(jobs);
  open_readers(workers, threads, open_reader, settings, queue);

  // However the run ends, no thread outlives it.
  auto join_all = [&] {
    queue.stop();
    for (Worker& worker : workers) {
      if (worker.thread.joinable()) worker.thread.join();
    }
  };
  std::latch hosts_made(threads ? static_cast<std::ptrdiff_t>(jobs) : 0);
  try {
    std::size_t started = 0;
    for (Worker& worker : workers) {
      if (!threads) break;
      try {
        worker.thread = std::thread([&queue, &worker, &run, procedure, &claims, &hosts_made] {
          settle_on_thread(queue, worker, run, procedure, claims.together, hosts_made);
        });
      } catch (const std::system_error& e) {
        // The threads started do not wait for the others.
        hosts_made.count_down(static_cast<std::ptrdiff_t>(jobs - started));
        throw ThreadsNotStarted(started, jobs, e.code().message());
      }
      ++started;
    }
    store_in_order(queue, run, request, threads ? nullptr : &workers.front(), procedure,
                   claims.together);
  } catch (...) {
    join_all();
    throw;
  }
  join_all();
  for (Worker& worker : workers) worker.host.reset();
  return run.finish();
}

}  // namespace duvak
