#include "cli/command_line.hpp"

#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/exit_codes.hpp"
#include "sql/connection_string.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::cli {

const char* const kDatabaseHelp =
    "the payroll database: a SQLite file, or a PostgreSQL connection (a postgresql:// URI or libpq keywords "
    "such as 'host=db dbname=payroll'; PG* environment variables fill in the rest)";

int run_command_line(int argc, char** argv, std::span<const AddCommand> commands) {
  CLI::App app{"duvak: settles the loan deductions of a payroll period from a payroll database."};
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done; 1 the database failed; 2 a wrong command line; 3 stored, but some loans were "
      "skipped for bad data; 4 no such file; 5 not a payroll database; 6 no such period or loan; 7 ended at a "
      "stop message, nothing written; 8 another run was settling some of the loans at the same time, nothing "
      "written; 11 some loans already have a current or closed result for the period, nothing written; "
      "12 the run is replaced, reverted or closed, nothing changed; 13 the period cannot be closed, "
      "nothing changed; 130 interrupted, nothing written.");

  std::vector<Command> added;
  added.reserve(commands.size());
  for (const AddCommand add : commands) added.push_back(add(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  try {
    for (const Command& command : added) {
      if (*command.subcommand) return command.run();
    }
  } catch (const CommandError& e) {
    say(e.what());
    return e.code();
  } catch (const BadDatabaseArgument& e) {
    say(e.what());
    return kUsage;
  } catch (const sql::SqlError& e) {
    say(std::string("database error: ") + e.what());
    return kFailure;
  } catch (const std::exception& e) {
    say(e.what());
    return kFailure;
  }
  return kUsage;
}

}  // namespace duvak::cli
