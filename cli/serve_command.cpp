// duvak serve: the web console of a payroll database (web/console.hpp), on
// the command's own reading, exports and catalogs.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/schedule_chart.hpp"
#include "support/amount.hpp"
#include "web/access.hpp"
#include "web/console.hpp"

namespace duvak::cli {
namespace {

// The name of the user the command runs as.
std::string operating_system_user() {
  // getpwuid_r stores the strings of the entry in this buffer, so the name has to be copied out
  // before the function returns; the conversion to std::string does that.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null result, so both conditions are
  // needed.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  // Still identifies an account that has no passwd entry, for example as "uid 1000".
  return "uid " + std::to_string(geteuid());
}

int run_hash_password() {
  std::string password;
  // Only the first line is read, without its newline. A missing line and an empty one are refused
  // alike.
  if (!std::getline(std::cin, password) || password.empty()) {
    throw CommandError(kUsage, tr("--hash-password reads the password from the first line of "
                                  "standard input, and it was empty"));
  }
  std::cout << web::hash_password(password) << '\n';
  return kOk;
}

// Takes the options by value because read_users fills in the users on this copy. The service
// callbacks capture the path by value too, so they do not depend on the caller's string.
int run_serve(const std::string& path, web::Options options) {
  {
    // Opened once first, so that an older database is brought up to date
    // and a wrong one refused before anything listens.
    sql::OpenMode mode;
    // The connection is dropped at once; only the opening matters here, and a failure leaves the
    // function before any service is set up.
    open_payroll_to_read(path, mode);
  }
  web::Services services;
  services.database = path;
  // Each call opens a connection of its own and hands it to the caller.
  services.open_reader = [path] {
    sql::OpenMode mode;
    return open_payroll_to_read(path, mode);
  };
  // The terminal's language, asked before the Spanish catalog is bound
  // (binding it sets the environment's language for the catalog).
  // The users file is read before that in English, so that the system's
  // own reason (a file that is not there) is in English too.
  const bool terminal_in_spanish = chosen_language() == Language::kSpanish;
  // Does nothing without a users file, which leaves options.users as it came. A malformed file
  // ends the command as a usage error.
  const auto read_users = [&](Language language) {
    try {
      if (options.users_file)
        options.users = web::read_users(*options.users_file, words_in(language));
    } catch (const web::BadUsersFile& e) {
      throw CommandError(kUsage, e.what());
    }
  };
  // This call and the one below test opposite values of the same flag, so the file is read at most
  // once, on the side of the Spanish binding that suits its messages.
  if (!terminal_in_spanish) read_users(Language::kEnglish);
  services.english = {"en", &words_in(Language::kEnglish)};
  services.spanish = {"es", &words_in(Language::kSpanish)};
  if (terminal_in_spanish) read_users(Language::kSpanish);
  services.terminal = terminal_in_spanish ? services.spanish : services.english;
  services.export_run = [path](std::int64_t run, const std::string& format, std::ostream& out) {
    sql::OpenMode mode;
    const std::unique_ptr<sql::Connection> db = open_payroll_to_read(path, mode);
    write_stored_run(*db, run, {}, format, kDefaultDecimals, out);
  };
  // Here and in the schedule service, a CommandError is turned into web::Refused with the same
  // text, so the console need not know the command line's exception; other exceptions pass through
  // unchanged.
  services.explain = [path](const std::optional<std::string>& period,
                            const std::optional<std::int64_t>& run, const std::string& loan,
                            const explain::Words& words) {
    try {
      return explanation_of(path, period, run, loan, words);
    } catch (const CommandError& e) {
      throw web::Refused(e.what());
    }
  };
  // Runs with the defaults of ScheduleArguments, so at most 360 periods, and without the signal
  // handlers that the schedule command installs for itself.
  services.schedule = [path](const std::string& loan) {
    try {
      return projected_schedule(path, loan);
    } catch (const CommandError& e) {
      throw web::Refused(e.what());
    }
  };
  services.chart = [](const std::string& loan, const std::vector<ProjectedPeriod>& rows,
                      const std::string& language) {
    // Must be a named local: it has to live until schedule_svg returns, because the chart's texts
    // are translated during that call. An unnamed temporary would be gone before it.
    const LanguageOfThisThread page_language(language_named(language));
    return schedule_svg(loan, rows, kDefaultDecimals);
  };
  // On Linux this link leads to the running executable, whatever name or relative path it was
  // started by.
  services.program = std::filesystem::read_symlink("/proc/self/exe").string();
  services.starter = operating_system_user();
  services.log = &std::cerr;
  // std::system_error derives from std::runtime_error, so its handler has to stand before the
  // general one to be reached. Exceptions of other types leave run_serve as they are.
  try {
    web::serve(options, services, std::cout);
  } catch (const web::BadUsersFile& e) {
    throw CommandError(kUsage, e.what());
  } catch (const std::system_error& e) {
    throw CommandError(kFailure, e.what());
  } catch (const std::runtime_error& e) {
    throw CommandError(kFailure, e.what());
  }
  return kOk;
}

}  // namespace

Command add_serve_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    web::Options options;
    std::string users;
    bool hash_password = false;
  };
  // Shared with the callback below, because the parser writes into these fields and the callback
  // reads them after this function has returned.
  auto a = std::make_shared<Arguments>();
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve the web console of the database: its runs, their entries and loans, in a browser. "
      "It listens on 127.0.0.1 only unless --address says otherwise (then put a TLS reverse "
      "proxy in front of it) and prints a one-time sign-in link, or signs in the users of "
      "--users.");
  // Not marked as required, since --hash-password works without a database; the callback checks
  // for it instead.
  serve->add_option("DB", a->path, kDatabaseHelp);
  serve->add_option("--port", a->options.port, "the TCP port (default 8470; 0 takes a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--address", a->options.address,
                    "the address to listen on (default 127.0.0.1, this machine only)");
  // One value for each --host-name, so that a DB written after it is not taken as a further name;
  // several names need the option repeated.
  serve
      ->add_option("--host-name", a->options.host_names,
                   "a name the browser may use for the console beside its address (as a "
                   "reverse proxy passes it on); any other Host is refused")
      ->allow_extra_args(false);
  serve->add_option("--users", a->users,
                    "a file of lines NAME ROLE HASH (ROLE viewer or operator; HASH as "
                    "--hash-password makes it) whose users sign in with their passwords");
  serve->add_flag("--hash-password", a->hash_password,
                  "print the hash of the password on the first line of standard input, for "
                  "--users, and end");
  return {serve, [a] {
            // Comes before the check for DB, so that a password can be hashed with no database
            // named.
            if (a->hash_password) return run_hash_password();
            if (a->path.empty()) throw CommandError(kUsage, tr("serve: DB is required"));
            // users_file stays unset unless a name was given, and read_users goes by whether it is
            // set.
            if (!a->users.empty()) a->options.users_file = a->users;
            return run_serve(a->path, a->options);
          }};
}

}  // namespace duvak::cli
