// duvak revert: undoes a current run; duvak close: closes a period and posts
// its loans. Each works in one transaction: on any failure the database is
// left as it was.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "settle/lifecycle.hpp"

namespace duvak::cli {
namespace {

std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The errors that a change of a run's life ends with, as the command's.
template <class Change>
auto changing(const char* what, Change change) {
  try {
    return change();
  } catch (const UnknownRun& e) {
    throw CommandError(kUnknownKey, e.what());
  } catch (const UnknownPeriod& e) {
    throw CommandError(kUnknownKey, e.what());
  } catch (const RunNotCurrent& e) {
    throw CommandError(kRunNotCurrent, e.what());
  } catch (const PeriodIncomplete& e) {
    throw CommandError(kPeriodIncomplete, e.what());
  } catch (const sql::Busy& e) {
    throw CommandError(kBusy, std::string("another run is using these loans at this moment (") +
                                  e.what() + "); nothing was " + what);
  } catch (const BadData& e) {
    throw CommandError(kFailure, std::string(e.what()) + "; nothing was " + what);
  } catch (const sql::SqlError& e) {
    throw CommandError(kFailure,
                       "database error: " + std::string(e.what()) + "; nothing was " + what);
  } catch (const CommandError& e) {
    if (e.code() != kFailure) throw;
    throw CommandError(kFailure, std::string(e.what()) + "; nothing was " + what);
  }
}

int run_revert(const std::string& path, std::int64_t run) {
  std::unique_ptr<sql::Connection> db =
      changing("changed", [&] { return open_payroll(path, sql::OpenMode::kExisting); });
  const RevertSummary summary =
      changing("changed", [&] { return revert_run(*db, run, utc_now()); });
  std::cout << "run " << run << " reverted: " << plural(summary.loans, "loan", "loans")
            << " no longer current, " << plural(summary.restored, "record", "records")
            << " put back\n";
  return kOk;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a path and a period
int run_close(const std::string& path, const std::string& period, bool force) {
  std::unique_ptr<sql::Connection> db =
      changing("changed", [&] { return open_payroll(path, sql::OpenMode::kExisting); });
  const CloseSummary summary =
      changing("changed", [&] { return close_period(*db, period, force, utc_now()); });
  std::string runs;
  for (const std::int64_t id : summary.runs)
    runs += (runs.empty() ? "" : ", ") + std::to_string(id);
  std::cout << "period " << period << " closed: " << (summary.runs.size() == 1 ? "run " : "runs ")
            << runs << ", " << plural(summary.loans, "loan", "loans") << " posted ("
            << summary.installments << " with an installment deducted)\n";
  if (!summary.missing.empty()) {
    say("warning: closed with --force: " +
        plural(static_cast<std::int64_t>(summary.missing.size()), "loan", "loans") +
        " of the payroll have no result for period " + period);
  }
  return kOk;
}

}  // namespace

Command add_revert_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::int64_t run = 0;
  };
  auto a = std::make_shared<Arguments>();
  CLI::App* revert = app.add_subcommand(
      "revert",
      "Undo a current run in one transaction: its entries are no longer current and the loan "
      "records it rewrote are put back.");
  revert->add_option("DB", a->path, kDatabaseHelp)->required();
  revert->add_option("--run", a->run, "the run (see duvak runs)")->required();
  return {revert, [a] { return run_revert(a->path, a->run); }};
}

Command add_close_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::string period;
    bool force = false;
  };
  auto a = std::make_shared<Arguments>();
  CLI::App* close = app.add_subcommand(
      "close",
      "Close a payroll period: its current runs become final and each loan's record is moved "
      "forward by what was deducted, so that the next period settles from where this one ended.");
  close->add_option("DB", a->path, kDatabaseHelp)->required();
  close->add_option("--period", a->period, "the payroll period (CPR.Periodo)")->required();
  close->add_flag("--force", a->force,
                  "close what there is, although some loans were skipped or not settled");
  return {close, [a] { return run_close(a->path, a->period, a->force); }};
}

}  // namespace duvak::cli
