// The month-end's actions of the console (settle, its dry run, replace,
// revert, close): each is the command itself, run in a process of its own
// with the console's database and the reader's language, so that it does
// and says exactly what the command does and says. Its standard error
// (where the command says its progress, refusals and outcome) is a
// terminal that cannot move the cursor, so that the command tells its
// progress in plain lines; cancelling it is the command's own interrupt
// (SIGINT), with the command's own truthful outcome: stored or not.
//
// One action at a time per console: a second one is refused while the
// first runs, and readers are never held up by either.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace duvak::web {

// What an action is, in its own words, and the command's arguments for it.
struct ActionRequest {
  std::string kind;                  // settle-dry, settle, replace-dry, replace, revert, close
  std::string value;                 // its period, or its run
  std::vector<std::string> command;  // the command's arguments, after the program
  std::string user;                  // who asked for it
  std::string language;              // "en" or "es": the language the command speaks
};

// An action as it stands.
struct ActionState {
  std::int64_t id = 0;
  ActionRequest request;
  std::string started;  // UTC
  bool running = true;
  bool cancelled = false;         // asked to stop
  std::optional<int> exit_code;   // once it ended
  std::vector<std::string> said;  // its lines on standard error, as they came
  std::string output;             // the start of its standard output
  bool output_cut = false;        // more came than is kept
};

class Actions {
 public:
  // `program`: the command's executable.
  explicit Actions(std::string program) : program_(std::move(program)) {}
  ~Actions();
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  // Starts the action and returns its id; nullopt, with `busy` the action
  // that is running, when one is.
  std::optional<std::int64_t> start(const ActionRequest& request, ActionState& busy);
  std::optional<ActionState> find(std::int64_t id);
  // Interrupts the action if it is running; false when it is not.
  bool cancel(std::int64_t id);

 private:
  struct Child {
    pid_t pid;
    int out, err;  // its standard output and error, to read
  };
  void watch(std::int64_t id, const Child& child);
  // What came from the child: on its standard output or its error, whose
  // lines are kept whole (`line` holds the last one's start).
  void took(std::int64_t id, bool output, std::string_view text, std::string& line);

  std::string program_;
  std::mutex mutex_;
  std::map<std::int64_t, ActionState> actions_;
  std::optional<std::int64_t> running_;
  pid_t running_pid_ = -1;
  std::int64_t next_ = 1;
  std::vector<std::thread> watchers_;
};

}  // namespace duvak::web
