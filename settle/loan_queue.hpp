// The loan queue: how the settling threads and the one writer of a run hand
// loans and outcomes to each other.
//
// The run's loans are numbered from 0 in the order they are stored. Each
// settling thread claims a few neighbouring loans at a time (claim), settles
// them on its own connection and hands each outcome over (put); the writer,
// on the run's calling thread, takes the outcomes in loan order (take,
// outcome), stores them and says so (stored). A run of one job has no
// settling thread: the writer claims, settles and puts each loan itself just
// before it takes it, so that none of its calls waits, and it puts stop
// messages to the handler itself (ask() is for settling threads only).
//
// At most `window` loans are claimed and not yet stored
// (stored <= next <= stored + window), so loan i has slot i % window and the
// memory of a run is bounded. Who owns a slot when, why the slots never move,
// why only the writer's wait times out and how stop messages reach the
// handler: docs/design.md, "The threading pipeline", the one description of
// the run's threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "host/zolt.hpp"
#include "refhost/loan_outcome.hpp"
#include "settle/mutex.hpp"
#include "settle/run_state.hpp"
#include "settle/thread_annotations.hpp"

namespace duvak {

class LoanQueue {
 public:
  // The run's handler for one stop message, put to it by the writer.
  using Question = std::function<StopChoice()>;

  // `loans` to settle, at most `window` of them in flight (at least 4);
  // `cancel`, when given, ends the run once it holds kCancelled (from any
  // thread).
  LoanQueue(std::size_t loans, std::size_t window, const std::atomic<int>* cancel);

  // Threads waiting for room are woken together once this many slots are
  // free, and the writer takes up to this many outcomes at a time.
  std::size_t wake_batch() const { return wake_batch_; }

  // How many loans at most are claimed and not yet stored.
  std::size_t window() const { return slots_.size(); }

  // On a settling thread.

  // The next loans to settle, up to `most` of them one after the other, as
  // [first, end); empty once there is none or the run ends. Waits for room in
  // the window. A thread that settles neighbouring loans reads neighbouring
  // rows, which its connection has already read for the loan before.
  // `stored` is set to the number of loans stored so far: the thread may free
  // its outcomes of those.
  std::pair<std::size_t, std::size_t> claim(std::size_t most, std::size_t& stored) EXCLUDES(mutex_);

  // Hands the outcomes of claimed loans `first` on, one after the other, to
  // the writer, under one lock: a thread puts the loans of a claim together,
  // not one by one, so that the threads seldom queue for the lock. Each must
  // stay where it is until the writer has stored it. An outcome that ended
  // the run makes its loan the last.
  void put(std::size_t first, std::span<LoanOutcome* const> outcomes) EXCLUDES(mutex_);

  // At a stop message of claimed loan `index`: waits until the writer has
  // stored every earlier loan and put the question to the run's handler, and
  // returns its answer; kEndProgram when the run ends first.
  StopChoice ask(std::size_t index, const Question& question) EXCLUDES(mutex_);

  // The thread failed: the run ends, and the writer rethrows `error`.
  void fail(std::exception_ptr error) EXCLUDES(mutex_);

  // On the writer's thread.

  // Waits until `most` outcomes from loan `index` on, the one after the last
  // stored, are ready (fewer at the end of the run, and only the first while
  // a thread waits for an answer), and returns how many are ready from it on,
  // in loan order, up to `most`; the writer reads them with outcome() until
  // it calls stored(). Puts the question of loan `index` to the handler in
  // the meantime. The writer is woken once for a batch, not for every
  // outcome: waking it costs more than storing. Returns 0 when the run is
  // cancelled or a thread failed (error()).
  std::size_t take(std::size_t index, std::size_t most) EXCLUDES(mutex_);

  // The outcome of loan `index`, taken and not yet stored.
  LoanOutcome& outcome(std::size_t index) { return *slots_[index % slots_.size()]; }

  // The writer is done with every loan up to `index`: their slots are free.
  // Threads waiting for room are woken together once a batch of slots is
  // free, not one by one: waking a thread costs the writer more than storing
  // a loan.
  void stored(std::size_t index) EXCLUDES(mutex_);

  // Ends the run for the threads: claims come back empty, questions
  // unanswered end the run.
  void stop() EXCLUDES(mutex_);

  // The first failure of a thread, if any.
  std::exception_ptr error() EXCLUDES(mutex_);

 private:
  // How many outcomes from loan `index` on are ready, in loan order, up to
  // `most`.
  std::size_t ready_from(std::size_t index, std::size_t most) const REQUIRES(mutex_);
  bool cancelled() const;

  const std::size_t wake_batch_;
  const std::atomic<int>* const cancel_;
  // Each points to the outcome of the loan it holds, or to nothing; owned as
  // the header says, not guarded.
  std::vector<LoanOutcome*> slots_;

  mutable Mutex mutex_;
  CondVar room_;                             // threads wait for room in the window, or the end
  CondVar answered_;                         // threads at a stop message wait for the answer
  CondVar ready_;                            // the writer waits for outcomes, or a question
  std::size_t end_ GUARDED_BY(mutex_);       // one past the last loan of the run
  std::size_t next_ GUARDED_BY(mutex_) = 0;  // the next loan to claim
  std::size_t stored_ GUARDED_BY(mutex_) = 0;
  std::vector<char> ready_flags_ GUARDED_BY(mutex_);           // by slot: put, not yet taken
  std::vector<const Question*> questions_ GUARDED_BY(mutex_);  // by slot: asked, not yet taken
  std::size_t claiming_ GUARDED_BY(mutex_) = 0;                // threads waiting on room_
  std::size_t asking_ GUARDED_BY(mutex_) = 0;                  // threads waiting on answered_
  // The question the writer is putting to the handler: its loan and the
  // answer, once given.
  bool answering_ GUARDED_BY(mutex_) = false;
  std::size_t answered_loan_ GUARDED_BY(mutex_) = 0;
  bool has_answer_ GUARDED_BY(mutex_) = false;
  StopChoice answer_ GUARDED_BY(mutex_) = StopChoice::kEndProgram;
  // The writer waits on ready_ for the outcomes of loans awaited_ to
  // awaited_ + wanted_ - 1.
  bool writer_waiting_ GUARDED_BY(mutex_) = false;
  std::size_t awaited_ GUARDED_BY(mutex_) = 0;
  std::size_t wanted_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::exception_ptr error_ GUARDED_BY(mutex_);
};

}  // namespace duvak
