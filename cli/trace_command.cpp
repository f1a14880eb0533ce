// duvak trace: the trace table as stored, trailing blanks removed: all of it,
// the rows of one run, or the rows of some loans in a run.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "settle/lifecycle.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

struct TraceArguments {
  std::string path;
  bool last = false;
  std::optional<std::int64_t> run;
  std::vector<std::string> loans;
};

// A row of the trace as one line: what it holds of the data (an id, a loan
// number) escaped as the table escapes it.
void print_row(std::string_view text) { std::cout << display_text(trim_right(text)).text << '\n'; }

// Prints the rows from `first` to `last`; false when there are none.
bool print_rows(sql::Connection& db, std::optional<std::int64_t> first,
                std::optional<std::int64_t> last) {
  if (!first || !last) return false;
  auto rows = db.prepare("SELECT Texto FROM RRU WHERE Id BETWEEN ? AND ? ORDER BY Id");
  rows->bind_integer(1, *first);
  rows->bind_integer(2, *last);
  bool any = false;
  while (rows->step()) {
    print_row(rows->column_text(0));
    any = true;
  }
  return any;
}

// The run that --last or --loan without --run means: the last run, or the
// last one that settled the loan.
std::optional<std::int64_t> latest_run(sql::Connection& db, const std::string* loan) {
  auto s = loan ? db.prepare("SELECT MAX(Run) FROM RUN_LOANS WHERE N_PRESTAMO = ?")
                : db.prepare("SELECT MAX(Id) FROM RUNS");
  if (loan) s->bind_text(1, *loan);
  if (!s->step() || s->column_type(0) == sql::ValueType::kNull) return std::nullopt;
  return s->column_integer(0);
}

// The whole trace, or with `last` the rows of the last run; an empty one is
// said, as a run without rows is.
int print_trace(sql::Connection& db, bool last) {
  const char* statement =
      last
          ? "SELECT RRU.Texto FROM RRU, (SELECT First_RRU, Last_RRU FROM RUNS ORDER BY Id DESC LIMIT 1) AS L"
            " WHERE RRU.Id BETWEEN L.First_RRU AND L.Last_RRU ORDER BY RRU.Id"
          : "SELECT Texto FROM RRU ORDER BY Id";
  const std::optional<std::int64_t> last_run = last ? latest_run(db, nullptr) : std::nullopt;
  if (last && !last_run) throw CommandError(kUnknownKey, tr("no run is stored"));
  auto rows = db.prepare(statement);
  bool any = false;
  while (rows->step()) {
    print_row(rows->column_text(0));
    any = true;
  }
  if (any) return kOk;
  throw CommandError(kUnknownKey,
                     last ? trf("run {0} kept no trace rows", {std::to_string(*last_run)})
                          : tr("no trace rows are stored (RRU is empty)"));
}

int run_trace(const TraceArguments& a) {
  // Opened for writing where it can be, so that the journal of a run that was
  // killed can be rolled back before the rows are read; nothing is written.
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(a.path, mode);
  if (!a.run && a.loans.empty()) return print_trace(*db, a.last);
  // A run or a loan with no rows is said, after the rows of the others.
  if (a.loans.empty()) {
    const RunInfo run = find_run(*db, *a.run);
    if (!print_rows(*db, run.first_rru, run.last_rru)) {
      throw CommandError(kUnknownKey, trf("run {0} kept no trace rows", {std::to_string(*a.run)}));
    }
    return kOk;
  }
  std::vector<std::string> untraced;
  for (const std::string& loan : a.loans) {
    std::optional<std::int64_t> run = a.run;
    if (!run) run = latest_run(*db, a.last ? nullptr : &loan);
    if (!run) throw UnknownRun(trf("no run settled loan {0}", {loan}));
    find_run(*db, *run);
    const std::vector<StoredLoan> stored = stored_loans(*db, *run, {loan});
    if (!print_rows(*db, stored.front().first_rru, stored.front().last_rru)) {
      untraced.push_back(
          trf("run {0} kept no trace rows of loan {1}", {std::to_string(*run), loan}));
    }
  }
  if (untraced.empty()) return kOk;
  for (std::size_t i = 0; i + 1 < untraced.size(); ++i) say(untraced[i]);
  throw CommandError(kUnknownKey, untraced.back());
}

}  // namespace

Command add_trace_command(CLI::App& app) {
  auto a = std::make_shared<TraceArguments>();
  CLI::App* trace = app.add_subcommand("trace", "Print the trace table, trailing blanks removed.");
  trace->add_option("DB", a->path, kDatabaseHelp)->required();
  CLI::Option* last = trace->add_flag("--last", a->last, "only the rows of the last run");
  trace->add_option("--run", a->run, "only the rows of this run (see duvak runs)")->excludes(last);
  add_loan_option(*trace, a->loans,
                  "only the rows of this loan (N_PRESTAMO), in the run given, else in the last "
                  "run that settled it");
  return {trace, [a] { return run_trace(*a); }};
}

}  // namespace duvak::cli
