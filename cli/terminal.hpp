// What the command shows and asks on the terminal while it settles: the
// progress bar, the lines said around it, the question at a stop message,
// and the interrupt that ends a run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "settle/settle.hpp"

namespace duvak::cli {

// What the command that writes says when a signal comes: the change it
// makes ("the run", "the revert"), what the change does once cancelled
// ("writes nothing") and what is left of it ("nothing was written").
struct InterruptWords {
  std::string change;
  std::string unchanged;
  std::string left;
};

// From now on the first SIGINT, SIGTERM or SIGHUP before the change's
// commit point cancels it (run_state()): it ends and writes nothing. A
// second one then ends the program at once, which writes nothing either,
// and says so. From the commit point on a signal comes too late: it is
// answered so, the change is stored, and interrupted_too_late() says that
// one came. A question waiting for an answer gives up at the first signal.
// SIGPIPE is ignored: a write to a closed pipe fails as any other write
// does.
void catch_interrupts(const InterruptWords& words);
std::atomic<int>& run_state();
bool interrupted_too_late();

// How the progress of a run is shown on standard error.
enum class ProgressStyle {
  kNone,   // not at all: standard error is no terminal, or the user asked for quiet
  kBar,    // a bar redrawn in place, as wide as the terminal
  kLines,  // a plain line at each tenth of the loans: the terminal cannot move the cursor
};

// The style for standard error as it is: a bar on a terminal that can move
// the cursor, plain lines on one that cannot (TERM unset or "dumb").
ProgressStyle progress_style(bool quiet);

// Standard error, and standard output when it is the same terminal, while a
// run settles: loans done of the total, the rate and the time left, redrawn
// at most five times a second and at once when the terminal's size changes.
// Every line said while the bar shows clears it first and draws it again
// after, and the report's lines for a terminal are held back and written
// with the bar cleared, so that no text ends up on the bar's line. say() and
// ask() may be called from any thread; the rest from the one that reports.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Progress(ProgressStyle style);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Where the report writes: standard output, or the text held back for it.
  std::ostream& out() { return hold_output_ ? held_ : std::cout; }

  void started(std::size_t total);
  void advance();
  // One line on standard error, after the command's name, escaped as say()
  // escapes it.
  void say(const std::string& text);
  // A stop message put to the user on the terminal: the run ends or goes on.
  // End of input, or an interrupt, ends it.
  StopChoice ask(std::string_view loan, std::string_view message);
  // Writes what is held back and takes the bar away, before the run's last
  // words.
  void finish();
  // Since the progress was made.
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  // Takes what the report wrote since; on the reporting thread.
  void take_held();
  // REQUIRES: mutex_ held.
  void clear_bar();
  void write_ready();
  void draw();

  const ProgressStyle style_;
  const bool hold_output_;  // standard output is a terminal that the bar shares
  const Clock::time_point start_;
  std::ostringstream held_;  // the report's text, on the reporting thread only

  std::mutex mutex_;   // guards what follows and every write to the terminal
  std::string ready_;  // the report's text taken from held_, to be written out
  Clock::time_point last_{};
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t lines_said_ = 0;  // tenths told in the plain style
  bool started_ = false;
  bool drawn_ = false;
  bool asking_ = false;
};

}  // namespace duvak::cli
