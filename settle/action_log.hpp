// Who did what to the stored runs: each settle, replace, revert and close
// that was stored, with who asked for it and when (RUN_ACTIONS). Each is
// written in the transaction of the change itself, so that the log holds
// an action exactly when the database holds what it did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_connection.hpp"

namespace duvak {

// Who this process acts for: the person the web console signed in, which
// the console gives the command it runs as DUVAK_CONSOLE_USER, or else the
// operating system's user; and the operating system's user itself, always.
struct ActionAuthor {
  std::string who;
  std::string os_user;
};
const ActionAuthor& action_author();

// In the caller's transaction: `action` (settle, replace, revert, close) of
// the period, on the run it made or changed, at the time `at` (utc_text),
// by action_author().
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): an action and its period
void record_action(sql::Connection& db, std::string_view action, std::string_view period,
                   std::int64_t run, std::string_view at);

struct ActionRecord {
  std::string at, who, os_user, action, period;
  std::int64_t run = 0;
};

// The actions, oldest first; those of one period only when given.
std::vector<ActionRecord> list_actions(sql::Connection& db,
                                       const std::optional<std::string>& period);

}  // namespace duvak
