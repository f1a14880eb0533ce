// duvak trace: the trace table as stored, trailing blanks removed.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

int run_trace(const std::string& path, bool last) {
  // Opened for writing, so that the journal of a run that was killed can be
  // rolled back before the rows are read; nothing is written.
  std::unique_ptr<sql::Connection> db = open_payroll(path, sql::OpenMode::kExisting);
  const char* statement =
      last
          ? "SELECT RRU.Texto FROM RRU, (SELECT First_RRU, Last_RRU FROM RUNS ORDER BY Id DESC LIMIT 1) AS L"
            " WHERE RRU.Id BETWEEN L.First_RRU AND L.Last_RRU ORDER BY RRU.Id"
          : "SELECT Texto FROM RRU ORDER BY Id";
  auto rows = db->prepare(statement);
  while (rows->step()) std::cout << trim_right(rows->column_text(0)) << '\n';
  return kOk;
}

}  // namespace

Command add_trace_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    bool last = false;
  };
  auto a = std::make_shared<Arguments>();
  CLI::App* trace = app.add_subcommand("trace", "Print the trace table, trailing blanks removed.");
  trace->add_option("DB", a->path, kDatabaseHelp)->required();
  trace->add_flag("--last", a->last, "only the rows of the last run");
  return {trace, [a] { return run_trace(a->path, a->last); }};
}

}  // namespace duvak::cli
