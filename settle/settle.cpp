#include "settle/settle.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "settle/lifecycle.hpp"
#include "settle/run_store.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The loans of the request's shard, in their order.
std::vector<std::string> in_shard(std::vector<std::string> loans, const SettleRequest& request) {
  if (request.shards <= 1) return loans;
  std::erase_if(loans, [&](const std::string& loan) {
    return shard_of(loan, request.shards) != request.shard;
  });
  return loans;
}

// Locks the loans' MSP rows until the run's transaction ends, failing at once
// when another transaction holds one; in batches of a few hundred keys.
void lock_loans(sql::Connection& db, const std::vector<std::string>& loans) {
  if (db.engine() != sql::Engine::kPostgres) return;
  constexpr std::size_t kBatch = 500;
  std::unique_ptr<sql::Statement> statement;
  std::size_t prepared_for = 0;
  for (std::size_t at = 0; at < loans.size(); at += kBatch) {
    const std::size_t count = std::min(kBatch, loans.size() - at);
    if (count != prepared_for) {
      std::string text = "SELECT N_PRESTAMO FROM MSP WHERE N_PRESTAMO IN (?";
      for (std::size_t i = 1; i < count; ++i) text += ", ?";
      statement = db.prepare(text + ") FOR UPDATE NOWAIT");
      prepared_for = count;
    }
    statement->reset();
    for (std::size_t i = 0; i < count; ++i)
      statement->bind_text(static_cast<int>(i + 1), loans[at + i]);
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

// Each settling thread claims this many consecutive loans at a time, within
// a window of kWindowPerJob outcomes per thread.
constexpr std::size_t kClaimedTogether = 16;
constexpr std::size_t kWindowPerJob = 64;

bool cancelled(const SettleRequest& request) {
  return request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed);
}

// The outcomes of the loans settled on the threads, handed to the writer in
// loan order. A thread takes the next loan only while fewer than `window`
// outcomes wait to be stored.
//
// An outcome stays with the thread that settled it, which frees it once the
// writer has stored it: memory freed by the thread that allocated it goes
// back without locking another thread's arena. A slot points to the outcome
// of the loan it holds; it belongs to the thread that claimed the loan until
// put(), then to the writer until stored(); the lock hands it over.
class LoanQueue {
 public:
  // `window` is at least four times wake_batch().
  LoanQueue(std::size_t loans, std::size_t window)
      : loans_(loans), wake_batch_(window / 4), slots_(window), ready_flags_(window, 0) {}

  // Threads waiting for room are woken together once this many slots are
  // free, and the writer takes up to this many outcomes at a time.
  std::size_t wake_batch() const { return wake_batch_; }

  // The next loans to settle, up to `most` of them one after the other, as
  // [first, end); empty once there is none or the run ends. A thread that
  // settles neighbouring loans reads neighbouring rows, which its connection
  // has already read for the loan before.
  // `stored` is set to the number of loans stored so far.
  std::pair<std::size_t, std::size_t> claim(std::size_t most, std::size_t& stored) {
    std::unique_lock lock(mutex_);
    ++claiming_;
    room_.wait(lock,
               [this] { return stopping_ || next_ == loans_ || next_ < stored_ + slots_.size(); });
    --claiming_;
    stored = stored_;
    if (stopping_ || next_ == loans_) return {0, 0};
    const std::size_t first = next_;
    next_ = std::min({loans_, first + most, stored_ + slots_.size()});
    if (next_ == loans_ && claiming_ > 0) room_.notify_all();  // none is left for the others
    return {first, next_};
  }

  // Hands the outcome of a claimed loan to the writer; it stays where it is
  // until the writer has stored it.
  void put(std::size_t index, LoanOutcome& outcome) {
    const std::size_t slot = index % slots_.size();
    slots_[slot] = &outcome;
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      ready_flags_[slot] = 1;
      wake = writer_waiting_ && index >= awaited_ && index < awaited_ + wanted_ &&
             ready_from(awaited_, wanted_) == wanted_;
    }
    if (wake) ready_.notify_one();
  }

  void fail(std::exception_ptr error) {
    {
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(error);
      stopping_ = true;
    }
    ready_.notify_one();
    room_.notify_all();
    turn_.notify_all();
  }

  // Waits until `most` outcomes from loan `index` on, the one after the
  // last stored, are ready (fewer at the end of the run, and only the first
  // while a thread waits for its turn at a stop message), and returns how
  // many are ready from it on, in loan order, up to `most`; the writer reads
  // them with outcome() until it calls stored(). The writer is woken once
  // for a batch, not for every outcome: waking it costs more than storing.
  // Returns 0 when the run is cancelled or a thread failed (error()).
  std::size_t take(std::size_t index, const SettleRequest& request, std::size_t most) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (cancelled(request) || error_) return 0;
      const std::size_t wanted = turn_waiting_ > 0 ? 1 : std::min(most, loans_ - index);
      if (ready_from(index, wanted) == wanted) break;
      writer_waiting_ = true;
      awaited_ = index;
      wanted_ = wanted;
      ready_.wait_for(lock, std::chrono::milliseconds(50));
      writer_waiting_ = false;
    }
    const std::size_t taken = ready_from(index, most);
    for (std::size_t at = index; at < index + taken; ++at) ready_flags_[at % slots_.size()] = 0;
    return taken;
  }

  LoanOutcome& outcome(std::size_t index) { return *slots_[index % slots_.size()]; }

  // The writer is done with loan `index`: one slot more to claim, and maybe
  // the turn of a thread at a stop message. Threads waiting for room are
  // woken together once a batch of slots is free, not one by one: waking a
  // thread costs the writer more than storing a loan.
  void stored(std::size_t index) {
    bool claimers = false;
    bool turn = false;
    {
      const std::lock_guard lock(mutex_);
      stored_ = index + 1;
      // The window holds more than a batch, so the slots free up well
      // before the writer runs out of outcomes.
      claimers = claiming_ > 0 && stored_ + slots_.size() - next_ >= wake_batch_;
      turn = turn_waiting_ > 0;
    }
    if (claimers) room_.notify_all();
    if (turn) turn_.notify_all();
  }

  // Waits until every loan before `index` is stored; false when the run ends
  // first.
  bool wait_turn(std::size_t index) {
    std::unique_lock lock(mutex_);
    ++turn_waiting_;
    if (writer_waiting_) ready_.notify_one();  // to store what is ready, not wait for a batch
    turn_.wait(lock, [&] { return stopping_ || stored_ == index; });
    --turn_waiting_;
    return !stopping_;
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    turn_.notify_all();
  }

  std::exception_ptr error() {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  // How many outcomes from loan `index` on are ready, in loan order, up to
  // `most`. Under the lock.
  std::size_t ready_from(std::size_t index, std::size_t most) const {
    std::size_t ready = 0;
    while (ready < most && index + ready < loans_ && ready_flags_[(index + ready) % slots_.size()])
      ++ready;
    return ready;
  }

  const std::size_t loans_;
  const std::size_t wake_batch_;
  std::mutex mutex_;
  std::condition_variable room_;   // threads wait for room in the window
  std::condition_variable turn_;   // a thread at a stop message waits for its turn
  std::condition_variable ready_;  // the writer waits for the next outcomes
  std::vector<LoanOutcome*> slots_;
  std::vector<char> ready_flags_;  // the slot's outcome waits for the writer
  std::size_t next_ = 0;           // the next loan to claim
  std::size_t stored_ = 0;         // loans stored so far
  std::size_t claiming_ = 0;       // threads waiting on room_
  std::size_t turn_waiting_ = 0;   // threads waiting on turn_
  bool writer_waiting_ = false;    // the writer waits on ready_ for the outcomes of
  std::size_t awaited_ = 0;        // loans awaited_ to awaited_ + wanted_ - 1
  std::size_t wanted_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

// One settling thread: its connection, its host, the loan it is on and the
// outcomes it settled that the writer may not have stored yet, in loan order.
struct Worker {
  std::unique_ptr<ReferenceHost> host;
  std::size_t current = 0;
  std::deque<std::pair<std::size_t, LoanOutcome>> outcomes;
  std::thread thread;
};

// The run's store and summary, and what the writer does with each outcome.
class Run {
 public:
  Run(sql::Connection& db, const SettleRequest& request, SettleListener& listener)
      : store_(db), db_(db), request_(request), listener_(listener), stores_(stores_run(request)) {}

  ~Run() {
    if (open_) store_.abandon();
  }

  // Takes the run's transaction and reads its period and loans.
  // Another run holding some of the loans makes this one fail at once.
  RunSettings begin() {
    RunSettings settings;
    try {
      if (!stores_) {
        db_.begin_read();
      } else {
        summary.run = store_.begin(request_.period, request_.mode);
      }
      open_ = true;
      settings.period = load_period(db_, request_.period);
      loans = in_shard(loans_of_run(db_, request_.loans), request_);
      if (stores_) lock_loans(db_, loans);
      if (!is_projection(request_.mode)) {
        // A dry run is refused or replaces as the run would, writing nothing.
        const EarlierResults earlier = earlier_results(db_, request_.period, loans);
        check_settleable(db_, request_.period, earlier, request_.replace);
        settings.restored = restored_records(earlier);
        std::set<std::int64_t> runs;
        for (const auto& [loan, result] : earlier) runs.insert(result.run);
        summary.replaced.assign(runs.begin(), runs.end());
        if (stores_) summary.not_restored = supersede(db_, summary.run, earlier);
      }
    } catch (const sql::Busy& e) {
      throw LoansBusy("another run is settling some of these loans at this moment (" +
                      std::string(e.what()) + "); nothing was written");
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
  // thread that settled the loan: whether it can be stored, and the
  // listener's text for it.
  LoanOutcome prepared(LoanOutcome outcome) const {
    if (outcome.ended_run) return outcome;
    if (!outcome.error) outcome.error = unstorable(outcome);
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

  SettleSummary finish() {
    open_ = false;
    if (summary.ended_at || summary.interrupted || !stores_) {
      store_.abandon();
    } else {
      store_.commit(summary.settled, summary.skipped);
    }
    return std::move(summary);
  }

  std::vector<std::string> loans;
  SettleSummary summary;

 private:
  RunStore store_;
  sql::Connection& db_;
  const SettleRequest& request_;
  SettleListener& listener_;
  const bool stores_;
  bool open_ = false;
};

}  // namespace

SettleListener::~SettleListener() = default;
void SettleListener::started(std::size_t) {}
std::optional<std::string> SettleListener::render(const LoanOutcome&) const { return std::nullopt; }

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

UnknownLoans::UnknownLoans(std::vector<std::string> loans)
    : std::runtime_error("no such loan: " + joined(loans)), loans_(std::move(loans)) {}

SettleSummary settle(std::unique_ptr<sql::Connection> db, const SettleRequest& request,
                     Procedure procedure, SettleListener& listener) {
  // The host owns the connection from the first loan on; the run, which
  // writes on it, goes first and is undone last.
  sql::Connection& connection = *db;
  std::unique_ptr<ReferenceHost> host;
  Run run(connection, request, listener);
  RunSettings settings = run.begin();

  host = std::make_unique<ReferenceHost>(std::move(db), std::move(settings));
  for (const std::string& loan : run.loans) {
    if (cancelled(request)) {
      run.interrupted();
      break;
    }
    LoanOutcome outcome = run.prepared(host->settle_loan(loan, procedure));
    if (!run.deliver(outcome)) break;
  }
  return run.finish();
}

SettleSummary settle(std::unique_ptr<sql::Connection> db, const ConnectionOpener& open_reader,
                     const SettleRequest& request, Procedure procedure, SettleListener& listener) {
  if (stores_run(request)) db->allow_concurrent_readers();
  Run run(*db, request, listener);
  const RunSettings settings = run.begin();
  const std::size_t loans = run.loans.size();
  const std::size_t jobs = std::max<std::size_t>(1, std::min(request.jobs, loans));
  if (jobs == 1) {
    // One reader: the loans are settled on this thread, between the writer's
    // stores, on the reader's own connection and snapshot; each loan comes
    // after every earlier one is stored, so stop messages need no turn.
    std::unique_ptr<sql::Connection> reader = open_reader();
    reader->begin_read();
    auto host = std::make_unique<ReferenceHost>(std::move(reader), settings);
    for (const std::string& loan : run.loans) {
      if (cancelled(request)) {
        run.interrupted();
        break;
      }
      LoanOutcome outcome = run.prepared(host->settle_loan(loan, procedure));
      if (!run.deliver(outcome)) break;
    }
    host.reset();
    return run.finish();
  }
  LoanQueue queue(loans, kWindowPerJob * jobs);

  // Every reader opens and takes its snapshot before any thread starts.
  std::vector<Worker> workers(jobs);
  for (Worker& worker : workers) {
    std::unique_ptr<sql::Connection> reader = open_reader();
    reader->begin_read();
    RunSettings own = settings;
    own.on_stop = [&queue, &worker, handler = settings.on_stop](std::string_view loan,
                                                                std::string_view message) {
      if (!queue.wait_turn(worker.current)) return StopChoice::kEndProgram;
      return handler ? handler(loan, message) : StopChoice::kEndProgram;
    };
    worker.host = std::make_unique<ReferenceHost>(std::move(reader), std::move(own));
  }

  auto join_all = [&] {
    queue.stop();
    for (Worker& worker : workers) {
      if (worker.thread.joinable()) worker.thread.join();
    }
  };
  try {
    for (Worker& worker : workers) {
      worker.thread = std::thread([&queue, &worker, &run, procedure] {
        try {
          for (;;) {
            std::size_t stored = 0;
            const auto [first, end] = queue.claim(kClaimedTogether, stored);
            while (!worker.outcomes.empty() && worker.outcomes.front().first < stored)
              worker.outcomes.pop_front();
            if (first == end) break;
            for (std::size_t index = first; index < end; ++index) {
              worker.current = index;
              auto& [at, outcome] = worker.outcomes.emplace_back(
                  index, run.prepared(worker.host->settle_loan(run.loans[index], procedure)));
              queue.put(at, outcome);
            }
          }
        } catch (...) {
          queue.fail(std::current_exception());
        }
      });
    }
    // The outcomes come in batches of those ready, with one lock for each.
    for (std::size_t index = 0; index < loans;) {
      const std::size_t ready = queue.take(index, request, queue.wake_batch());
      if (ready == 0) {
        if (const std::exception_ptr error = queue.error()) std::rethrow_exception(error);
        run.interrupted();
        break;
      }
      bool going = true;
      for (const std::size_t end = index + ready; index < end;) {
        if (cancelled(request)) {
          run.interrupted();
          going = false;
          break;
        }
        going = run.deliver(queue.outcome(index));
        if (!going) break;
        ++index;
      }
      if (!going) break;
      queue.stored(index - 1);
    }
  } catch (...) {
    join_all();
    throw;
  }
  join_all();
  for (Worker& worker : workers) worker.host.reset();
  return run.finish();
}

}  // namespace duvak
