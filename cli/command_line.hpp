// The command line: the subcommands, their arguments, and how a failing
// subcommand ends the command.
//
// Each command family adds its subcommands to the command line and returns,
// for each, what runs when that one is chosen; the table in commands.hpp
// lists them in the order the help shows them. A new command is a file with
// its add function, declared in commands.hpp and named in that table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace duvak::cli {

// A subcommand on the command line and what runs when it is chosen: the
// arguments it reads were parsed into the runner's own variables.
struct Command {
  CLI::App* subcommand = nullptr;
  std::function<int()> run;
};

// Adds one subcommand to the command line.
using AddCommand = Command (*)(CLI::App& app);

// The help text of every DB argument.
extern const char* const kDatabaseHelp;

// Adds --loan to `command`: one loan each time it is given, or a comma list,
// so that it never takes the word after it for a loan; `help` says what
// the loans are for.
CLI::Option* add_loan_option(CLI::App& command, std::vector<std::string>& loans,
                             const std::string& help);

// The program's version number, as --version prints it.
extern const char* const kVersion;

// Names the program, its description, its options and the exit codes on
// `app`, then adds the commands and `version` after them; returns what each
// runs. The help and the manual page are made from what it sets.
std::vector<Command> define_command_line(CLI::App& app, std::span<const AddCommand> commands);

// Adds --decimals D to a command that shows amounts: the decimals they are
// rounded to in table and csv (and pages), two by default.
void add_decimals_option(CLI::App& command, int& decimals);

// Adds --format F to a command that prints a run's entries (settle, show):
// the names of format_names() (report.hpp), table by default.
void add_format_option(CLI::App& command, std::string& format);

// Parses the command line, runs the chosen subcommand, and returns the exit
// code: an error the subcommand throws is said on standard error and ends
// the command with its code.
int run_command_line(int argc, char** argv, std::span<const AddCommand> commands);

}  // namespace duvak::cli
