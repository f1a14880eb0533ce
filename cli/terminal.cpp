#include "cli/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/display_text.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// The change's state (RunState), which the first SIGINT, SIGTERM or SIGHUP
// before the commit point moves to kCancelled.
std::atomic<int> g_state{kSettling};
std::atomic<bool> g_too_late{false};
// Set when the terminal's size changes; the bar is drawn again at once.
std::atomic<bool> g_resized{false};
// A signal handler may only use atomics that are lock-free: one built on a lock could deadlock
// against the thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// What the handler says, written before it is installed and only read
// after: one text each, in buffers of their own.
struct HeldText {
  std::array<char, 256> chars{};
  std::size_t size = 0;
  void hold(const std::string& text) {
    size = std::min(text.size(), chars.size());
    std::copy_n(text.data(), size, chars.data());
  }
};
HeldText g_cancelled;
HeldText g_again;
HeldText g_too_late_text;

void tell(const HeldText& text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.chars.data(), text.size);
}

extern "C" void on_interrupt(int) {
  int state = kSettling;
  if (g_state.compare_exchange_strong(state, kCancelled)) {
    tell(g_cancelled);
    return;
  }
  // The change was cancelled and will never commit: ending now writes
  // nothing, and the last line says so.
  if (state == kCancelled) {
    tell(g_again);
    _exit(130);
  }
  g_too_late.store(true);
  tell(g_too_late_text);
}

extern "C" void on_resize(int) { g_resized.store(true); }

// The columns of the terminal on standard error; 80 when it does not say.
std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// "3/7 loans  2400/s  0:01 left", without the rate before there is one.
std::string progress_text(std::size_t done, std::size_t total, double elapsed, bool with_rate) {
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  std::string count = trf(
      "{0}/{1} loans", {reader_number(std::to_string(done)), reader_number(std::to_string(total))});
  if (with_rate && rate > 0) {
    const long left = std::lround(static_cast<double>(total - done) / rate);
    char per_second[32];
    char time_left[32];
    std::snprintf(per_second, sizeof per_second, "%.0f", rate);
    std::snprintf(time_left, sizeof time_left, "%ld:%02ld", left / 60, left % 60);
    return trf("{0}  {1}/s  {2} left", {count, reader_number(per_second), time_left});
  }
  return count;
}

}  // namespace

void catch_interrupts(const InterruptWords& words) {
  g_cancelled.hold("\nduvak: " +
                   trf("interrupted: {0} ends and {1} (again to quit at once)",
                       {words.change, words.unchanged}) +
                   "\n");
  g_again.hold("duvak: " +
               trf("interrupted again: {0} ends at once; {1}", {words.change, words.left}) + "\n");
  g_too_late_text.hold(
      "\nduvak: " + trf("interrupted too late: {0} is being stored", {words.change}) + "\n");
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for an answer gives up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

std::atomic<int>& run_state() { return g_state; }
bool interrupted_too_late() { return g_too_late.load(); }

ProgressStyle progress_style(bool quiet) {
  if (quiet || !isatty(STDERR_FILENO)) return ProgressStyle::kNone;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") {
    return ProgressStyle::kLines;
  }
  return ProgressStyle::kBar;
}

Progress::Progress(ProgressStyle style)
    : style_(style),
      hold_output_(style != ProgressStyle::kNone && isatty(STDOUT_FILENO)),
      start_(Clock::now()) {
  if (style_ == ProgressStyle::kBar) {
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    // Unlike the interrupt, a resize must not break off a read, or a question waiting for its
    // answer would take it for the end of input.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
  }
}

Progress::~Progress() {
  if (style_ == ProgressStyle::kBar) signal(SIGWINCH, SIG_DFL);
}

void Progress::started(std::size_t total) {
  std::lock_guard lock(mutex_);
  total_ = total;
  started_ = true;
  draw();
}

void Progress::take_held() {
  // held_ needs no lock, as only the reporting thread uses it; the lock below is for ready_.
  // Callers must not hold mutex_ yet, since it cannot be locked twice by one thread.
  if (!hold_output_ || held_.tellp() == 0) return;
  std::lock_guard lock(mutex_);
  ready_ += held_.view();
  held_.str(std::string());
}

void Progress::advance() {
  take_held();
  std::lock_guard lock(mutex_);
  ++done_;
  switch (style_) {
    case ProgressStyle::kNone:
      return;
    case ProgressStyle::kLines: {
      // Whole tenths, rounded down: with 25 loans, 2 done give 0 and 3 done give 1, which prints
      // the first line. A total of zero counts as complete. Held report text also waits for the
      // next tenth.
      const std::size_t tenths = total_ > 0 ? 10 * done_ / total_ : 10;
      if (tenths <= lines_said_) return;
      lines_said_ = tenths;
      write_ready();
      std::cerr << "duvak: " << progress_text(done_, total_, seconds(), false) << '\n'
                << std::flush;
      return;
    }
    case ProgressStyle::kBar: {
      // The exchange resets the flag, so one resize forces one redraw. The last loan is drawn
      // whatever the time since the previous drawing.
      const bool resized = g_resized.exchange(false);
      if (resized || Clock::now() - last_ >= std::chrono::milliseconds(200) || done_ == total_) {
        clear_bar();
        write_ready();
        draw();
      }
      return;
    }
  }
}

void Progress::say(const std::string& text) {
  std::lock_guard lock(mutex_);
  clear_bar();
  write_ready();
  std::cerr << "duvak: " << display_text(in_reader_language(text)).text << '\n';
  draw();
}

StopChoice Progress::ask(std::string_view loan, std::string_view message) {
  {
    std::lock_guard lock(mutex_);
    clear_bar();
    write_ready();
    asking_ = true;
    std::cerr << "duvak: "
              << trf("loan {0}: {1}", {display_text(loan).text, display_text(message).text})
              << '\n';
  }
  StopChoice choice = StopChoice::kEndProgram;
  for (;;) {
    // TRANSLATORS: the letters in brackets are the answers; E and G are
    // always understood too.
    std::cerr << "duvak: " << tr("end the run, writing nothing (e), or go on (g)? ") << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) break;
    const std::string word = upper(trim_right(answer));
    // The answers in either language: end (terminar) or go on (seguir).
    if (word == "E" || word == "END" || word == "T" || word == "TERMINAR") break;
    if (word == "G" || word == "GO" || word == "C" || word == "CONTINUE" || word == "S" ||
        word == "SEGUIR") {
      choice = StopChoice::kGoOn;
      break;
    }
  }
  std::lock_guard lock(mutex_);
  asking_ = false;
  if (choice == StopChoice::kGoOn) draw();
  return choice;
}

void Progress::finish() {
  take_held();
  std::lock_guard lock(mutex_);
  clear_bar();
  write_ready();
}

void Progress::clear_bar() {
  // Without a bar on the screen no escape sequence is sent, which keeps the plain style free of
  // them.
  if (!drawn_) return;
  std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

void Progress::write_ready() {
  if (ready_.empty()) return;
  std::cout << ready_ << std::flush;
  ready_.clear();
}

// The bar and its text in one line one column shorter than the terminal, so
// that it never wraps: the bar narrower on a narrow terminal, then without
// the rate, then the count alone.
void Progress::draw() {
  if (style_ != ProgressStyle::kBar || !started_ || asking_) return;
  last_ = Clock::now();
  const std::size_t room = terminal_columns() - 1;
  constexpr std::size_t kWidest = 30, kNarrowest = 10;
  std::string line;
  for (const bool with_rate : {true, false}) {
    const std::string text = ' ' + progress_text(done_, total_, seconds(), with_rate);
    // At 80 columns room is 79, and "3/7 loans  2400/s  0:01 left" leaves space for the full 30
    // cells, 12 of them filled. At 40 columns that text needs 41 with the narrowest bar, so the
    // rate is dropped and the bar gets 27 cells. The test also keeps the unsigned subtraction
    // below from wrapping.
    if (room < text.size() + 2 + kNarrowest) continue;
    const std::size_t width = std::min(kWidest, room - text.size() - 2);
    const std::size_t filled = total_ > 0 ? width * done_ / total_ : width;
    line = '[' + std::string(filled, '#') + std::string(width - filled, '.') + ']' + text;
    break;
  }
  if (line.empty()) line = progress_text(done_, total_, 0, false).substr(0, room);
  std::cerr << "\r\033[K" << line << std::flush;
  drawn_ = true;
}

}  // namespace duvak::cli
