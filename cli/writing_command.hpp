// The frame of every command that writes (settle, settle --replace, revert,
// close): each writes in one transaction with one commit point, and each
// failure ends it as the command's error and exit code, saying that nothing
// was written or changed, or, where the answer to the commit was lost,
// whether it was made. A SIGINT, SIGTERM or SIGHUP before the commit point
// cancels the change; after it, the last line says that the change was
// stored.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/language.hpp"
#include "cli/terminal.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::cli {

// The report could not be written: the run ends with nothing stored.
class OutputFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command that writes says of its failures.
struct Writing {
  // A run's words, in the reader's language (made where the catalog's texts
  // are gathered from).
  Writing();
  std::string database;  // as given on the command line
  // What it says of a signal: "the run", "writes nothing", "nothing was
  // written".
  InterruptWords words;
  // The end of each failure's line: what the failure left of the database.
  std::string nothing;
  // A close: a period whose own rows are bad data "cannot be closed", not
  // settled.
  bool closes_period = false;
  // After a commit whose answer was lost: whether the commit was made, as a
  // connection of its own finds the database.
  std::function<bool(sql::Connection& fresh, const sql::SqlError& lost)> made;
  // What the command says of it: made, not made, or not known (nullopt).
  std::function<std::string(const sql::SqlError& lost, std::optional<bool> made)> told;
};

// Catches the signals (catch_interrupts), runs the command's `body` and
// returns its exit code; its failures are thrown on as CommandErrors with
// the exit code of their kind. A change cancelled at its commit point
// (Cancelled) ends with exit code 130. A commit whose answer was lost ends
// with exit code 0 when it was made.
int run_writing(Writing& writing, const std::function<int()>& body);

}  // namespace duvak::cli
