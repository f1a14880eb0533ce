// The web console of a payroll database (`duvak serve`): its runs, a run's
// entries and the month-end's state, in a browser, for the people signed in.
//
// It listens on the loopback address unless another is asked for, answers
// only requests whose Host is the address it serves (or a name it was
// given), and lets nobody in without a credential: the one-time sign-in
// link it prints at start, or a user and password of a users file
// (web/access.hpp). Sessions live in an HttpOnly, SameSite=Strict cookie;
// every request that changes anything carries the session's form token.
// Pages run no inline script (the Content-Security-Policy allows the
// console's own script file only), and every value of the database is
// escaped where it is shown. The HTTP is cpp-httplib's.
//
// What only the command knows (how it opens the database, its exports) it
// gives the console as Services, so that the console runs the command's own
// code and never a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "explain/words.hpp"
#include "settle/projection.hpp"
#include "sql/sql_connection.hpp"
#include "web/access.hpp"
#include "web/html.hpp"

namespace duvak::web {

struct Options {
  std::string address = "127.0.0.1";
  int port = 8470;                        // 0: any free port
  std::vector<std::string> host_names;    // Host names beside the address
  std::optional<std::string> users_file;  // users and hashes; else a sign-in link
  // The users of users_file, when the caller has read them already.
  std::optional<std::vector<User>> users;
};

// A refusal of the command's own code (explain, schedule): its message, as
// the command says it.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Services {
  // The database argument as given: shown only as shown_database() shows it.
  std::string database;
  // A connection to read the payroll database (one per request).
  std::function<std::unique_ptr<sql::Connection>()> open_reader;
  Tongue english, spanish;
  // The language of the console's own lines on the terminal (the command's).
  Tongue terminal;
  // A run's entries in a format of `duvak show` (csv, jsonl), as it prints them.
  std::function<void(std::int64_t run, const std::string& format, std::ostream& out)> export_run;
  // A loan's account as `explain` gives it: of a stored run, or of a period
  // settled as a dry run. Throws Refused.
  std::function<std::string(const std::optional<std::string>& period,
                            const std::optional<std::int64_t>& run, const std::string& loan,
                            const explain::Words& words)>
      explain;
  // A loan's schedule as `schedule` projects it, and its chart as `schedule
  // --svg` draws it, in the page's language ("en" or "es"). Throw Refused.
  std::function<Projection(const std::string& loan)> schedule;
  std::function<std::string(const std::string& loan, const std::vector<ProjectedPeriod>& rows,
                            const std::string& language)>
      chart;
  // The command's executable, which runs the actions (web/action.hpp).
  std::string program;
  // The name of the person who started the console, who signs in with the link.
  std::string starter;
  // Where each request is logged (never a secret).
  std::ostream* log = nullptr;
};

// Serves until SIGINT, SIGTERM or SIGHUP. Says where to sign in on `out`.
// Throws std::runtime_error when the address cannot be listened on, and
// BadUsersFile.
void serve(const Options& options, const Services& services, std::ostream& out);

}  // namespace duvak::web
