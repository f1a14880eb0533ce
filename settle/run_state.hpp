// Where a run stands while it settles, and what became of the results it
// stored since.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace duvak {

// Where a run stands, for whoever may end it from another thread or a signal
// handler (SettleRequest::cancel). A run is cancelled by moving it from
// kSettling to kCancelled; it reaches its commit point by moving it from
// kSettling to kCommitting. Whichever comes first wins: a cancel either ends
// the run with nothing written, or comes too late and the run is stored.
enum RunState : int { kSettling = 0, kCancelled = 1, kCommitting = 2 };

// Moves the state (none: a change that nobody cancels) to its commit point;
// false when it was cancelled first.
inline bool reach_commit_point(std::atomic<int>* state) {
  if (state == nullptr) return true;
  int settling = kSettling;
  return state->compare_exchange_strong(settling, kCommitting) || settling == kCommitting;
}

// A change (a revert, a close) cancelled before its commit point: nothing of
// it was written.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled before the commit") {}
};

// What became of a stored result: of one loan of a run (RUN_LOANS.State), of
// a run reverted or closed (RUN_CHANGES.State), of a run as `duvak runs`
// tells it. A loan skipped for bad data has no result and stays skipped.
enum class ResultState { kCurrent, kReplaced, kReverted, kClosed, kSkipped };

// The one spelling of each state, as the database stores it.
inline constexpr std::array<std::string_view, 5> kResultStateTexts = {
    "current", "replaced", "reverted", "closed", "skipped"};

constexpr std::string_view state_text(ResultState state) {
  return kResultStateTexts.at(static_cast<std::size_t>(state));
}

// The state that a stored text names; nullopt for any other text.
constexpr std::optional<ResultState> result_state(std::string_view text) {
  for (std::size_t i = 0; i < kResultStateTexts.size(); ++i) {
    if (kResultStateTexts.at(i) == text) return static_cast<ResultState>(i);
  }
  return std::nullopt;
}

// The stored text as an SQL string literal: 'current'.
inline std::string state_literal(ResultState state) {
  return "'" + std::string(state_text(state)) + "'";
}

}  // namespace duvak
