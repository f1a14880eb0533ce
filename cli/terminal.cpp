#include "cli/terminal.hpp"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "support/text.hpp"

namespace duvak::cli {

StopChoice ask_on_terminal(std::string_view loan, std::string_view message) {
  std::cerr << "duvak: loan " << loan << ": " << message << '\n';
  for (;;) {
    std::cerr << "end the run, writing nothing (e), or go on (g)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return StopChoice::kEndProgram;
    const std::string word = upper(trim_right(answer));
    if (word == "E" || word == "END") return StopChoice::kEndProgram;
    if (word == "G" || word == "GO" || word == "C" || word == "CONTINUE") return StopChoice::kGoOn;
  }
}

namespace {

// Set at the first SIGINT or SIGTERM.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) {
  if (g_interrupted.exchange(true)) _exit(130);
  static const char message[] =
      "\nduvak: interrupted: the run ends and writes nothing (again to quit at once)\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
}

}  // namespace

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for an answer gives up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& interrupted() { return g_interrupted; }

void Progress::clear() {
  if (!drawn_) return;
  std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

void Progress::draw() {
  if (!shown_) return;
  last_ = Clock::now();
  const double elapsed = seconds();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  constexpr std::size_t kWidth = 30;
  const std::size_t filled = total_ > 0 ? kWidth * done_ / total_ : kWidth;
  char text[160];
  if (rate > 0) {
    const long left = std::lround(static_cast<double>(total_ - done_) / rate);
    std::snprintf(text, sizeof text, "] %zu/%zu loans  %.0f/s  %ld:%02ld left", done_, total_, rate,
                  left / 60, left % 60);
  } else {
    std::snprintf(text, sizeof text, "] %zu/%zu loans", done_, total_);
  }
  std::cerr << "\r\033[K[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << text
            << std::flush;
  drawn_ = true;
}

}  // namespace duvak::cli
