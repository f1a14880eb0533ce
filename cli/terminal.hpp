// What the command shows and asks on the terminal while it settles: the
// progress bar, the question at a stop message, and the interrupt that ends
// a run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "settle/settle.hpp"

namespace duvak::cli {

// A stop message shown on the terminal: the user ends the run or goes on.
// End of input ends the run.
StopChoice ask_on_terminal(std::string_view loan, std::string_view message);

// From now on the first SIGINT or SIGTERM sets interrupted(): the run ends
// and writes nothing. A second one ends the program at once, which writes
// nothing either. A question waiting for an answer gives up at the first.
void catch_interrupts();
const std::atomic<bool>& interrupted();

// A progress bar on standard error: loans done of the total, the rate and
// the time left, redrawn at most five times a second. Not shown, it only
// keeps the time.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Progress(bool shown) : shown_(shown), start_(Clock::now()) {}

  void started(std::size_t total) {
    total_ = total;
    draw();
  }
  void advance() {
    ++done_;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ >= std::chrono::milliseconds(200) || done_ == total_) draw();
  }
  // Clears the bar before another line goes to standard error.
  void clear();
  // Since the bar was made.
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  void draw();

  bool shown_;
  Clock::time_point start_;
  Clock::time_point last_{};
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  bool drawn_ = false;
};

}  // namespace duvak::cli
