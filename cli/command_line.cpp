/*
 * Turns the command line into one command's run and its exit code. run_command_line() puts the
 * checked output in place, lets parse_and_run() do the work, and at the end looks whether the
 * output was written. In between, the language is chosen, the program and its commands are defined
 * on one CLI::App, the arguments are parsed, and the command that was parsed is run. Mistakes in
 * the arguments are retold from CLI11's errors in the command's own words, and errors thrown by a
 * command become a line on standard error and an exit code. Help texts are translated once
 * everything is defined, and wrapped when they are printed.
 */
#include "cli/command_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <duvak/version.h>
#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/report.hpp"
#include "cli/standard_output.hpp"
#include "settle/lifecycle.hpp"
#include "sql/connection_string.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::cli {

const char* const kDatabaseHelp = N_(
    "the payroll database: a SQLite file, or a PostgreSQL connection (a postgresql:// URI or libpq keywords "
    "such as 'host=db dbname=payroll'; PG* environment variables fill in the rest)");

const char* const kVersion = DUVAK_VERSION;

// Each --loan takes one argument, so that a word after it is left for the command's other
// arguments; commas split that argument. "--loan 7,8 --loan 9" thus fills `loans` with three
// entries. `help` is translated by itself before it goes into the sentence, since the catalog is
// asked for the text as it was written, not for the composed one.
CLI::Option* add_loan_option(CLI::App& command, std::vector<std::string>& loans,
                             const std::string& help) {
  return command
      .add_option("--loan", loans, trf("{0}; may be repeated, or a comma list", {tr(help.c_str())}))
      ->allow_extra_args(false)
      ->delimiter(',');
}

// The default named in the help is not set here: `decimals` keeps the value the caller gave it
// when the option is absent. CLI11 writes to the variable during the parse, so it must outlive
// that. The range includes both ends, 0 and 9.
void add_decimals_option(CLI::App& command, int& decimals) {
  command
      .add_option("--decimals", decimals,
                  "decimals of the amounts shown in table and csv, rounded as the payroll pays "
                  "them (default 2); json keeps the exact values")
      ->check(CLI::Range(0, 9));
}

// As with the decimals, the default is whatever `format` holds before the parse. The names
// accepted come from format_names(), while the help describes them by hand, so a new format needs
// a change in both.
void add_format_option(CLI::App& command, std::string& format) {
  command
      .add_option("--format", format,
                  "table (default); csv, for spreadsheets (a text that begins with =, +, -, @, a "
                  "tab or a carriage return gets a leading apostrophe, so that it is never run as "
                  "a formula); csv-exact, every value as it is, for programs; json; or jsonl (a "
                  "line per loan, then one with the skipped loans and the totals)")
      ->check(CLI::IsMember(format_names()));
}

namespace {

// "init, demo, settle, trace, version".
std::string command_names(const CLI::App& app) {
  std::string out;
  // The filter that accepts everything is needed: without one, get_subcommands() gives the
  // commands parsed from the command line, not those defined.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    out += (out.empty() ? "" : ", ") + sub->get_name();
  }
  return out;
}

Command add_version_command(CLI::App& app) {
  CLI::App* version = app.add_subcommand("version", "Print the version number of duvak.");
  return {version, [] {
            std::cout << "duvak " << kVersion << '\n';
            return static_cast<int>(kOk);
          }};
}

// The command named on the command line: its first argument when that is no
// option, since no option of the program itself takes a value.
const CLI::App* chosen_command(const CLI::App& app, int argc, char** argv) {
  // An empty first argument passes this test, matches no name and gives null as well, so parse()
  // reports it as an unknown command.
  if (argc < 2 || argv[1][0] == '-') return nullptr;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == argv[1]) return sub;
  }
  return nullptr;
}

// The words of the command line that no option or argument of the chosen
// command took, as "--perio" and "2024-01" of `settle DB --perio 2024-01`.
struct Unused {
  std::vector<std::string> options;
  std::vector<std::string> arguments;
};

Unused unused_words(const CLI::App& app) {
  Unused unused;
  // The argument `true` also collects the words left over inside the chosen command, not just
  // those of the program.
  for (const std::string& word : app.remaining(true)) {
    // A dash alone, or one followed by a digit such as "-5", counts as an argument, since it may
    // be a value. The cast is required because std::isdigit is undefined for negative char values.
    if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]))) {
      // A value attached with "=" is cut off, so "--perio=2024-01" is reported, and compared with
      // the real options, as "--perio".
      unused.options.push_back(word.substr(0, word.find('=')));
    } else {
      unused.arguments.push_back(word);
    }
  }
  return unused;
}

std::string listed(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// The option of `command` that `word` is the start of, or that starts with
// it, where there is exactly one.
std::optional<std::string> meant_option(const CLI::App& command, const std::string& word) {
  std::optional<std::string> found;
  int candidates = 0;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      const std::string full = "--" + name;
      // Both directions count: "--perio" is the start of "--period", and "--periods" starts with
      // it. The length test keeps out a bare "--", which would be the start of every long name.
      if (word.size() > 2 && (full.rfind(word, 0) == 0 || word.rfind(full, 0) == 0)) {
        found = full;
        ++candidates;
      }
    }
  }
  // With two or more candidates a suggestion would be a guess, so none is made.
  if (candidates != 1) return std::nullopt;
  return found;
}

// CLI11's own texts of what a value got wrong, in the command's words.
std::string parse_error_text(const CLI::App& command, std::string what) {
  // The matches point into `what`, which is why the text is a parameter by value that stays
  // unchanged until the function returns.
  std::smatch m;
  static const std::regex kAtMost("^(\\S+): At Most ([0-9]+) required but received ([0-9]+)$");
  static const std::regex kMissing("^(\\S+): [0-9]+ required (\\S+) missing$");
  static const std::regex kConvert("^Could not convert: (\\S+) = (.*)$");
  static const std::regex kRange("^(\\S+): Value (\\S+) not in range (\\S+) to (\\S+)$");
  static const std::regex kMember("^(\\S+): (.*) not in \\{(.*)\\}$");
  static const std::regex kRequired("^(\\S+) is required$");
  static const std::regex kRequires("^(\\S+) requires (\\S+)$");
  static const std::regex kExcludes("^(\\S+) excludes (\\S+)$");
  // For example "--period: At Most 1 required but received 2" gives m[1] "--period", m[2] "1" and
  // m[3] "2", and is told as "--period is given 2 times; it takes one value".
  if (std::regex_match(what, m, kAtMost)) {
    const unsigned long most = std::stoul(m[2].str());
    return trf(
        "{0} is given {1} times; it takes {2}",
        {m[1].str(), m[3].str(),
         most == 1 ? tr("one value") : trf(trn("{0} value", "{0} values", most), {m[2].str()})});
  }
  if (std::regex_match(what, m, kMissing)) return trf("{0} needs a value", {m[1].str()});
  if (std::regex_match(what, m, kRequired)) return trf("{0} is required", {m[1].str()});
  if (std::regex_match(what, m, kRequires))
    return trf("{0} requires {1}", {m[1].str(), m[2].str()});
  if (std::regex_match(what, m, kExcludes))
    return trf("{0} excludes {1}", {m[1].str(), m[2].str()});
  if (std::regex_match(what, m, kConvert)) {
    // The lookup gives null for a name the command does not have; the type is then empty and the
    // message falls back to "another value", as it does for a type not listed here.
    const CLI::Option* option = command.get_option_no_throw(m[1].str());
    const std::string type = option != nullptr ? option->get_type_name() : "";
    const std::string wanted = type == "INT" || type == "UINT" ? tr("a whole number")
                               : type == "FLOAT"               ? tr("a number")
                                                               : tr("another value");
    return trf("{0} takes {1}, not '{2}'", {m[1].str(), wanted, m[2].str()});
  }
  if (std::regex_match(what, m, kRange)) {
    return trf("{0}: {1} is not between {2} and {3}",
               {m[1].str(), m[2].str(), m[3].str(), m[4].str()});
  }
  // The list is joined by bare commas, so "--format: xml not in {table,csv}" becomes "--format
  // takes one of table, csv; not 'xml'".
  if (std::regex_match(what, m, kMember)) {
    return trf("{0} takes one of {1}; not '{2}'",
               {m[1].str(), std::regex_replace(m[3].str(), std::regex(","), ", "), m[2].str()});
  }
  // A text that fits none of the patterns is passed on in CLI11's own words.
  return what;
}

// What the command line got wrong, in the command's words. An option that
// the command does not have is told first, before what is then missing
// (settle DB --perio 2024-01 misses --period because --perio is no option).
std::string usage_message(const CLI::App& app, const CLI::App& command, const CLI::ParseError& e) {
  // The caller passes the program itself as `command` when no command was chosen, so comparing
  // addresses tells the two cases apart.
  const std::string name = &command == &app ? "duvak" : command.get_name();
  const Unused unused = unused_words(app);
  if (!unused.options.empty()) {
    const std::size_t count = unused.options.size();
    std::string text = &command == &app
                           ? trf(trn("there is no option {0}", "there are no options {0}", count),
                                 {listed(unused.options)})
                           : trf(trn("{0} has no option {1}", "{0} has no options {1}", count),
                                 {name, listed(unused.options)});
    if (count == 1) {
      if (const auto meant = meant_option(command, unused.options.front())) {
        text += trf("; did you mean {0}?", {*meant});
      }
    }
    return text;
  }
  if (!unused.arguments.empty()) {
    return trf(trn("{0} takes no further argument: {1}", "{0} takes no further arguments: {1}",
                   unused.arguments.size()),
               {name, listed(unused.arguments)});
  }
  return parse_error_text(command, e.what());
}

}  // namespace

namespace {

// The help in the reader's language: each command's description, each
// option's text and each group's title as the catalog gives it (the texts
// themselves are marked where they are written; see update-catalog.sh).
void translate_help(CLI::App& command) {
  command.description(tr(command.get_description().c_str()));
  command.footer(tr(command.get_footer().c_str()));
  for (CLI::Option* option : command.get_options([](const CLI::Option*) { return true; })) {
    option->description(tr(option->get_description().c_str()));
    // CLI11 hides an option whose group is empty, so an empty group must stay empty.
    if (!option->get_group().empty()) option->group(tr(option->get_group().c_str()));
  }
  for (CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_group().empty()) sub->group(tr(sub->get_group().c_str()));
    translate_help(*sub);
  }
}

// The words CLI11 writes in a help, for the catalog: its labels, and the
// titles of the groups of options and of commands.
constexpr const char* kHelpLabels[] = {N_("Usage"),       N_("OPTIONS"),     N_("SUBCOMMAND"),
                                       N_("SUBCOMMANDS"), N_("Positionals"), N_("REQUIRED"),
                                       N_("Needs"),       N_("Excludes")};
// Nothing reads this array: it only marks the titles for the catalog. translate_help() looks them
// up through the groups themselves.
[[maybe_unused]] constexpr const char* kHelpGroups[] = {N_("Options"), N_("Subcommands")};

}  // namespace

// The formatter must already be set on `app`, because subcommands take it over when they are
// added. The commands returned point to subcommands that `app` owns, so they must not be used
// after it is gone.
std::vector<Command> define_command_line(CLI::App& app, std::span<const AddCommand> commands) {
  app.name("duvak");
  app.set_help_flag("-h,--help", tr("Print this help message and exit"));
  app.description(
      "duvak: settles the loan deductions of a payroll period from a payroll database.");
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("duvak ") + kVersion,
                       "Print the version number and exit");
  app.footer(
      "Exit codes: 0 done; 1 the database failed, nothing written; 2 a wrong command line; 3 some "
      "loans were skipped for bad data (the others were stored, unless it was a dry run); 4 no such "
      "file; 5 not a payroll database; 6 no such period, loan or run, or no trace rows of it; 7 ended at a stop message, nothing "
      "written; 8 the loans were locked by another process or run, nothing written; 9 "
      "statements of the procedure failed (stored, unless it was a dry run; with --strict nothing "
      "written); 10 the output could not be written (a settle's report: nothing written); 11 some loans already have a "
      "current or closed result for the period, nothing written; 12 the run is replaced, reverted or "
      "closed, nothing changed; 13 the period cannot be closed, nothing changed; 14 the period's own rows (CPR, TNM) are bad "
      "data, no loan settled, nothing written; 130 interrupted, nothing written.");

  std::vector<Command> added;
  added.reserve(commands.size() + 1);
  for (const AddCommand add : commands) added.push_back(add(app));
  added.push_back(add_version_command(app));
  for (const Command& command : added) add_language_option(*command.subcommand);
  // Translation comes last so that it reaches the texts of every command and of the language
  // option added just above.
  if (chosen_language() != Language::kEnglish) translate_help(app);
  return added;
}

namespace {

// Parses the command line into `app`; the exit code when it is wrong or was
// answered (--help, --version), nothing when the command is to run.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  try {
    // Checked before CLI11 parses, so that "duvak setle DB" is answered with the list of commands
    // and not with a complaint about leftover words.
    if (argc >= 2 && argv[1][0] != '-' && chosen_command(app, argc, argv) == nullptr) {
      throw CommandError(kUsage, trf("unknown command '{0}'; the commands are: {1}",
                                     {argv[1], command_names(app)}));
    }
    try {
      app.parse(argc, argv);
    } catch (const CLI::RequiredError&) {
      // The command is required before anything else is looked at: an
      // option that is none of the program's is told first.
      if (app.get_subcommands().empty() && !app.remaining().empty()) {
        // Thrown inside the inner handler, this is caught by the ParseError clause below, where
        // usage_message() names the unknown option.
        throw CLI::ExtrasError(app.remaining());
      }
      if (app.get_subcommands().empty()) {
        throw CommandError(kUsage, trf("a command is required; the commands are: {0} (see {1})",
                                       {command_names(app), "duvak --help"}));
      }
      // A command was chosen, so what is missing is something of its own, and the clause below
      // tells it.
      throw;
    }
  } catch (const CommandError& e) {
    say(e.what());
    return e.code();
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as errors with a success code; exit() prints their text
    // and returns that code.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App& command = chosen.empty() ? app : *chosen.front();
    const std::string help =
        chosen.empty() ? "duvak --help" : "duvak " + chosen.front()->get_name() + " --help";
    say(trf("{0} (see {1})", {usage_message(app, command, e), help}));
    return kUsage;
  }
  return std::nullopt;
}

// The text's words in lines of at most `width` columns (a longer word on a
// line of its own), its own line breaks kept.
std::string wrapped(const std::string& text, std::size_t width) {
  // With a width of 10, "one two three" becomes "one two" (7 columns) and "three", since 7 + 1 + 5
  // = 13 is too wide. Runs of spaces shrink to one, and spaces at the start of a line are dropped.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::size_t column = 0;
    for (std::size_t at = start; at < end;) {
      const std::size_t word_end = std::min(text.find(' ', at), end);
      const std::size_t length = word_end - at;
      if (length > 0) {
        if (column > 0) {
          const bool fits = column + 1 + length <= width;
          out += fits ? ' ' : '\n';
          column = fits ? column + 1 : 0;
        }
        out.append(text, at, length);
        column += length;
      }
      at = word_end + 1;
    }
    if (end == text.size()) return out;
    out += '\n';
    start = end + 1;
  }
}

// The help as wide as the terminal it goes to, or 80 columns elsewhere.
class WrappingFormatter final : public CLI::Formatter {
 public:
  WrappingFormatter() {
    for (const char* word : kHelpLabels) label(word, tr(word));
    winsize size{};
    // The call fails when standard output is a pipe or a file, and the default width then stays.
    // It also stays for terminals that report fewer than 40 columns, zero included.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) width_ = size.ws_col;
  }
  std::string make_description(const CLI::App* app) const override {
    return wrapped(Formatter::make_description(app), width_);
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string footer = app->get_footer();
    return footer.empty() ? footer : wrapped(footer, width_) + "\n";
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(Formatter::make_option_desc(option), room());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             wrapped(sub->get_description(), room()), get_column_width());
    return out.str();
  }

 private:
  // The columns of a description beside the names' column.
  std::size_t room() const {
    // With 80 columns and a names' column of 30 this gives 50. With 40 and 30 it gives the minimum
    // of 20, so lines may then run past the edge; the test also keeps the unsigned subtraction
    // from going below zero.
    return width_ > get_column_width() + 20 ? width_ - get_column_width() : 20;
  }

  std::size_t width_ = 80;
};

int parse_and_run(int argc, char** argv, std::span<const AddCommand> commands) {
  // Must come first: the formatter's labels and the option texts are translated while they are
  // being built.
  choose_language_from_arguments(argc, argv);
  CLI::App app;
  // Set before the commands are added, which take it from the program.
  app.formatter(std::make_shared<WrappingFormatter>());
  const std::vector<Command> added = define_command_line(app, commands);
  if (const std::optional<int> code = parse(app, argc, argv)) return *code;

  // The handlers go from the particular to the general. std::exception has to stay last, or it
  // would take CommandError too and its exit code would be lost.
  try {
    for (const Command& command : added) {
      // A CLI::App converts to true when it was parsed from the command line, and
      // require_subcommand(1) lets exactly one command through.
      if (*command.subcommand) return command.run();
    }
  } catch (const CommandError& e) {
    say(e.what());
    return e.code();
  } catch (const UnknownRun& e) {
    say(e.what());
    return kUnknownKey;
  } catch (const BadDatabaseArgument& e) {
    say(e.what());
    return kUsage;
  } catch (const sql::SqlError& e) {
    const bool damage =
        e.failure() == sql::Failure::kDamaged || e.failure() == sql::Failure::kNotADatabase;
    // With a database name known, database_failure() chooses both the message and the exit code;
    // without one, damage is reported below as a general failure.
    if (damage && !opened_database().empty()) {
      const CommandError error = database_failure(opened_database(), e);
      say(error.what());
      return error.code();
    }
    say(trf("database error: {0}",
            {e.failure() == sql::Failure::kDamaged
                 ? trf("the database file is damaged ({0})", {e.driver_error()})
                 : in_reader_language(e.what())}));
    return kFailure;
  } catch (const std::exception& e) {
    say(e.what());
    return kFailure;
  }
  return kUsage;
}

}  // namespace

int run_command_line(int argc, char** argv, std::span<const AddCommand> commands) {
  // Has to precede any output, so that the help and the version are checked as well as a command's
  // report.
  use_checked_output();
  const int code = parse_and_run(argc, argv, commands);
  const std::optional<std::string> failure = output_failure();
  // A command that already ended with kOutputFailed has told its failure, so it is not told twice.
  if (!failure || code == kOutputFailed) return code;
  say(trf("the output could not be written ({0})", {*failure}));
  // Only a success is turned into an output failure. A run that ended with another code keeps it,
  // though the message is still printed.
  return code == kOk ? kOutputFailed : code;
}

}  // namespace duvak::cli
