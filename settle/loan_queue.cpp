/*
 * Hands out loans by index to several claiming threads and returns their outcomes to one writer in
 * index order, through a ring of slots. A claimer calls claim(), works on the range and calls
 * put(); the writer calls take(), stores what it got and calls stored(), which frees slots for new
 * claims. A claimer that needs a decision blocks in ask() until the writer reaches its loan and
 * runs the question on the writer's thread.
 */
#include "settle/loan_queue.hpp"

#include <algorithm>
#include <chrono>

namespace duvak {

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named at the one call
LoanQueue::LoanQueue(std::size_t loans, std::size_t window, const std::atomic<int>* cancel)
    : wake_batch_(window / 4),
      cancel_(cancel),
      slots_(window),
      end_(loans),
      ready_flags_(window, 0),
      questions_(window, nullptr) {}

bool LoanQueue::cancelled() const {
  return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed) == kCancelled;
}

std::size_t LoanQueue::ready_from(std::size_t index, std::size_t most) const {
  std::size_t ready = 0;
  while (ready < most && index + ready < end_ && ready_flags_[(index + ready) % slots_.size()])
    ++ready;
  return ready;
}

std::pair<std::size_t, std::size_t> LoanQueue::claim(std::size_t most, std::size_t& stored) {
  const MutexLock lock(mutex_);
  ++claiming_;
  while (!stopping_ && next_ < end_ && next_ >= stored_ + slots_.size()) room_.wait(mutex_);
  --claiming_;
  stored = stored_;
  if (stopping_ || next_ >= end_) return {0, 0};
  const std::size_t first = next_;
  // Never past the slots still unstored: with 8 slots, stored_ 4, next_ 10 and most 4, the claim
  // is cut from 14 to 12, so two loans.
  next_ = std::min({end_, first + most, stored_ + slots_.size()});
  if (next_ == end_ && claiming_ > 0) room_.notify_all();  // none is left for the others
  return {first, next_};
}

void LoanQueue::put(std::size_t first, std::span<LoanOutcome* const> outcomes) {
  // The slots are this thread's until their flags are set.
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    slots_[(first + i) % slots_.size()] = outcomes[i];
  const std::size_t end = first + outcomes.size();
  bool wake_writer = false;
  bool wake_claimers = false;
  {
    const MutexLock lock(mutex_);
    for (std::size_t index = first; index < end; ++index) {
      ready_flags_[index % slots_.size()] = 1;
      // Loans after the one that ended the run may already be claimed or put; lowering end_ keeps
      // ready_from() from ever handing them to the writer.
      if (outcomes[index - first]->ended_run && index < end_) {
        end_ = index + 1;
        wake_claimers = claiming_ > 0;
      }
    }
    if (writer_waiting_ && first < awaited_ + wanted_ && end > awaited_) {
      // Counted again because end_ may have dropped since the writer began to wait, and the full
      // batch would then never come.
      const std::size_t wanted = std::min(wanted_, end_ > awaited_ ? end_ - awaited_ : 0);
      wake_writer = ready_from(awaited_, wanted) == wanted;
    }
  }
  if (wake_writer) ready_.notify_one();
  if (wake_claimers) room_.notify_all();
}

StopChoice LoanQueue::ask(std::size_t index, const Question& question) {
  const std::size_t slot = index % slots_.size();
  const MutexLock lock(mutex_);
  if (stopping_) return StopChoice::kEndProgram;
  questions_[slot] = &question;
  ++asking_;
  if (writer_waiting_) ready_.notify_one();  // to store what is ready, not wait for a batch
  for (;;) {
    if (has_answer_ && answered_loan_ == index) {
      has_answer_ = false;
      --asking_;
      return answer_;
    }
    // The writer may be putting the question to the handler: it uses it
    // until it answers.
    const bool in_hand = answering_ && answered_loan_ == index;
    if (stopping_ && !in_hand) break;
    answered_.wait(mutex_);
  }
  questions_[slot] = nullptr;
  --asking_;
  return StopChoice::kEndProgram;
}

void LoanQueue::fail(std::exception_ptr error) {
  {
    const MutexLock lock(mutex_);
    if (!error_) error_ = std::move(error);
    stopping_ = true;
  }
  ready_.notify_one();
  room_.notify_all();
  answered_.notify_all();
}

std::size_t LoanQueue::take(std::size_t index, std::size_t most) {
  const std::size_t slot = index % slots_.size();
  MutexLock lock(mutex_);
  for (;;) {
    // 0 also means that index has reached end_; the caller tells a failure apart by error().
    if (cancelled() || error_) return 0;
    if (const Question* question = questions_[slot]) {
      // Every loan before this one is stored: its question is due.
      questions_[slot] = nullptr;
      answering_ = true;
      answered_loan_ = index;
      lock.unlock();
      StopChoice choice = StopChoice::kEndProgram;
      try {
        choice = (*question)();
      } catch (...) {
        // The asker gets no answer from this path: it stays blocked until stop() or fail() is
        // called.
        lock.lock();
        answering_ = false;
        answered_.notify_all();
        throw;
      }
      lock.lock();
      answering_ = false;
      has_answer_ = true;
      answer_ = choice;
      answered_.notify_all();
      continue;
    }
    // While a loan is asking, its own outcome cannot arrive, so a full batch might never fill; the
    // writer then moves one ready loan at a time towards the question.
    const std::size_t wanted = asking_ > 0 ? 1 : std::min(most, end_ > index ? end_ - index : 0);
    if (ready_from(index, wanted) == wanted) break;
    writer_waiting_ = true;
    awaited_ = index;
    wanted_ = wanted;
    // Setting the cancel flag notifies nobody, so the wait is timed to look at it again.
    ready_.wait_for(mutex_, std::chrono::milliseconds(50));
    writer_waiting_ = false;
  }
  const std::size_t taken = ready_from(index, most);
  // Clearing the flags does not free the slots: claim() reuses them only after stored() moves
  // stored_ on, so the writer can still read the outcomes.
  for (std::size_t at = index; at < index + taken; ++at) ready_flags_[at % slots_.size()] = 0;
  return taken;
}

void LoanQueue::stored(std::size_t index) {
  bool claimers = false;
  {
    const MutexLock lock(mutex_);
    // Free slots are stored_ + window - next_: with a window of 64 and next_ 90, claimers wake
    // once stored_ reaches 42, which leaves 16 free.
    stored_ = index + 1;
    // The window holds more than a batch, so the slots free up well before
    // the writer runs out of outcomes.
    claimers = claiming_ > 0 && stored_ + slots_.size() - next_ >= wake_batch_;
  }
  if (claimers) room_.notify_all();
}

void LoanQueue::stop() {
  {
    const MutexLock lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  answered_.notify_all();
}

std::exception_ptr LoanQueue::error() {
  const MutexLock lock(mutex_);
  return error_;
}

}  // namespace duvak
