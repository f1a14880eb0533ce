// duvak runs: the stored runs and what became of them; duvak show: a stored
// run's entries in the formats settle prints them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/report.hpp"
#include "settle/action_log.hpp"
#include "settle/lifecycle.hpp"
#include "support/amount.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using Json = nlohmann::ordered_json;

// Joins the ids for people: 12 and 15 give "12, 15", and an empty list an empty string.
std::string numbers(const std::vector<std::int64_t>& runs) {
  std::string out;
  for (const std::int64_t run : runs) out += (out.empty() ? "" : ", ") + std::to_string(run);
  return out;
}

// The state as the table shows it: what became of the run, and when.
std::string state_text(const RunInfo& run) {
  // Carries its own leading space, or is empty, so the patterns below have no space before its
  // placeholder: "reverted{0}" reads well with a time and without one.
  const std::string at = run.changed.empty() ? "" : trf(" at {0}", {reader_time(run.changed)});
  switch (run.state) {
    case ResultState::kReplaced:
      return trf("replaced by {0}{1}", {numbers(run.replaced_by), at});
    case ResultState::kCurrent:
      // A run can still be current when later runs replaced some of its loans. With 3 loans
      // replaced by runs 12 and 15 the text is "current (3 loans replaced by 12, 15", then the
      // time if there is one, and the closing bracket; trn() picks the singular or plural pattern
      // by the count.
      if (run.replaced_loans == 0) return tr("current");
      return trf(
          trn("current ({0} loan replaced by {1}{2})", "current ({0} loans replaced by {1}{2})",
              static_cast<unsigned long>(run.replaced_loans)),
          {std::to_string(run.replaced_loans), numbers(run.replaced_by), at});
    case ResultState::kReverted:
      return trf("reverted{0}", {at});
    case ResultState::kClosed:
      return trf("closed{0}", {at});
    default:
      // The qualified name picks the function that takes the bare state, not this one, which takes
      // the run.
      return std::string(duvak::state_text(run.state)) + at;
  }
}

// Values are written as stored, with the state's untranslated name, so the output does not vary
// with the reader's language. A run that has not changed gets null, not an empty string.
void print_runs_json(const std::vector<RunInfo>& runs) {
  Json all = Json::array();
  for (const RunInfo& run : runs) {
    all.push_back({{"run", run.id},
                   {"period", run.period},
                   {"started", run.started},
                   {"mode", run.mode},
                   {"settled", run.settled},
                   {"skipped", run.skipped},
                   {"entries", run.entries},
                   {"state", duvak::state_text(run.state)},
                   {"replaced_by", run.replaced_by},
                   {"replaced_loans", run.replaced_loans},
                   {"changed", run.changed.empty() ? Json(nullptr) : Json(run.changed)}});
  }
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character; the library's default would throw and print nothing. The false leaves non-ASCII
  // text unescaped.
  std::cout << all.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// The header and the state bypass tr(), so the columns read the same in each language. The period
// and the mode go through csv_field(), which is what `exact` affects.
void print_runs_csv(const std::vector<RunInfo>& runs, bool exact) {
  std::cout << "run,period,started,mode,settled,skipped,entries,state,replaced_by,"
               "replaced_loans,changed\n";
  for (const RunInfo& run : runs) {
    std::string replaced_by;
    // Joined by spaces, not commas, so that several ids stay in one field without quotes: 12 and
    // 15 give 12 15.
    for (const std::int64_t by : run.replaced_by)
      replaced_by += (replaced_by.empty() ? "" : " ") + std::to_string(by);
    std::cout << run.id << ',' << csv_field(run.period, exact) << ',' << run.started << ','
              << csv_field(run.mode, exact) << ',' << run.settled << ',' << run.skipped << ','
              << run.entries << ',' << duvak::state_text(run.state) << ',' << replaced_by << ','
              << run.replaced_loans << ',' << run.changed << '\n';
  }
}

void print_runs_table(const std::vector<RunInfo>& runs, const std::optional<std::string>& period) {
  using Row = std::array<std::string, 8>;
  // The headings are the first row, so they count towards the column widths and are padded like
  // the rest.
  std::vector<Row> rows{{tr("Run"), tr("Period"), tr("Started"), tr("Mode"), tr("Settled"),
                         tr("Skipped"), tr("Entries"), tr("State")}};
  for (const RunInfo& run : runs) {
    rows.push_back({std::to_string(run.id), run.period, reader_time(run.started), run.mode,
                    std::to_string(run.settled), std::to_string(run.skipped),
                    std::to_string(run.entries), state_text(run)});
  }
  std::array<std::size_t, 8> width{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Run, Settled, Skipped and Entries are aligned to the right. The positions follow the order
      // of the headings, so a column added or moved there has to be reflected here.
      const bool number = i == 0 || (i >= 4 && i <= 6);
      // The subtraction is unsigned but cannot wrap, as the width is the largest size found in
      // that same column.
      const std::string pad(width[i] - row[i].size(), ' ');
      line += number ? pad + row[i] : row[i] + pad;
      line += "  ";
    }
    // Takes off the padding and the two spaces that follow the last column.
    std::cout << trim_right(line) << '\n';
  }
  // The headings have been printed by now; the message comes after a blank line and names the
  // period if one was asked for.
  if (runs.empty()) {
    std::cout << '\n'
              << (period ? trf("No runs of period {0}.", {*period}) : tr("No runs.")) << '\n';
  }
}

// Who did what: each action stored, oldest first.
void print_actions(const std::vector<ActionRecord>& actions, const std::string& format) {
  // A format that is none of the names tested here falls through to the table at the end.
  if (format == "json") {
    Json all = Json::array();
    for (const ActionRecord& a : actions) {
      all.push_back({{"at", a.at},
                     {"who", a.who},
                     {"os_user", a.os_user},
                     {"action", a.action},
                     {"period", a.period},
                     {"run", a.run}});
    }
    std::cout << all.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    return;
  }
  if (format == "csv" || format == "csv-exact") {
    const bool exact = format == "csv-exact";
    std::cout << "at,who,os_user,action,period,run\n";
    for (const ActionRecord& a : actions) {
      std::cout << a.at << ',' << csv_field(a.who, exact) << ',' << csv_field(a.os_user, exact)
                << ',' << a.action << ',' << csv_field(a.period, exact) << ',' << a.run << '\n';
    }
    return;
  }
  using Row = std::array<std::string, 6>;
  std::vector<Row> rows{
      {tr("At"), tr("Who"), tr("OS user"), tr("Action"), tr("Period"), tr("Run")}};
  for (const ActionRecord& a : actions) {
    // The table passes names and period through display_text(), while json gives them as stored
    // and csv applies its own quoting.
    rows.push_back({a.at, display_text(a.who).text, display_text(a.os_user).text, a.action,
                    display_text(a.period).text, std::to_string(a.run)});
  }
  std::array<std::size_t, 6> width{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - row[i].size(), ' ');
      // Run, the last column, is the one number and is aligned to the right.
      line += i == 5 ? pad + row[i] : row[i] + pad;
      line += "  ";
    }
    std::cout << trim_right(line) << '\n';
  }
  if (actions.empty()) std::cout << '\n' << tr("No actions.") << '\n';
}

int run_runs(const std::string& path, const std::optional<std::string>& period,
             const std::string& format, bool actions) {
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(path, mode);
  // Decided before the runs are listed, so --actions replaces that list; the period and the format
  // apply to either.
  if (actions) {
    print_actions(list_actions(*db, period), format);
    return kOk;
  }
  const std::vector<RunInfo> runs = list_runs(*db, period);
  if (format == "json") {
    print_runs_json(runs);
  } else if (format == "csv" || format == "csv-exact") {
    print_runs_csv(runs, format == "csv-exact");
  } else {
    print_runs_table(runs, period);
  }
  return kOk;
}

}  // namespace

// Replays a stored run through the listener interface that settle reports to: started(), then
// settled() or skipped() for each loan, then finish(). The same Report classes can so print both.
// It stands outside the unnamed namespace, so other files can call it with a stream of their own.
void write_stored_run(sql::Connection& db, std::int64_t run_id,
                      const std::vector<std::string>& loans, const std::string& format,
                      int decimals, std::ostream& out) {
  const RunInfo run = find_run(db, run_id);
  const std::vector<StoredLoan> stored = stored_loans(db, run_id, loans);
  // Prepared once and bound anew for each loan. The ids are inclusive at both ends, so 40 to 42
  // reads three rows, in the order of their ids.
  auto trace_rows = db.prepare("SELECT Texto FROM RRU WHERE Id BETWEEN ? AND ? ORDER BY Id");
  const std::unique_ptr<Report> report =
      make_report(format_named(format), run.period, out, run_id, decimals);
  // Counted from the loans replayed, not taken from the stored run, so when loans are picked the
  // totals match what is printed.
  SettleSummary summary;
  summary.run = run_id;
  report->started(stored.size());  // as settle's report heard it, for the same columns
  for (const StoredLoan& loan : stored) {
    LoanOutcome outcome;
    outcome.loan = loan.loan;
    outcome.employee = loan.employee;
    // A skipped loan is reported with its error alone; the continue keeps it out of the settled
    // and entry counts.
    if (loan.error) {
      outcome.error = loan.error;
      ++summary.skipped;
      report->skipped(outcome);
      continue;
    }
    outcome.entries = loan.entries;
    // An empty record stands in for the one the run did not store: it tells the report that the
    // loan's record was rewritten, not what it held.
    if (loan.rewritten) outcome.rewritten = MspRecord{};
    // The trace is read just for the JSON formats, which spares the others a query per loan.
    // Testing first_rru alone relies on last_rru being set whenever it is, since both are
    // dereferenced.
    if ((format == "json" || format == "jsonl") && loan.first_rru) {
      trace_rows->reset();
      trace_rows->bind_integer(1, *loan.first_rru);
      trace_rows->bind_integer(2, *loan.last_rru);
      while (trace_rows->step()) outcome.trace.emplace_back(trace_rows->column_text(0));
    }
    ++summary.settled;
    summary.entries += outcome.entries.size();
    report->settled(outcome);
  }
  report->finish(summary);
  out << std::flush;
}

namespace {

int run_show(const std::string& path, std::int64_t run_id, const std::vector<std::string>& loans,
             const std::string& format, int decimals) {
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(path, mode);
  // Has to come before the first output. From here on, standard output must not be written through
  // both cout and the C functions, as their order is no longer kept; write_stored_run() flushes
  // the stream at its end.
  std::ios::sync_with_stdio(false);
  write_stored_run(*db, run_id, loans, format, decimals, std::cout);
  return kOk;
}

}  // namespace

Command add_runs_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    // Unset means the runs of any period, which an empty string would not express.
    std::optional<std::string> period;
    std::string format = "table";
    bool actions = false;
  };
  auto a = std::make_shared<Arguments>();
  CLI::App* runs = app.add_subcommand(
      "runs",
      "List the stored runs, newest first, and what became of each: current, replaced by a "
      "later run, reverted or closed.");
  runs->add_option("DB", a->path, kDatabaseHelp)->required();
  runs->add_option("--period", a->period, "only the runs of this payroll period");
  // The names allowed here are compared again in run_runs() and print_actions(). One added to this
  // list alone would be accepted and print the table.
  runs->add_option("--format", a->format,
                   "table (default), csv (for spreadsheets, as settle's), csv-exact or json")
      ->check(CLI::IsMember({"table", "csv", "csv-exact", "json"}));
  runs->add_flag("--actions", a->actions,
                 "list who settled, replaced, reverted and closed, and when, oldest first, "
                 "instead of the runs");
  // The callback shares ownership of the arguments, since the options refer to their fields after
  // this function has returned.
  return {runs, [a] { return run_runs(a->path, a->period, a->format, a->actions); }};
}

Command add_show_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::int64_t run = 0;
    // Left empty when no loan is named, and passed on like that as the filter for stored_loans().
    std::vector<std::string> loans;
    std::string format = "table";
    int decimals = kDefaultDecimals;
  };
  auto a = std::make_shared<Arguments>();
  CLI::App* show =
      app.add_subcommand("show", "Print a stored run's entries in the formats settle prints them.");
  show->add_option("DB", a->path, kDatabaseHelp)->required();
  show->add_option("--run", a->run, "the run (see duvak runs)")->required();
  add_loan_option(*show, a->loans, "only this loan (N_PRESTAMO)");
  add_format_option(*show, a->format);
  add_decimals_option(*show, a->decimals);
  // Parsing fills the arguments after this function has returned, so the callback holds them by
  // shared_ptr and reads them when it runs, not when it is made.
  return {show, [a] { return run_show(a->path, a->run, a->loans, a->format, a->decimals); }};
}

}  // namespace duvak::cli
