/*
 * Works out once who the process acts for, and writes and reads back the rows of RUN_ACTIONS.
 * record_action takes the author from action_author, so its callers give only the action, the
 * period, the run and the time.
 */
#include "settle/action_log.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace duvak {

// The lambda runs on the first call only; its result lives as long as the process, so the
// reference can be kept.
const ActionAuthor& action_author() {
  static const ActionAuthor author = [] {
    ActionAuthor a;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's name points into `buffer`, so it is copied out here. A failed lookup or a
    // missing user falls back to a text such as "uid 1000".
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
      a.os_user = found->pw_name;
    } else {
      a.os_user = "uid " + std::to_string(geteuid());
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, and nothing sets it
    const char* console = std::getenv("DUVAK_CONSOLE_USER");
    // A variable that is set but empty counts as unset.
    a.who = console != nullptr && *console != '\0' ? console : a.os_user;
    return a;
  }();
  return author;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): an action and its period
void record_action(sql::Connection& db, std::string_view action, std::string_view period,
                   std::int64_t run, std::string_view at) {
  const ActionAuthor& author = action_author();
  auto insert = db.prepare(
      "INSERT INTO RUN_ACTIONS (At, Who, Os_User, Action, Periodo, Run) VALUES (?, ?, ?, ?, ?, ?)");
  insert->bind_text(1, at);
  insert->bind_text(2, author.who);
  insert->bind_text(3, author.os_user);
  insert->bind_text(4, action);
  insert->bind_text(5, period);
  insert->bind_integer(6, run);
  insert->step();
}

std::vector<ActionRecord> list_actions(sql::Connection& db,
                                       const std::optional<std::string>& period) {
  // Ordered by Id, not by At, so actions with the same time keep a fixed order.
  auto rows =
      db.prepare(std::string("SELECT At, Who, Os_User, Action, Periodo, Run FROM RUN_ACTIONS") +
                 (period ? " WHERE Periodo = ?" : "") + " ORDER BY Id");
  if (period) rows->bind_text(1, *period);
  std::vector<ActionRecord> actions;
  while (rows->step()) {
    actions.push_back({std::string(rows->column_text(0)), std::string(rows->column_text(1)),
                       std::string(rows->column_text(2)), std::string(rows->column_text(3)),
                       std::string(rows->column_text(4)), rows->column_integer(5)});
  }
  return actions;
}

}  // namespace duvak
