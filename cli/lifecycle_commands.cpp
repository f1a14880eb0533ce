// duvak revert: undoes a current run; duvak close: closes a period and posts
// its loans. Each works in one transaction: on any failure the database is
// left as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/lifecycle_advice.hpp"
#include "cli/terminal.hpp"
#include "cli/writing_command.hpp"
#include "settle/lifecycle.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// Describes the command in a Writing (its words, how to ask whether the change was made, how to
// tell the answer) and hands that with the work itself to run_writing, whose result is the exit
// code.
int run_revert(const std::string& path, std::int64_t run) {
  Writing writing;
  writing.database = path;
  writing.words = {tr("the revert"), tr("changes nothing"), tr("nothing was changed")};
  const std::string number = std::to_string(run);
  // The answer comes from the run's stored state, read over the connection passed in; the error is
  // ignored. The run number is captured by value, so the callback does not lean on this function's
  // locals.
  writing.made = [run](sql::Connection& fresh, const sql::SqlError&) {
    return find_run(fresh, run).state == ResultState::kReverted;
  };
  writing.told = [number](const sql::SqlError&, std::optional<bool> made) {
    // Empty means unknown, which is not the same as false. It has to be tested first, because
    // *made below is undefined on an empty optional.
    if (!made)
      return trf("whether run {0} was reverted is not known: duvak runs shows it", {number});
    return *made ? trf("the commit had been made: run {0} was reverted", {number})
                 : trf("run {0} was not reverted: nothing was changed", {number});
  };
  return run_writing(writing, [&] {
    const std::unique_ptr<sql::Connection> db = open_payroll(path, sql::OpenMode::kExisting);
    // The success line is printed only after revert_run has returned, so a revert that throws
    // announces nothing.
    const RevertSummary summary = revert_run(*db, run, utc_now(), &run_state());
    std::cout
        << trf("run {0} reverted: {1} no longer current, {2} put back",
               {number, trc("{0} loan", "{0} loans", static_cast<unsigned long>(summary.loans)),
                trc("{0} record", "{0} records", static_cast<unsigned long>(summary.restored))})
        << '\n';
    // Edited records do not fail the revert: each gets its own warning and the command still
    // returns kOk.
    for (const EditedRecord& record : summary.edited) {
      say(trf("warning: {0}; the edits were kept", {edited_since(record)}));
    }
    return static_cast<int>(kOk);
  });
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a path and a period
int run_close(const std::string& path, const std::string& period, bool force) {
  Writing writing;
  writing.database = path;
  writing.words = {tr("the close"), tr("changes nothing"), tr("nothing was changed")};
  writing.closes_period = true;
  // The close's runs are told by the time it records: they were closed then.
  const std::string now = utc_now();
  // Looks for a closed run of the period that carries this close's own time. A run closed at
  // another time does not match, so an earlier close is not mistaken for this one; a period
  // without runs gives false.
  writing.made = [period, now](sql::Connection& fresh, const sql::SqlError&) {
    const std::vector<RunInfo> runs = list_runs(fresh, period);
    return std::any_of(runs.begin(), runs.end(), [&now](const RunInfo& run) {
      return run.state == ResultState::kClosed && run.changed == now;
    });
  };
  writing.told = [period](const sql::SqlError&, std::optional<bool> made) {
    if (!made) {
      return trf("whether period {0} was closed is not known: duvak runs shows it", {period});
    }
    return *made ? trf("the commit had been made: period {0} was closed", {period})
                 : trf("period {0} was not closed: nothing was changed", {period});
  };
  return run_writing(writing, [&] {
    const std::unique_ptr<sql::Connection> db = open_payroll(path, sql::OpenMode::kExisting);
    // This must be the same `now` that the callback above compares with. A second call of
    // utc_now() could give another time, and a close that was made would be told as not made.
    const CloseSummary summary = close_period(*db, period, force, now, &run_state());
    // The runs apart from the count of loans: "(runs 1, 3 and 7): 12 loans".
    std::string runs;
    // The first run is tested before the last, so a single run gets no separator: {4} gives "4",
    // {1, 3} gives "1 and 3".
    for (std::size_t i = 0; i < summary.runs.size(); ++i) {
      runs += i == 0 ? "" : i + 1 == summary.runs.size() ? tr(" and ") : ", ";
      runs += std::to_string(summary.runs[i]);
    }
    // The sentence is singular or plural by the number of runs; the count of loans takes its own
    // plural through trc, as the two can differ.
    std::cout << trf(trn("period {0} closed (run {1}): {2} posted ({3} with an installment "
                         "deducted)",
                         "period {0} closed (runs {1}): {2} posted ({3} with an installment "
                         "deducted)",
                         summary.runs.size()),
                     {period, runs,
                      trc("{0} loan", "{0} loans", static_cast<unsigned long>(summary.loans)),
                      reader_number(std::to_string(summary.installments))})
              << '\n';
    // Loans without a result are told as a warning after the close; the exit code stays kOk.
    if (!summary.missing.empty()) {
      say(trf(trn("warning: closed with --force: {0} of the payroll has no result for period {1}",
                  "warning: closed with --force: {0} of the payroll have no result for period {1}",
                  summary.missing.size()),
              {trc("{0} loan", "{0} loans", summary.missing.size()), period}));
    }
    return static_cast<int>(kOk);
  });
}

}  // namespace

Command add_revert_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::int64_t run = 0;
  };
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. They therefore live on the heap, and the returned lambda's copy of the pointer keeps
  // them alive.
  auto a = std::make_shared<Arguments>();
  CLI::App* revert = app.add_subcommand(
      "revert",
      "Undo a current run in one transaction: its entries are no longer current and the loan "
      "records it rewrote are put back.");
  revert->add_option("DB", a->path, kDatabaseHelp)->required();
  revert->add_option("--run", a->run, "the run (see duvak runs)")->required();
  // The fields are read when the lambda is called, not here, where they still hold their defaults.
  return {revert, [a] { return run_revert(a->path, a->run); }};
}

Command add_close_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::string period;
    bool force = false;
  };
  // Shared with the returned lambda for the same reason as in add_revert_command.
  auto a = std::make_shared<Arguments>();
  CLI::App* close = app.add_subcommand(
      "close",
      "Close a payroll period: its current runs become final and each loan's record is moved "
      "forward by what was deducted, so that the next period settles from where this one ended.");
  close->add_option("DB", a->path, kDatabaseHelp)->required();
  close->add_option("--period", a->period, "the payroll period (CPR.Periodo)")->required();
  // A flag takes no value: force stays false unless the option is given.
  close->add_flag("--force", a->force,
                  "close what there is, although some loans were skipped or not settled");
  return {close, [a] { return run_close(a->path, a->period, a->force); }};
}

}  // namespace duvak::cli
