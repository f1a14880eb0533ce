/*
 * Runs a command as a child process for the console and keeps a record of it in memory. start
 * forks under the mutex, registers the child as the one running action and hands its two read ends
 * to a watcher thread; that thread feeds the record through took and marks its end. find and
 * cancel look at the same record under the same mutex, so a page can be drawn while the command
 * runs. Standard output comes over a pipe, standard error over a pseudo-terminal.
 */
#include "web/action.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "settle/lifecycle.hpp"

namespace duvak::web {
namespace {

constexpr std::size_t kOutputKept = std::size_t{64} * 1024;

// The command's arguments and environment, made before the fork: the child
// of a process with threads may only call what a signal handler may.
struct Exec {
  std::vector<std::string> args, environment;
  // These point into the strings above, so the strings must be complete before the pointers are
  // taken, and an Exec may be moved but not copied.
  std::vector<char*> argv, envp;
};

Exec exec_of(const std::string& program, const ActionRequest& request) {
  Exec e;
  e.args.push_back(program);
  e.args.insert(e.args.end(), request.command.begin(), request.command.end());
  // The language, and a terminal that cannot move the cursor.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const std::string_view name = entry.substr(0, entry.find('='));
    // LC_ALL and LC_MESSAGES outrank LANG, so an inherited one would undo the language set below.
    if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANGUAGE" || name == "LANG" ||
        name == "TERM" || name == "DUVAK_CONSOLE_USER") {
      continue;
    }
    e.environment.emplace_back(entry);
  }
  const bool spanish = request.language == "es";
  e.environment.emplace_back("TERM=dumb");
  // Who asked for it, as the action log records it.
  e.environment.push_back("DUVAK_CONSOLE_USER=" + request.user);
  e.environment.emplace_back(spanish ? "LANGUAGE=es" : "LANGUAGE=en");
  e.environment.emplace_back(spanish ? "LANG=es_CO.UTF-8" : "LANG=C.UTF-8");
  for (std::string& arg : e.args) e.argv.push_back(arg.data());
  e.argv.push_back(nullptr);
  for (std::string& entry : e.environment) e.envp.push_back(entry.data());
  e.envp.push_back(nullptr);
  return e;
}

[[noreturn]] void exec_command(Exec& e, int out, int err) {
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, STDIN_FILENO);
  // The console blocks the signals that end it; the command takes its own.
  sigset_t none;
  sigemptyset(&none);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the child of a fork has one thread
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(e.argv[0], e.argv.data(), e.envp.data());
  // Reached only if execve fails; _exit leaves alone the exit handlers and buffers copied from the
  // parent.
  _exit(127);
}

}  // namespace

Actions::~Actions() {
  {
    // The lock ends with this block: a watcher needs the mutex to record the end, so joining while
    // holding it would never return.
    const std::lock_guard lock(mutex_);
    if (running_pid_ > 0) kill(running_pid_, SIGINT);
  }
  for (std::thread& watcher : watchers_) watcher.join();
}

std::optional<std::int64_t> Actions::start(const ActionRequest& request, ActionState& busy) {
  const std::lock_guard lock(mutex_);
  if (running_) {
    busy = actions_.at(*running_);
    return std::nullopt;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  int terminal = -1, err = -1;
  termios settings{};
  cfmakeraw(&settings);
  // A newline written to the terminal is read back as "\r\n"; took drops the "\r".
  settings.c_oflag |= OPOST | ONLCR;
  if (openpty(&terminal, &err, nullptr, &settings, nullptr) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  fcntl(err, F_SETFD, FD_CLOEXEC);
  Exec e = exec_of(program_, request);
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) exec_command(e, out[1], err);
  // The watcher sees the end of the streams only when no writer is left, so the parent gives up
  // its own copies.
  close(out[1]);
  close(err);
  const std::int64_t id = next_++;
  ActionState& state = actions_[id];
  state.id = id;
  state.request = request;
  state.started = utc_now();
  running_ = id;
  running_pid_ = pid;
  watchers_.emplace_back([this, id, child = Child{pid, out[0], terminal}] { watch(id, child); });
  return id;
}

void Actions::took(std::int64_t id, bool output, std::string_view text, std::string& line) {
  const std::lock_guard lock(mutex_);
  ActionState& state = actions_.at(id);
  if (output) {
    // With 65530 bytes kept, room is 6: six more are stored and the rest is only marked as cut.
    // Reading goes on, so the command does not block on a full pipe.
    const std::size_t room = kOutputKept - std::min(kOutputKept, state.output.size());
    state.output += text.substr(0, room);
    if (text.size() > room) state.output_cut = true;
    return;
  }
  // "ab\r\ncd" stores "ab" and leaves "cd" in line for the next read.
  for (const char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    state.said.push_back(line);
    line.clear();
  }
}

void Actions::watch(std::int64_t id, const Child& child) {
  std::array<pollfd, 2> ends{pollfd{child.out, POLLIN, 0}, pollfd{child.err, POLLIN, 0}};
  std::string line;
  std::array<char, 4096> buffer{};
  int open_ends = 2;
  while (open_ends > 0) {
    if (poll(ends.data(), ends.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t got = read(ends[i].fd, buffer.data(), buffer.size());
      if (got <= 0) {  // a terminal whose last writer is gone reads as an error
        close(ends[i].fd);
        // poll skips a negative descriptor, so the other end is still waited for.
        ends[i].fd = -1;
        --open_ends;
        continue;
      }
      took(id, i == 0, std::string_view(buffer.data(), static_cast<std::size_t>(got)), line);
    }
  }
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::lock_guard lock(mutex_);
  ActionState& state = actions_.at(id);
  if (!line.empty()) state.said.push_back(line);
  state.running = false;
  // A command ended by SIGINT (2) is recorded as 130.
  state.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  running_.reset();
  running_pid_ = -1;
}

std::optional<ActionState> Actions::find(std::int64_t id) {
  const std::lock_guard lock(mutex_);
  const auto found = actions_.find(id);
  if (found == actions_.end()) return std::nullopt;
  return found->second;
}

bool Actions::cancel(std::int64_t id) {
  const std::lock_guard lock(mutex_);
  // An empty running_ equals no id, so this also covers an idle console.
  if (running_ != id || running_pid_ <= 0) return false;
  actions_.at(id).cancelled = true;
  kill(running_pid_, SIGINT);
  return true;
}

}  // namespace duvak::web
