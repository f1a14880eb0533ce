// The command families: each adds its subcommand to the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "explain/words.hpp"
#include "settle/projection.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::cli {

Command add_init_command(CLI::App& app);      // init_demo.cpp
Command add_demo_command(CLI::App& app);      // init_demo.cpp
Command add_settle_command(CLI::App& app);    // settle_command.cpp
Command add_trace_command(CLI::App& app);     // trace_command.cpp
Command add_runs_command(CLI::App& app);      // runs_command.cpp
Command add_show_command(CLI::App& app);      // runs_command.cpp
Command add_revert_command(CLI::App& app);    // lifecycle_commands.cpp
Command add_close_command(CLI::App& app);     // lifecycle_commands.cpp
Command add_explain_command(CLI::App& app);   // explain_command.cpp
Command add_schedule_command(CLI::App& app);  // schedule_command.cpp
Command add_report_command(CLI::App& app);    // report_command.cpp
Command add_serve_command(CLI::App& app);     // serve_command.cpp

// The subcommands, in the order the help lists them.
inline constexpr AddCommand kCommands[] = {
    add_init_command,    add_demo_command,     add_settle_command, add_runs_command,
    add_show_command,    add_trace_command,    add_revert_command, add_close_command,
    add_explain_command, add_schedule_command, add_report_command, add_serve_command,
};

// A stored run's entries as `duvak show` prints them (runs_command.cpp): of
// the loans named, or all; in a format of format_names().
void write_stored_run(sql::Connection& db, std::int64_t run, const std::vector<std::string>& loans,
                      const std::string& format, int decimals, std::ostream& out);

// The account of a loan as `explain` prints it (explain_command.cpp): of a
// stored run, or settled in the period as a dry run; in `words`. Its
// refusals are the command's CommandErrors.
std::string explanation_of(const std::string& path, const std::optional<std::string>& period,
                           const std::optional<std::int64_t>& run, const std::string& loan,
                           const explain::Words& words);

// The loan's projection as `schedule` makes it (schedule_command.cpp), over
// its default periods; its refusals are the command's CommandErrors.
Projection projected_schedule(const std::string& path, const std::string& loan);

}  // namespace duvak::cli
