// duvak init and duvak demo: a new payroll database, empty or with a payroll
// to settle.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "demo/demo_data.hpp"
#include "demo/payroll_generator.hpp"
#include "sql/connection_string.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using demo::GeneratedPayroll;
using demo::GeneratorOptions;

// The connection from create_payroll lives only to the end of its statement, so it is released
// before the ready message is printed. An exception from either step skips that message.
int run_init(const std::string& path) {
  make_ready_for_settling(*create_payroll(path));
  std::cout << trf("payroll database ready: {0}", {shown_database(path)}) << '\n';
  return kOk;
}

// Without `generated` the small fixed demo is loaded; with it, a payroll of the asked size is
// generated. Both ways write the rows first, then call make_ready_for_settling, and end by
// printing a settle command for a period.
int run_demo(const std::string& path, const std::optional<GeneratorOptions>& generated) {
  std::unique_ptr<sql::Connection> db = create_payroll(path);
  // An existing payroll database keeps its rows when it is opened here, so the loans are counted
  // before anything is loaded. One loan is enough to refuse, and demo rows never mix with a real
  // payroll.
  auto loans = db->prepare("SELECT COUNT(*) FROM MSP");
  if (loans->step() && loans->column_integer(0) > 0) {
    throw CommandError(kFailure, trf("{0} already holds loans; the demo needs a new database",
                                     {shown_database(path)}));
  }
  // Lets go of the counting statement before the same connection is used to write the payroll.
  loans.reset();
  const std::string shown = shown_database(path);
  const std::string shown_arg = shell_word(shown);
  if (!generated) {
    demo::load_demo_data(*db);
    make_ready_for_settling(*db);
    std::cout << trf("demo payroll written to {0}", {shown}) << '\n'
              << trf("settle a period with: {0}",
                     {"duvak settle " + shown_arg + " --period 2024-01"})
              << '\n';
    return kOk;
  }
  const GeneratedPayroll made = demo::generate_payroll(*db, *generated);
  make_ready_for_settling(*db);
  // Generic, so that counts of different integer types share it. A count of 12000 prints as 12.000
  // in Spanish and as 12000 in English.
  const auto number = [](auto n) { return reader_number(std::to_string(n)); };
  // {3} is a whole optional phrase with its own leading blank, or empty when no paid-off rows were
  // made, so the sentence closes up without it. The temporary strings behind the views last until
  // the full expression ends, after trf has used them.
  std::cout << trf("generated payroll written to {0}: {1} loans, {2} ledger rows{3}, {4} rates",
                   {shown, number(made.loans), number(made.ledger_rows),
                    made.paid_off_ledger_rows > 0 ? trf(" (and {0} of loans paid off before)",
                                                        {number(made.paid_off_ledger_rows)})
                                                  : std::string(),
                    number(made.rate_rows)})
            << '\n'
            << trf("settle a period with: {0}",
                   {"duvak settle " + shown_arg + " --period " + made.suggested_period})
            << '\n';
  return kOk;
}

}  // namespace

Command add_init_command(CLI::App& app) {
  // CLI11 keeps a reference to the variable and fills it when it parses, after this function has
  // returned. The copy of the pointer in the returned action keeps it alive until then.
  auto path = std::make_shared<std::string>();
  CLI::App* init = app.add_subcommand(
      "init", "Create the payroll tables in DB (an existing payroll database keeps its rows).");
  init->add_option("DB", *path, kDatabaseHelp)->required();
  return {init, [path] { return run_init(*path); }};
}

Command add_demo_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    GeneratorOptions generator;
  };
  auto a = std::make_shared<Arguments>();
  // A reference into the shared Arguments: the options below write straight into it, and a field
  // whose option is not given keeps its default.
  GeneratorOptions& generator = a->generator;
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Create DB with a small demo payroll ready to settle, or with --loans a generated payroll of any size.");
  demo->add_option("DB", a->path, kDatabaseHelp)->required();
  // Kept in a variable because the generator's other options need it and its presence decides
  // which payroll is made.
  CLI::Option* loans_option =
      demo->add_option("--loans", generator.loans, "generate a payroll of this many loans")
          ->check(CLI::Range(1, 100000000));
  // With needs(), giving this option without --loans is a parse error instead of being silently
  // ignored.
  demo->add_option("--ledger-rows", generator.ledger_rows,
                   "ledger rows per loan, on average (default 4)")
      ->check(CLI::Range(0, 1000))
      ->needs(loans_option);
  demo->add_option(
          "--paid-off-ledger-rows", generator.paid_off_ledger_rows,
          "ledger rows per loan, on average, of the employees' loans paid off before (default 0)")
      ->check(CLI::Range(0, 1000))
      ->needs(loans_option);
  demo->add_option("--rate-months", generator.rate_months, "months of dated rates (default 120)")
      ->check(CLI::Range(24, 1200))
      ->needs(loans_option);
  demo->add_option("--seed", generator.seed, "seed of the generated payroll (default 1)")
      ->needs(loans_option);
  // *loans_option asks whether --loans was given. It is read when the action runs, after parsing;
  // read while the option is being defined, it would always be false. The option belongs to the
  // CLI app, which must outlive the action.
  return {demo, [a, loans_option] {
            return run_demo(a->path, *loans_option ? std::optional(a->generator) : std::nullopt);
          }};
}

}  // namespace duvak::cli
