/*
 * Serves the payroll runs, loans and month-end actions as HTML over HTTP. serve binds the port,
 * tells the Console which host names it answers to, prints the sign-in link and blocks until a
 * signal ends it. Pages that read go through reading, which finds the session and turns exceptions
 * into refusal pages; posts from a signed-in user go through changing, which also demands the
 * session's form token. Handlers run on several threads at once and share the Console's sessions,
 * its cached list of runs and its one Actions object.
 */
#include "web/console.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "settle/action_log.hpp"
#include "settle/lifecycle.hpp"
#include "settle/run_state.hpp"
#include "sql/connection_string.hpp"
#include "support/amount.hpp"
#include "web/access.hpp"
#include "web/action.hpp"
#include "web/assets.hpp"

namespace duvak::web {
namespace {

// The session cookie is set once someone is signed in and holds the secret that Sessions knows.
// The sign-in cookie only ties the password form to the browser that asked for it. The language
// cookie is the one set without HttpOnly.
constexpr std::string_view kSessionCookie = "duvak_session";
constexpr std::string_view kSignInCookie = "duvak_signin";
constexpr std::string_view kLanguageCookie = "duvak_lang";
// Shared by a run's entries and its skipped loans. Both queries ask for 101 rows, so that the
// extra row tells whether there is more without a count.
constexpr std::int64_t kPageSize = 100;

// A sort or a page of a run's entries that the console does not offer.
class BadSort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
constexpr std::size_t kReaderThreads = 4;

// The console's own script and style only; no inline script, no frames, no
// form sent anywhere else.
constexpr const char* kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// A request the console refuses: its status and what the page says.
struct Refusal {
  int status;
  std::string text;  // already in the reader's language, escaped
};

// Splits each Cookie header at the semicolons and compares whole names, so "a=1; duvak_lang=es"
// gives "es" for duvak_lang. The first match wins, a piece without "=" is passed over, and the
// value is returned as it came, neither unquoted nor decoded.
std::optional<std::string> cookie(const httplib::Request& request, std::string_view name) {
  for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
    const std::string header = request.get_header_value("Cookie", i);
    std::string_view all = header;
    while (!all.empty()) {
      const std::size_t end = all.find(';');
      std::string_view pair = all.substr(0, end);
      all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      const std::size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        return std::string(pair.substr(equals + 1));
      }
    }
  }
  return std::nullopt;
}

// The value goes in as given, so it must hold no semicolon or line break. Without a Max-Age the
// browser drops the cookie when its session ends; sign_out appends one to remove it at once.
std::string cookie_line(std::string_view name, std::string_view value, bool http_only = true) {
  std::string line = std::string(name) + "=" + std::string(value) + "; Path=/; SameSite=Strict";
  if (http_only) line += "; HttpOnly";
  return line;
}

// A whole number of the query, nullopt unless all digits.
std::optional<std::int64_t> whole_number(const std::string& text) {
  // from_chars takes no spaces and no plus sign but does read a minus, so "-5" parses and is
  // turned away by the sign test. "12x" stops before the end, and a number too large for 64 bits
  // fails; both give nullopt, as does an empty text.
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failed] = std::from_chars(text.data(), end, value);
  if (text.empty() || failed != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

std::string url_host(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// A link to the loan's page.
std::string loan_link(std::string_view loan) {
  // The address needs two layers: query_value for the URL, then escaped for the attribute around
  // it. The visible text needs only the second.
  return "<a href=\"/loan?loan=" + escaped(query_value(loan)) + "\">" + escaped(loan) + "</a>";
}

// A missing parameter and an empty one look the same to the caller. For a posted form, httplib
// puts the fields of the body among the parameters too, so the action handlers read theirs through
// this as well.
std::string query_text(const httplib::Request& request, const char* name) {
  return request.has_param(name) ? request.get_param_value(name) : "";
}

// Compares the text only and resolves no name. Its one use is to decide whether "localhost" is
// also accepted as the host of a request.
bool loopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// One object serves all the worker threads. What the constructor and listening_on fill in, users_
// and hosts_, is only read once requests arrive and so has no lock; the cached runs and the log
// each have their own mutex. The route handlers hold a pointer to this object, so it must outlive
// the server.
class Console {
 public:
  Console(const Options& options, const Services& services, std::ostream& log)
      : options_(options), services_(services), log_(log), actions_(services.program) {
    // Users handed over in the options win over the file. The file is read once, here, so a change
    // to it shows only when the console is started again.
    if (options.users) {
      users_ = *options.users;
    } else if (options.users_file) {
      users_ = read_users(*options.users_file, *services.terminal.words);
    }
  }

  void listening_on(int port) {
    port_ = port;
    const std::string suffix = ":" + std::to_string(port);
    hosts_.push_back(url_host(options_.address) + suffix);
    if (loopback(options_.address)) hosts_.push_back("localhost" + suffix);
    for (const std::string& name : options_.host_names) {
      hosts_.push_back(name);
      hosts_.push_back(name + suffix);
    }
  }

  // Valid only after listening_on; until then the port is still 0.
  std::string base() const {
    return "http://" + url_host(options_.address) + ":" + std::to_string(port_);
  }
  const SignInToken& token() const { return token_; }
  bool with_users() const { return options_.users_file.has_value(); }

  void route(httplib::Server& server);
  void logged(const httplib::Request& request, const httplib::Response& response);

 private:
  Tongue tongue(const httplib::Request& request, httplib::Response& response) const;
  std::optional<Session> session(const httplib::Request& request);
  void page(httplib::Response& response, const Page& p, const std::optional<Session>& who,
            const std::string& title, const std::string& body) const;
  void refuse(httplib::Response& response, const Page& p, const std::optional<Session>& who,
              const Refusal& refusal) const;
  // The session of a request that changes something: signed in, and the
  // form token sent back; otherwise the refusal.
  std::optional<Session> changing(const httplib::Request& request, httplib::Response& response,
                                  const Page& p);

  void sign_in_page(const httplib::Request& request, httplib::Response& response);
  void sign_in(const httplib::Request& request, httplib::Response& response);
  void sign_out(const httplib::Request& request, httplib::Response& response);
  void runs_page(const httplib::Request& request, httplib::Response& response);
  void run_page(const httplib::Request& request, httplib::Response& response);
  void export_run(const httplib::Request& request, httplib::Response& response);
  void loan_page(const httplib::Request& request, httplib::Response& response);
  void history_page(const httplib::Request& request, httplib::Response& response);
  void actions_page(const httplib::Request& request, httplib::Response& response);
  void confirm_page(const httplib::Request& request, httplib::Response& response);
  void start_action(const httplib::Request& request, httplib::Response& response);
  void action_page(const httplib::Request& request, httplib::Response& response);
  void cancel_action(const httplib::Request& request, httplib::Response& response);
  std::string action_next(const Page& p, const Session& who, const ActionState& action) const;
  std::string action_form(const Page& p, const Session& who, const std::string& kind,
                          const std::string& field, const std::string& value,
                          const std::string& label) const;
  void schedule_page(const httplib::Request& request, httplib::Response& response);
  // Runs `body` for a signed-in reader; otherwise to the sign-in page.
  void reading(const httplib::Request& request, httplib::Response& response,
               const std::function<void(const Page&, const Session&)>& body);

  std::string runs_table(const Page& p, const std::vector<RunInfo>& runs) const;
  // The run as list_runs tells it, kept while no run is stored or changed
  // (every change writes RUN_ACTIONS), so that paging through a large run
  // does not count its loans again for every page. Throws UnknownRun.
  RunInfo run_info(sql::Connection& db, std::int64_t run);
  std::string entries_section(const Page& p, sql::Connection& db, const RunInfo& run,
                              const httplib::Request& request) const;
  std::string skipped_section(const Page& p, sql::Connection& db, const RunInfo& run) const;

  // References, not copies: the options, the services and the log must live as long as the
  // console.
  const Options& options_;
  const Services& services_;
  std::ostream& log_;
  std::mutex log_mutex_;
  int port_ = 0;
  std::vector<std::string> hosts_;
  SignInToken token_;
  Sessions sessions_;
  std::vector<User> users_;
  Actions actions_;
  // Guards runs_key_ and runs_ together. They change as a pair, for a list under the wrong key
  // would be served as current.
  std::mutex runs_mutex_;
  std::string runs_key_;  // the database's changes when runs_ was read
  std::vector<RunInfo> runs_;
};

// The key joins the three figures, for example "12/30/4/", and a cached list is used only while
// the key is the same. run_page begins its read transaction before calling this, so the key and
// the list read after it belong to the same state of the database.
RunInfo Console::run_info(sql::Connection& db, std::int64_t run) {
  auto changes = db.prepare(
      "SELECT (SELECT MAX(Id) FROM RUNS), (SELECT MAX(Id) FROM RUN_ACTIONS), "
      "(SELECT COUNT(*) FROM RUN_CHANGES)");
  changes->step();
  std::string key;
  for (int i = 0; i < 3; ++i) key += std::string(changes->column_text(i)) + "/";
  {
    const std::lock_guard lock(runs_mutex_);
    // With the key unchanged the cached list is complete, so a run that is not in it does not
    // exist and there is no need to read again. The run is returned by value, since another thread
    // may replace runs_ as soon as the lock is gone.
    if (key == runs_key_) {
      for (const RunInfo& info : runs_) {
        if (info.id == run) return info;
      }
      throw UnknownRun("no such run: " + std::to_string(run));
    }
  }
  // Read without the lock, so that a slow list does not hold up readers whose key still matches.
  // Two threads that miss together both read it, and the later one's list stays.
  std::vector<RunInfo> runs = list_runs(db, std::nullopt);
  const std::lock_guard lock(runs_mutex_);
  runs_key_ = key;
  runs_ = std::move(runs);
  for (const RunInfo& info : runs_) {
    if (info.id == run) return info;
  }
  throw UnknownRun("no such run: " + std::to_string(run));
}

// The lang parameter comes first and is remembered in a cookie, then the cookie, then the
// browser's setting. In each case what is not Spanish becomes English. "es-CO,es;q=0.9" is cut at
// the comma to "es-CO", whose first two letters choose Spanish; a missing header gives an empty
// text and so English.
Tongue Console::tongue(const httplib::Request& request, httplib::Response& response) const {
  std::string code;
  if (request.has_param("lang")) {
    code = request.get_param_value("lang") == "es" ? "es" : "en";
    response.set_header("Set-Cookie", cookie_line(kLanguageCookie, code, false));
  } else if (const auto kept = cookie(request, kLanguageCookie)) {
    code = *kept == "es" ? "es" : "en";
  } else {
    // The browser's first choice decides.
    const std::string accepted = request.get_header_value("Accept-Language");
    const std::string first = accepted.substr(0, accepted.find_first_of(",;"));
    code = first.substr(0, 2) == "es" || first.substr(0, 2) == "ES" ? "es" : "en";
  }
  return code == "es" ? services_.spanish : services_.english;
}

// nullopt stands both for a browser without the cookie and for a secret that Sessions does not
// find; callers treat the two alike.
std::optional<Session> Console::session(const httplib::Request& request) {
  const auto secret = cookie(request, kSessionCookie);
  if (!secret) return std::nullopt;
  return sessions_.find(*secret);
}

// title and body go in as they come, so the caller must have escaped any data in them, as
// loan_page does with the loan. The database, the user and the form token are escaped here.
// Without a session the menu and the sign-out form are left out.
void Console::page(httplib::Response& response, const Page& p, const std::optional<Session>& who,
                   const std::string& title, const std::string& body) const {
  std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(p.code()) +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>" +
                     title + " · duvak</title>\n" +
                     "<link rel=\"stylesheet\" href=\"/static/console.css\">\n"
                     "<script src=\"/static/console.js\" defer></script>\n</head>\n<body>\n"
                     "<header>\n<nav>\n<a class=\"brand\" href=\"/runs\">duvak</a>\n";
  if (who) {
    html += "<a href=\"/runs\">" + p.tr("Runs") + "</a>\n<a href=\"/actions\">" +
            p.tr("Month-end") + "</a>\n<a href=\"/history\">" + p.tr("Who did what") + "</a>\n";
  }
  html += "<span class=\"database\">" + escaped(shown_database(services_.database)) + "</span>\n";
  html +=
      "<span class=\"languages\"><a href=\"?lang=en\" hreflang=\"en\">English</a> "
      "<a href=\"?lang=es\" hreflang=\"es\">Español</a></span>\n";
  if (who) {
    html +=
        "<form class=\"sign-out\" method=\"post\" action=\"/signout\">"
        "<input type=\"hidden\" name=\"form_token\" value=\"" +
        escaped(who->form_token) + "\"><span class=\"user\">" + escaped(who->user) + " (" +
        (who->role == Role::kOperator ? p.tr("operator") : p.tr("viewer")) +
        ")</span> <button type=\"submit\">" + p.tr("Sign out") + "</button></form>\n";
  }
  html +=
      "</nav>\n</header>\n<main>\n<h1>" + title + "</h1>\n" + body + "</main>\n</body>\n</html>\n";
  response.set_content(html, "text/html; charset=utf-8");
}

// The page gives the response a body, and that is what makes the error handler set in route leave
// it as it is instead of putting its plain text there.
void Console::refuse(httplib::Response& response, const Page& p, const std::optional<Session>& who,
                     const Refusal& refusal) const {
  response.status = refusal.status;
  page(response, p, who, p.tr("Refused"), "<p class=\"refusal\">" + refusal.text + "</p>\n");
}

// When this returns nullopt the response is already written and the caller must return at once
// without changing anything. The session is looked up first because the posted token is compared
// with the one that session holds. The role is not checked here: start_action and cancel_action do
// that themselves.
std::optional<Session> Console::changing(const httplib::Request& request,
                                         httplib::Response& response, const Page& p) {
  std::optional<Session> who = session(request);
  if (!who) {
    refuse(response, p, who, {403, p.tr("Sign in first; nothing was changed.")});
    return std::nullopt;
  }
  if (!request.has_param("form_token") ||
      !same_secret(request.get_param_value("form_token"), who->form_token)) {
    refuse(response, p, who,
           {403, p.tr("This form is not one the console gave this session; nothing was "
                      "changed.")});
    return std::nullopt;
  }
  return who;
}

// The body gets a session that is known to exist and reports trouble by throwing: an unknown run
// becomes 404, a bad sort or page 400, a Refused 409 and a database error 500. Other exceptions
// pass through to the handler set in route. The callers in this file write their page as the last
// step, so a throw before it leaves no half-made page.
void Console::reading(const httplib::Request& request, httplib::Response& response,
                      const std::function<void(const Page&, const Session&)>& body) {
  const Page p(tongue(request, response));
  const std::optional<Session> who = session(request);
  if (!who) {
    response.status = 303;
    response.set_header("Location", "/signin");
    return;
  }
  try {
    body(p, *who);
  } catch (const UnknownRun&) {
    refuse(response, p, who, {404, p.tr("There is no such run.")});
  } catch (const BadSort&) {
    refuse(response, p, who,
           {400, p.tr("The entries sort by loan, employee, concept or amount, asc or desc, and "
                      "a page follows the number of an entry.")});
  } catch (const Refused& e) {
    refuse(response, p, who, {409, escaped(e.what())});
  } catch (const sql::SqlError& e) {
    // A database error may quote the connection string, so its secrets are taken out. That happens
    // before escaping, because a secret with an & in it would no longer match its escaped form.
    const std::vector<std::string> secrets = connection_secrets(services_.database);
    refuse(response, p, who,
           {500, p.tr("The database failed:") + " " + escaped(scrubbed(e.what(), secrets))});
  }
}

void Console::sign_in_page(const httplib::Request& request, httplib::Response& response) {
  const Page p(tongue(request, response));
  if (request.has_param("token")) {
    // The link's token: good once, and never for a console with users.
    if (with_users() || !token_.take(request.get_param_value("token"))) {
      refuse(response, p, std::nullopt,
             {403, p.tr("This sign-in link is not valid, or was used already.")});
      return;
    }
    // Whoever opens the link becomes the user who started the console, as an operator. The
    // redirect that follows also moves the browser to an address without the token.
    const std::string secret = sessions_.open(services_.starter, Role::kOperator);
    response.set_header("Set-Cookie", cookie_line(kSessionCookie, secret));
    response.status = 303;
    response.set_header("Location", "/runs");
    return;
  }
  if (!with_users()) {
    page(
        response, p, std::nullopt, p.tr("Sign in"),
        "<p>" + p.tr("Open the sign-in link that duvak serve printed when it started.") + "</p>\n");
    return;
  }
  // The form's token ties the form to this browser: a form posted from
  // another site carries no cookie of this one.
  const std::string form_token = random_token();
  // The same token goes into the cookie and into the form, and sign_in compares the two. Each load
  // of the page makes a new one, so a form left open in an older tab no longer matches the cookie
  // and is refused.
  response.set_header("Set-Cookie", cookie_line(kSignInCookie, form_token));
  page(response, p, std::nullopt, p.tr("Sign in"),
       "<form class=\"sign-in\" method=\"post\" action=\"/signin\">\n"
       "<input type=\"hidden\" name=\"form_token\" value=\"" +
           form_token + "\">\n<label>" + p.tr("User") +
           " <input name=\"user\" autocomplete=\"username\" required></label>\n<label>" +
           p.tr("Password") +
           " <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
           "required></label>\n<button type=\"submit\">" +
           p.tr("Sign in") + "</button>\n</form>\n");
}

// The form's token is checked before any password is looked at. A console without users refuses
// here whatever is posted, since its only way in is the link. An unknown user and a wrong password
// get the same words, so the text does not tell which it was.
void Console::sign_in(const httplib::Request& request, httplib::Response& response) {
  const Page p(tongue(request, response));
  const auto form_token = cookie(request, kSignInCookie);
  if (!with_users() || !form_token || !request.has_param("form_token") ||
      !same_secret(request.get_param_value("form_token"), *form_token)) {
    refuse(response, p, std::nullopt,
           {403, p.tr("This form is not one the console gave this browser; nobody was signed "
                      "in.")});
    return;
  }
  const std::string name = request.get_param_value("user");
  const std::string password = request.get_param_value("password");
  for (const User& user : users_) {
    if (user.name == name && password_matches(password, user.hash)) {
      const std::string secret = sessions_.open(user.name, user.role);
      response.set_header("Set-Cookie", cookie_line(kSessionCookie, secret));
      response.status = 303;
      response.set_header("Location", "/runs");
      return;
    }
  }
  // As long whether the user is there or not: a hash is worked out either way.
  if (users_.empty() || name.empty()) password_matches(password, hash_password(password));
  refuse(response, p, std::nullopt, {403, p.tr("Wrong user or password.")});
}

// Goes through changing, so a plain link cannot sign anyone out. The session is closed on the
// console's side first; Max-Age=0 then makes the browser drop its cookie, which works because the
// name and path are those the cookie was set with.
void Console::sign_out(const httplib::Request& request, httplib::Response& response) {
  const Page p(tongue(request, response));
  if (!changing(request, response, p)) return;
  if (const auto secret = cookie(request, kSessionCookie)) sessions_.close(*secret);
  response.set_header("Set-Cookie", cookie_line(kSessionCookie, "") + "; Max-Age=0");
  response.status = 303;
  response.set_header("Location", "/signin");
}

// A current run with 3 loans replaced reads "current (3 loans replaced)", with the plural form
// chosen by the catalog. Callers that want only the bare word, such as the filter of runs_page,
// pass a RunInfo with nothing but the state set. The last return serves a value outside the named
// ones.
std::string state_words(const Page& p, const RunInfo& run) {
  switch (run.state) {
    case ResultState::kCurrent:
      if (run.replaced_loans > 0) {
        return p.tr("current") + " (" +
               explain::fill(p.trn("{0} loan replaced", "{0} loans replaced",
                                   static_cast<unsigned long>(run.replaced_loans)),
                             {std::to_string(run.replaced_loans)}) +
               ")";
      }
      return p.tr("current");
    case ResultState::kReplaced:
      return p.tr("replaced");
    case ResultState::kReverted:
      return p.tr("reverted");
    case ResultState::kClosed:
      return p.tr("closed");
    case ResultState::kSkipped:
      return p.tr("skipped");
  }
  return escaped(state_text(run.state));
}

// The rows keep the order they are given in. confirm_page uses the same table to show which runs
// an action touches, so a column added here appears there as well.
std::string Console::runs_table(const Page& p, const std::vector<RunInfo>& runs) const {
  if (runs.empty()) return "<p>" + p.tr("No runs.") + "</p>\n";
  std::string html = "<table class=\"runs\">\n<thead><tr><th>" + p.tr("Run") + "</th><th>" +
                     p.tr("Period") + "</th><th>" + p.tr("Started") + "</th><th>" + p.tr("Mode") +
                     "</th><th>" + p.tr("Settled") + "</th><th>" + p.tr("Skipped") + "</th><th>" +
                     p.tr("Entries") + "</th><th>" + p.tr("State") +
                     "</th></tr></thead>\n<tbody>\n";
  for (const RunInfo& run : runs) {
    html += "<tr><td class=\"number\"><a href=\"/run?id=" + std::to_string(run.id) + "\">" +
            std::to_string(run.id) + "</a></td><td>" + escaped(run.period) + "</td><td>" +
            escaped(run.started) + "</td><td>" + escaped(run.mode) + "</td><td class=\"number\">" +
            p.num(std::to_string(run.settled)) + "</td><td class=\"number\">" +
            p.num(std::to_string(run.skipped)) + "</td><td class=\"number\">" +
            p.num(std::to_string(run.entries)) + "</td><td class=\"state\">" + state_words(p, run) +
            (run.changed.empty() ? "" : " " + escaped(run.changed)) + "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// Who did what: the actions, with who asked for them and when.
std::string actions_table(const Page& p, const std::vector<ActionRecord>& actions) {
  // Nothing at all, not even the heading, for an empty list: run_page then just leaves the section
  // out, while history_page tests for this itself and prints its own sentence.
  if (actions.empty()) return "";
  std::string html = "<h2>" + p.tr("Who did what") +
                     "</h2>\n<table class=\"actions\">\n"
                     "<thead><tr><th>" +
                     p.tr("At") + "</th><th>" + p.tr("Who") + "</th><th>" + p.tr("OS user") +
                     "</th><th>" + p.tr("Action") + "</th><th>" + p.tr("Period") + "</th><th>" +
                     p.tr("Run") + "</th></tr></thead>\n<tbody>\n";
  for (const ActionRecord& a : actions) {
    const std::string run = std::to_string(a.run);
    html += "<tr><td>" + escaped(a.at) + "</td><td>" + escaped(a.who) + "</td><td>" +
            escaped(a.os_user) + "</td><td>" + escaped(a.action) + "</td><td>" + escaped(a.period);
    html.append("</td><td class=\"number\"><a href=\"/run?id=").append(run).append("\">");
    html.append(run).append("</a></td></tr>\n");
  }
  return html + "</tbody>\n</table>\n";
}

void Console::history_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const std::string period = query_text(request, "period");
    const std::unique_ptr<sql::Connection> db = services_.open_reader();
    // An empty field means no filter, not a period with an empty name.
    const std::vector<ActionRecord> actions =
        list_actions(*db, period.empty() ? std::nullopt : std::optional<std::string>(period));
    std::string html = "<form class=\"filter\" method=\"get\" action=\"/history\">\n<label>" +
                       p.tr("Period") + " <input name=\"period\" value=\"" + escaped(period) +
                       "\"></label>\n<button type=\"submit\">" + p.tr("Show") +
                       "</button>\n</form>\n";
    html += actions.empty() ? "<p>" + p.tr("No actions.") + "</p>\n" : actions_table(p, actions);
    page(response, p, who, p.tr("Who did what"), html);
  });
}

void Console::runs_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    std::optional<std::string> period;
    if (request.has_param("period") && !request.get_param_value("period").empty()) {
      period = request.get_param_value("period");
    }
    std::optional<ResultState> state;
    if (request.has_param("state") && !request.get_param_value("state").empty()) {
      // The state stays unset when the parameter is missing or empty, which means any state. A
      // word that result_state does not know is refused, and so is "skipped", which is the state
      // of a loan within a run and not of a run. This comes before the database is opened.
      state = result_state(request.get_param_value("state"));
      if (!state || *state == ResultState::kSkipped) {
        refuse(response, p, who,
               {400, p.tr("A run's state is current, replaced, reverted or closed.")});
        return;
      }
    }
    const std::unique_ptr<sql::Connection> db = services_.open_reader();
    std::vector<RunInfo> runs = list_runs(*db, period);
    // The period narrows the query itself; the state is filtered afterwards from the list in
    // memory.
    if (state) std::erase_if(runs, [&](const RunInfo& run) { return run.state != *state; });
    std::string form = "<form class=\"filter\" method=\"get\" action=\"/runs\">\n<label>" +
                       p.tr("Period") + " <input name=\"period\" value=\"" +
                       escaped(period.value_or("")) + "\"></label>\n<label>" + p.tr("State") +
                       " <select name=\"state\">\n<option value=\"\">" + p.tr("any") +
                       "</option>\n";
    for (const ResultState option : {ResultState::kCurrent, ResultState::kReplaced,
                                     ResultState::kReverted, ResultState::kClosed}) {
      RunInfo named;
      named.state = option;
      // The value sent is the untranslated word from state_text, which result_state reads back, so
      // a filtered address works in both languages; only the label is translated.
      form += "<option value=\"" + std::string(state_text(option)) + "\"" +
              (state == option ? " selected" : "") + ">" + state_words(p, named) + "</option>\n";
    }
    form += "</select></label>\n<button type=\"submit\">" + p.tr("Show") + "</button>\n</form>\n";
    page(response, p, who, p.tr("Runs"), form + runs_table(p, runs));
  });
}

std::string Console::skipped_section(const Page& p, sql::Connection& db, const RunInfo& run) const {
  auto rows = db.prepare(
      "SELECT N_PRESTAMO, Employee, Error FROM RUN_LOANS WHERE Run = ? AND Error IS NOT NULL "
      "ORDER BY Ord LIMIT ?");
  rows->bind_integer(1, run.id);
  rows->bind_integer(2, kPageSize + 1);
  std::string html;
  std::int64_t shown = 0;
  while (rows->step()) {
    // With 250 skipped loans the query returns 101 rows: 100 are printed and the last becomes a
    // row with an ellipsis. With exactly 100 there is no such row. There is no further page for
    // this table.
    if (++shown > kPageSize) {
      html += "<tr><td colspan=\"3\">…</td></tr>\n";
      break;
    }
    html += "<tr><td>" + loan_link(rows->column_text(0)) + "</td><td>" +
            escaped(rows->column_text(1)) + "</td><td>" + escaped(rows->column_text(2)) +
            "</td></tr>\n";
  }
  if (html.empty()) return "";
  return "<h2>" + p.tr("Skipped loans") + "</h2>\n<table class=\"skipped\">\n<thead><tr><th>" +
         p.tr("Loan") + "</th><th>" + p.tr("Employee") + "</th><th>" + p.tr("Reason") +
         "</th></tr></thead>\n<tbody>\n" + html + "</tbody>\n</table>\n";
}

namespace {

// The columns a run's entries sort by: chosen from this fixed list by name,
// never taken from the request's text.
struct SortColumn {
  const char* name;
  const char* column;
};
// entries_headings picks its columns by position, so the order here is tied to its labels. The
// sort in use is told by the address of an element, so EntriesAsked must point into this array and
// not to a copy.
constexpr std::array<SortColumn, 4> kSortColumns{{{"loan", "N_PRESTAMO"},
                                                  {"employee", "EMPLEADO"},
                                                  {"concept", "Concepto"},
                                                  {"amount", "Valor"}}};

// What a request asks of a run's entries, checked: a search, a sort and the
// last entry of the page before. Throws BadSort.
struct EntriesAsked {
  // Kept as the request gave it, for the links and the form. A name that is not known is not
  // refused: the search then goes to the loan column.
  std::string field;
  std::string searched;  // the column of the search
  std::string wanted;    // the value searched for; empty: no search
  // Null means the run's own order, by Seq. descending applies to that order too.
  const SortColumn* sorted = nullptr;
  bool descending = false;
  bool paged = false;  // after an entry of the page before
  // The Seq of the last entry already shown; it has a meaning only when paged is true.
  std::int64_t after = -1;

  // The query's search and sort, for a link that keeps them.
  std::string search() const {
    // The separators are written as &amp; because the text goes into an href attribute. Without a
    // value to search for, the field is left out too, as it would change nothing.
    return wanted.empty()
               ? ""
               : "&amp;field=" + query_value(field) + "&amp;q=" + escaped(query_value(wanted));
  }
  // A search for employee 7 sorted by amount, largest first, gives
  // "&amp;field=employee&amp;q=7&amp;sort=amount&amp;dir=desc". The position is left out on
  // purpose of the link: alone it leads to the first page, and entries_section adds after for the
  // next one.
  std::string kept() const {
    std::string link = search();
    if (sorted != nullptr) link += "&amp;sort=" + std::string(sorted->name);
    if (sorted != nullptr || descending) link += descending ? "&amp;dir=desc" : "&amp;dir=asc";
    return link;
  }
};

// Only the names in kSortColumns are accepted: "sort=amount" finds its column, while "sort=Valor"
// matches no name, leaves sorted null and is thrown out as a bad sort. A direction without a sort
// is allowed and turns the run's own order round. reading answers the exception with a 400.
EntriesAsked entries_asked(const httplib::Request& request) {
  EntriesAsked asked;
  asked.field = request.has_param("field") ? request.get_param_value("field") : "loan";
  asked.searched = asked.field == "employee"  ? "EMPLEADO"
                   : asked.field == "concept" ? "Concepto"
                                              : "N_PRESTAMO";
  asked.wanted = query_text(request, "q");
  const std::string sort = query_text(request, "sort");
  for (const SortColumn& option : kSortColumns) {
    if (sort == option.name) asked.sorted = &option;
  }
  const std::string direction = query_text(request, "dir");
  if ((!sort.empty() && asked.sorted == nullptr) ||
      (!direction.empty() && direction != "asc" && direction != "desc")) {
    throw BadSort("bad sort");
  }
  asked.descending = direction == "desc";
  asked.paged = request.has_param("after");
  // The mere presence of the parameter makes it a later page, so "after=" with no number is
  // refused rather than taken for the first page. 0 is accepted.
  if (asked.paged) {
    const std::optional<std::int64_t> given = whole_number(request.get_param_value("after"));
    if (!given) throw BadSort("bad page");
    asked.after = *given;
  }
  return asked;
}

// The page's entries and one more (whether a next page follows), after the
// last one shown by its key: the sort column's value and the entry's place
// in the run, so that no page counts the ones before it.
std::unique_ptr<sql::Statement> entries_statement(sql::Connection& db, std::int64_t run,
                                                  const EntriesAsked& asked) {
  // The text is put together only from fixed words and column names; what the reader typed is
  // bound as a value. The comparison sign and the order must turn round together: with the one
  // reversed and not the other, the next page would not continue from the last row.
  const SortColumn* sorted = asked.sorted;
  const std::string beyond = asked.descending ? " < " : " > ";
  const std::string order = asked.descending ? " DESC" : "";
  std::string text = "SELECT Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N WHERE Run = ?";
  if (!asked.wanted.empty()) text += " AND " + asked.searched + " = ?";
  if (asked.paged && sorted != nullptr) {
    // Compares the pair of sort value and Seq, since many entries can share a value. Sorted by
    // amount descending, after an entry worth 200 with Seq 40, the next page takes 200 with Seq 39
    // and then smaller amounts, but not 200 with Seq 41, which was already shown. The value is
    // looked up from the entry itself, so the link carries only its Seq.
    text += std::string(" AND (") + sorted->column + ", Seq)";
    text += beyond;
    text +=
        std::string("((SELECT ") + sorted->column + " FROM TAB_N WHERE Run = ? AND Seq = ?), ?)";
  } else if (asked.paged) {
    text += " AND Seq" + beyond + "?";
  }
  text += " ORDER BY ";
  if (sorted != nullptr) text += sorted->column + order + ", ";
  // Seq always closes the order, in the same direction as the sort column. Without it, entries
  // with equal values would have no fixed order and could be repeated or lost between pages.
  text += "Seq" + order + " LIMIT ?";
  auto rows = db.prepare(text);
  // The numbers must follow the question marks as they stand in the text. With a search, a sort
  // and a later page they are: 1 the run, 2 the value searched for, 3 the run again, 4 and 5 the
  // entry's Seq, 6 the limit. Without a sort, the Seq is bound once.
  int index = 1;
  rows->bind_integer(index++, run);
  if (!asked.wanted.empty()) rows->bind_text(index++, asked.wanted);
  if (asked.paged && sorted != nullptr) {
    rows->bind_integer(index++, run);
    rows->bind_integer(index++, asked.after);
  }
  if (asked.paged) rows->bind_integer(index++, asked.after);
  rows->bind_integer(index, kPageSize + 1);
  return rows;
}

// The search form, which keeps the sort.
std::string entries_search(const Page& p, const std::string& id, const EntriesAsked& asked) {
  // Submitting a GET form replaces the query of its address, so the run and the sort have to
  // travel as hidden fields. The page position is not among them: a new search begins at the first
  // page.
  std::string html =
      "<form class=\"search\" method=\"get\" action=\"/run\">\n"
      "<input type=\"hidden\" name=\"id\" value=\"" +
      id + "\">\n";
  if (asked.sorted != nullptr) {
    html += "<input type=\"hidden\" name=\"sort\" value=\"" + std::string(asked.sorted->name) +
            "\">\n<input type=\"hidden\" name=\"dir\" value=\"";
    html += asked.descending ? "desc" : "asc";
    html += "\">\n";
  }
  html += "<select name=\"field\">\n";
  for (const auto& [value, label] :
       {std::pair{"loan", p.tr("Loan")}, std::pair{"employee", p.tr("Employee")},
        std::pair{"concept", p.tr("Concept")}}) {
    html += "<option value=\"" + std::string(value) + "\"" +
            (asked.field == value ? " selected" : "") + ">" + label + "</option>\n";
  }
  return html + "</select>\n<input name=\"q\" value=\"" + escaped(asked.wanted) +
         "\">\n<button type=\"submit\">" + p.tr("Search") + "</button>\n</form>\n";
}

// The headings, each a link that sorts by its column, ascending, or the
// other way round when the page is already sorted by it; the search stays.
std::string entries_headings(const Page& p, const std::string& id, const EntriesAsked& asked) {
  std::string html = "<thead><tr>";
  for (const auto& [option, label] :
       {std::pair{&kSortColumns[0], p.tr("Loan")}, std::pair{&kSortColumns[1], p.tr("Employee")},
        std::pair{&kSortColumns[2], p.tr("Concept")}, std::pair{&kSortColumns[3], p.tr("Value")}}) {
    // Compares addresses, which works because both pointers lead into kSortColumns.
    const bool by_this = option == asked.sorted;
    html += "<th";
    if (by_this)
      html += asked.descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
    html += "><a href=\"/run?id=" + id;
    // Uses search and not kept, because the link sets a sort of its own.
    html += asked.search();
    html += "&amp;sort=";
    html += option->name;
    // A column not yet sorted by gets "asc", one sorted ascending gets "desc", and one sorted
    // descending goes back to "asc".
    html += by_this && !asked.descending ? "&amp;dir=desc" : "&amp;dir=asc";
    html += "\">" + label + "</a></th>";
  }
  return html + "</tr></thead>\n";
}

}  // namespace

std::string Console::entries_section(const Page& p, sql::Connection& db, const RunInfo& run,
                                     const httplib::Request& request) const {
  // The entries in the run's order, or sorted by a column, a page at a time.
  const EntriesAsked asked = entries_asked(request);
  // The request has already been checked by entries_asked, so a bad sort or page is refused before
  // the table of entries is queried.
  const std::unique_ptr<sql::Statement> rows = entries_statement(db, run.id, asked);
  const std::string id = std::to_string(run.id);
  std::string html = "<h2>" + p.tr("Entries") + "</h2>\n" + entries_search(p, id, asked);
  std::string body;
  std::int64_t shown = 0, last = -1;
  bool more = false;
  while (rows->step()) {
    // The 101st row is not printed; it only shows that a next page exists. A run with 250 entries
    // gives pages of 100, 100 and 50, and the last of them has no link onward.
    if (shown == kPageSize) {
      more = true;
      break;
    }
    ++shown;
    // The Seq of the last printed row becomes the after of the next page's link. It must not be
    // taken from the extra row, or that entry would be skipped.
    last = rows->column_integer(0);
    body += "<tr><td>" + loan_link(rows->column_text(1)) + "</td><td>" +
            escaped(rows->column_text(2)) + "</td><td>" + escaped(rows->column_text(3)) +
            "</td><td class=\"number\">" +
            p.num(amount_text(rows->column_real(4), kDefaultDecimals)) + "</td></tr>\n";
  }
  // The search form is still returned, so that a search which found nothing can be changed.
  if (shown == 0) return html + "<p>" + p.tr("No entries.") + "</p>\n";
  html += "<table class=\"entries\">\n" + entries_headings(p, id, asked) + "<tbody>\n" + body +
          "</tbody>\n</table>\n<p class=\"pages\">";
  const std::string kept = asked.kept();
  if (asked.paged) {
    html += "<a href=\"/run?id=" + id + kept + "\">" + p.tr("First page") + "</a> ";
  }
  if (more) {
    html += "<a rel=\"next\" href=\"/run?id=" + id + kept + "&amp;after=" + std::to_string(last) +
            "\">" + p.tr("Next page") + "</a>";
  }
  return html + "</p>\n";
}

void Console::run_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const auto id = whole_number(request.has_param("id") ? request.get_param_value("id") : "");
    if (!id) throw UnknownRun("no run");
    const std::unique_ptr<sql::Connection> db = services_.open_reader();
    // Everything below, the summary, the actions and the entries, is read within one transaction,
    // so that a run being stored or changed meanwhile does not make the parts of the page
    // disagree. The rollback at the end only closes it, as nothing was written.
    db->begin_read();
    const RunInfo run = run_info(*db, *id);
    const std::string number = std::to_string(run.id);
    std::string html = "<dl class=\"summary\">\n<dt>" + p.tr("Period") + "</dt><dd>" +
                       escaped(run.period) + "</dd>\n<dt>" + p.tr("Started") + "</dt><dd>" +
                       escaped(run.started) + "</dd>\n<dt>" + p.tr("Mode") + "</dt><dd>" +
                       escaped(run.mode) + "</dd>\n<dt>" + p.tr("Settled") + "</dt><dd>" +
                       p.num(std::to_string(run.settled)) + "</dd>\n<dt>" + p.tr("Skipped") +
                       "</dt><dd>" + p.num(std::to_string(run.skipped)) + "</dd>\n<dt>" +
                       p.tr("Entries") + "</dt><dd>" + p.num(std::to_string(run.entries)) +
                       "</dd>\n<dt>" + p.tr("State") + "</dt><dd>" + state_words(p, run) +
                       (run.changed.empty() ? "" : " " + escaped(run.changed)) + "</dd>\n</dl>\n";
    html += "<p class=\"exports\">" + p.tr("Download:") + " <a href=\"/export?run=" + number +
            "&amp;format=csv\" download>csv</a> <a href=\"/export?run=" + number +
            "&amp;format=jsonl\" download>jsonl</a></p>\n";
    // The log is read by period, so the actions of the period's other runs are taken out
    // afterwards.
    std::vector<ActionRecord> actions = list_actions(*db, run.period);
    std::erase_if(actions, [&](const ActionRecord& a) { return a.run != run.id; });
    html += actions_table(p, actions);
    // The skipped loans, on the first page of a run that has any.
    if (run.skipped > 0 && !request.has_param("after")) html += skipped_section(p, *db, run);
    html += entries_section(p, *db, run, request);
    db->rollback();
    page(response, p, who, explain::fill(p.tr("Run {0}"), {number}), html);
  });
}

void Console::export_run(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const auto id = whole_number(request.has_param("run") ? request.get_param_value("run") : "");
    const std::string format = request.has_param("format") ? request.get_param_value("format") : "";
    // The format is checked before the run, so a request with both wrong gets the answer about the
    // format. After this test the format is one of two known words, and it can go into the file
    // name as it is.
    if (format != "csv" && format != "jsonl") {
      refuse(response, p, who, {400, p.tr("The exports are csv and jsonl.")});
      return;
    }
    if (!id) throw UnknownRun("no run");
    // The whole export is gathered in memory before the response is touched. If it fails halfway,
    // reading can still send a refusal page, with no header yet that would make the browser save
    // it as a file.
    std::ostringstream out;
    services_.export_run(*id, format, out);
    response.set_header("Content-Disposition",
                        "attachment; filename=\"run-" + std::to_string(*id) + "." + format + "\"");
    response.set_content(out.str(), format == "csv" ? "text/csv; charset=utf-8"
                                                    : "application/jsonl; charset=utf-8");
  });
}

void Console::loan_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const std::string loan = query_text(request, "loan");
    const std::unique_ptr<sql::Connection> db = services_.open_reader();
    db->begin_read();
    // Takes all the columns and their names from the statement itself, so a column added to the
    // table appears on the page without a change here. A null is shown as an empty value.
    auto record = db->prepare("SELECT * FROM MSP WHERE N_PRESTAMO = ?");
    record->bind_text(1, loan);
    if (!record->step()) {
      refuse(response, p, who, {404, p.tr("There is no such loan.")});
      return;
    }
    std::string html = "<h2>" + p.tr("Record") + "</h2>\n<dl class=\"summary record\">\n";
    for (int column = 0; column < record->column_count(); ++column) {
      html += "<dt>" + escaped(record->column_name(column)) + "</dt><dd>" +
              escaped(record->column_type(column) == sql::ValueType::kNull
                          ? ""
                          : std::string(record->column_text(column))) +
              "</dd>\n";
    }
    html += "</dl>\n<p><a href=\"/schedule?loan=" + escaped(query_value(loan)) + "\">" +
            p.tr("Schedule and chart") + "</a></p>\n";

    auto results = db->prepare(
        "SELECT R.Periodo, L.Run, L.State, L.Error FROM RUN_LOANS L JOIN RUNS R ON R.Id = L.Run "
        "WHERE L.N_PRESTAMO = ? ORDER BY R.Periodo, L.Run");
    results->bind_text(1, loan);
    std::string rows;
    while (results->step()) {
      const std::string period(results->column_text(0));
      const std::string run = std::to_string(results->column_integer(1));
      RunInfo state;
      // A state that result_state does not know is shown as skipped.
      state.state = result_state(results->column_text(2)).value_or(ResultState::kSkipped);
      // A loan was skipped when its row has an error text. Such a row shows the reason; the others
      // link to the account of that run.
      const bool skipped = results->column_type(3) != sql::ValueType::kNull;
      rows += "<tr><td>" + escaped(period) + "</td><td class=\"number\"><a href=\"/run?id=";
      rows.append(run).append("\">").append(run).append("</a></td><td>");
      rows.append(state_words(p, state)).append("</td><td>");
      rows += skipped ? escaped(results->column_text(3))
                      : "<a href=\"/loan?loan=" + escaped(query_value(loan)) + "&amp;run=" + run +
                            "#account\">" + p.tr("Account") + "</a>";
      rows += "</td></tr>\n";
    }
    db->rollback();
    html += "<h2>" + p.tr("Results") + "</h2>\n";
    if (rows.empty()) {
      html += "<p>" + p.tr("No run has settled this loan.") + "</p>\n";
    } else {
      html += "<table class=\"results\">\n<thead><tr><th>" + p.tr("Period") + "</th><th>" +
              p.tr("Run") + "</th><th>" + p.tr("State") + "</th><th></th></tr></thead>\n<tbody>\n" +
              rows + "</tbody>\n</table>\n";
    }
    const std::string period = query_text(request, "period");
    html +=
        "<form class=\"filter\" method=\"get\" action=\"/loan\">\n"
        "<input type=\"hidden\" name=\"loan\" value=\"" +
        escaped(loan) + "\">\n<label>" + p.tr("Period") + " <input name=\"period\" value=\"" +
        escaped(period) + "\"></label>\n<button type=\"submit\">" + p.tr("Explain as a dry run") +
        "</button>\n</form>\n";

    // A run in the address wins over a period: dry is filled only without one, so explain gets
    // either a stored run or a period to work out as a dry run. A run that is not a number counts
    // as not given, and with neither of the two the section is left out.
    const std::optional<std::int64_t> run = whole_number(query_text(request, "run"));
    if (run || !period.empty()) {
      // The account follows the language the page was built in, so it is looked up again from the
      // page's own code.
      const Tongue tongue =
          std::string_view(p.code()) == "es" ? services_.spanish : services_.english;
      std::optional<std::string> dry;
      if (!run) dry = period;
      html += "<h2 id=\"account\">" + p.tr("Account") + "</h2>\n<pre class=\"account\">" +
              escaped(services_.explain(dry, run, loan, *tongue.words)) + "</pre>\n";
    }
    page(response, p, who, explain::fill(p.tr("Loan {0}"), {escaped(loan)}), html);
  });
}

void Console::schedule_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const std::string loan = query_text(request, "loan");
    const Projection projection = services_.schedule(loan);
    std::string svg = services_.chart(loan, projection.periods, p.code());
    // The chart in the page itself: its own markup, every text in it escaped.
    svg.erase(0, svg.find("<svg"));
    std::string html = "<p><a href=\"/loan?loan=" + escaped(query_value(loan)) + "\">" +
                       explain::fill(p.tr("Loan {0}"), {escaped(loan)}) +
                       "</a></p>\n<figure class=\"chart\">\n" + svg + "</figure>\n";
    html += "<table class=\"schedule\">\n<thead><tr><th>" + p.tr("Period") + "</th><th>" +
            p.tr("Due") + "</th><th>" + p.tr("Capital") + "</th><th>" + p.tr("Interest") +
            "</th><th>" + p.tr("Charge") + "</th><th>" + p.tr("Late interest") + "</th><th>" +
            p.tr("Balance") + "</th></tr></thead>\n<tbody>\n";
    const auto money = [&](double value) {
      return "<td class=\"number\">" + p.num(amount_text(value, kDefaultDecimals)) + "</td>";
    };
    for (const ProjectedPeriod& row : projection.periods) {
      html += "<tr><td>" + escaped(row.period) + "</td><td>" +
              (row.due ? p.tr("yes") : p.tr("no")) + "</td>" + money(row.capital) +
              money(row.interest) + money(row.charge) + money(row.late) + money(row.balance) +
              "</tr>\n";
    }
    html += "</tbody>\n</table>\n<p>" +
            explain::fill(projection.paid_off
                              ? p.trn("Paid off after {0} period.", "Paid off after {0} periods.",
                                      projection.periods.size())
                              : p.trn("Not paid off after {0} period.",
                                      "Not paid off after {0} periods.", projection.periods.size()),
                          {std::to_string(projection.periods.size())}) +
            "</p>\n";
    page(response, p, who, explain::fill(p.tr("Schedule of loan {0}"), {escaped(loan)}), html);
  });
}

// The kinds start_action lets through. A new one also needs its sentence in action_words and its
// arguments in action_command.
constexpr std::string_view kActionKinds[] = {"settle-dry", "settle", "replace-dry",
                                             "replace",    "revert", "close"};

bool action_kind(const std::string& kind) {
  return std::find(std::begin(kActionKinds), std::end(kActionKinds), kind) !=
         std::end(kActionKinds);
}

// What the action is, in the page's words.
std::string action_words(const Page& p, const ActionRequest& action) {
  const std::string& kind = action.kind;
  // The texts are given to tr one by one, so that the catalog holds them.
  std::string pattern;
  // The kinds exclude one another, so at most one of these applies. For a kind that is not listed
  // the pattern stays empty, and so does the title made from it.
  if (kind == "settle-dry") pattern = p.tr("settle period {0} as a dry run");
  if (kind == "settle") pattern = p.tr("settle period {0}");
  if (kind == "replace-dry") {
    pattern = p.tr("settle period {0} again, replacing its results, as a dry run");
  }
  if (kind == "replace") pattern = p.tr("settle period {0} again, replacing its results");
  if (kind == "revert") pattern = p.tr("revert run {0}");
  if (kind == "close") pattern = p.tr("close period {0}");
  return explain::fill(pattern, {escaped(action.value)});
}

// A "revert" of 12 gives the arguments revert, the database and --run=12; "replace-dry" gives
// settle, the database, the period, --replace and --dry-run. Any other kind falls through to a
// plain settle that stores its results, so the kind must have passed action_kind before this is
// called. The value is joined to its option with "=", so one that begins with a dash is not read
// as an option.
std::vector<std::string> action_command(const std::string& database, const ActionRequest& action) {
  const std::string& kind = action.kind;
  const std::string& value = action.value;
  if (kind == "revert") return {"revert", database, "--run=" + value};
  if (kind == "close") return {"close", database, "--period=" + value};
  std::vector<std::string> command{"settle", database, "--period=" + value};
  if (kind == "replace" || kind == "replace-dry") command.emplace_back("--replace");
  if (kind == "settle-dry" || kind == "replace-dry") command.emplace_back("--dry-run");
  return command;
}

// The label goes in unescaped, as the callers pass translated text; the other values are escaped.
// field is "run" for a revert and "period" for the rest, which are the names start_action looks
// for.
std::string Console::action_form(const Page& p, const Session& who, const std::string& kind,
                                 const std::string& field, const std::string& value,
                                 const std::string& label) const {
  return "<form class=\"action\" method=\"post\" action=\"/action\">\n"
         "<input type=\"hidden\" name=\"form_token\" value=\"" +
         escaped(who.form_token) + "\">\n<input type=\"hidden\" name=\"kind\" value=\"" +
         escaped(kind) + "\">\n<input type=\"hidden\" name=\"" + escaped(field) + "\" value=\"" +
         escaped(value) + "\">\n<button type=\"submit\">" + label + "</button>\n</form>\n";
  (void)p;
}

void Console::actions_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    std::string html;
    // This only spares a viewer forms that would be refused; the rule itself is kept by
    // start_action, which checks the role again on each post.
    if (who.role != Role::kOperator) {
      page(response, p, who, p.tr("Month-end"),
           "<p class=\"note\">" +
               p.tr("A viewer reads everything; only an operator settles, replaces, reverts and "
                    "closes.") +
               "</p>\n");
      return;
    }
    const auto form = [&](const char* action, const std::string& kind, const std::string& field,
                          const std::string& label, const std::string& button) {
      // The first letter of the method also picks the target. "post" goes to /action and starts
      // the command at once, and is used for the two dry runs; "get" goes to /confirm, which only
      // shows what would change.
      return "<form class=\"filter\" method=\"" + std::string(action[0] == 'p' ? "post" : "get") +
             "\" action=\"" + std::string(action[0] == 'p' ? "/action" : "/confirm") +
             "\">\n<input type=\"hidden\" name=\"form_token\" value=\"" + escaped(who.form_token) +
             "\">\n<input type=\"hidden\" name=\"kind\" value=\"" + kind + "\">\n<label>" + label +
             " <input name=\"" + field + "\" required></label>\n" + "<button type=\"submit\">" +
             button + "</button>\n</form>\n";
    };
    html += "<h2>" + p.tr("Settle") + "</h2>\n<p>" +
            p.tr("First a dry run, to look at; then, from its page, for real.") + "</p>\n" +
            form("post", "settle-dry", "period", p.tr("Period"), p.tr("Dry run"));
    html += "<h2>" + p.tr("Replace") + "</h2>\n<p>" +
            p.tr("Settle a period again over its current results: first a dry run.") + "</p>\n" +
            form("post", "replace-dry", "period", p.tr("Period"), p.tr("Dry run"));
    html += "<h2>" + p.tr("Revert") + "</h2>\n" +
            form("get", "revert", "run", p.tr("Run"), p.tr("Look at what changes"));
    html += "<h2>" + p.tr("Close") + "</h2>\n" +
            form("get", "close", "period", p.tr("Period"), p.tr("Look at what changes"));
    page(response, p, who, p.tr("Month-end"), html);
  });
}

// Changes nothing itself: it shows the runs concerned and a form whose button posts to /action.
// Settling and replacing are not offered here, because their real run starts from the page of a
// dry run.
void Console::confirm_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const std::string kind = query_text(request, "kind");
    const std::unique_ptr<sql::Connection> db = services_.open_reader();
    std::string html;
    if (kind == "revert") {
      const auto id = whole_number(query_text(request, "run"));
      if (!id) throw UnknownRun("no run");
      const RunInfo run = find_run(*db, *id);
      html += runs_table(p, {run}) + "<p>" +
              explain::fill(p.tr("Reverting run {0} makes its results of period {1} no longer "
                                 "current and puts back the loan records it rewrote."),
                            {std::to_string(run.id), escaped(run.period)}) +
              "</p>\n" +
              action_form(p, who, "revert", "run", std::to_string(run.id), p.tr("Revert"));
    } else if (kind == "close") {
      const std::string period = query_text(request, "period");
      std::vector<RunInfo> runs = list_runs(*db, period);
      // A close concerns the period's current runs, so replaced, reverted and already closed ones
      // are left out of the preview. With none left the table says there are no runs and the
      // button is still offered; the command itself decides.
      std::erase_if(runs, [](const RunInfo& run) { return run.state != ResultState::kCurrent; });
      html += runs_table(p, runs) + "<p>" +
              explain::fill(p.tr("Closing period {0} makes these runs final and moves each of "
                                 "their loans' records forward by what was deducted."),
                            {escaped(period)}) +
              "</p>\n" + action_form(p, who, "close", "period", period, p.tr("Close"));
    } else {
      refuse(response, p, who, {400, p.tr("There is no such action.")});
      return;
    }
    page(response, p, who, p.tr("Confirm"), html);
  });
}

// The checks go from the session and form token to the role and then to the request, and each
// failure returns before a process is started. It does not run inside reading, so an exception
// from actions_.start, such as a failed fork, ends in the handler set in route.
void Console::start_action(const httplib::Request& request, httplib::Response& response) {
  const Page p(tongue(request, response));
  const std::optional<Session> who = changing(request, response, p);
  if (!who) return;
  if (who->role != Role::kOperator) {
    refuse(response, p, who,
           {403, p.tr("A viewer cannot settle, replace, revert or close; nothing was changed.")});
    return;
  }
  const std::string kind = query_text(request, "kind");
  const bool on_run = kind == "revert";
  const std::string value = query_text(request, on_run ? "run" : "period");
  // Only the run number of a revert is checked for its form. A period has to be non-empty and is
  // otherwise left to the command, whose refusal then appears on the action's page.
  if (!action_kind(kind) || value.empty() || (on_run && !whole_number(value))) {
    refuse(response, p, who, {400, p.tr("There is no such action.")});
    return;
  }
  ActionRequest action;
  action.kind = kind;
  action.value = value;
  action.command = action_command(services_.database, action);
  // The user comes from the session and not from the form, so the name handed to the command is
  // the one that signed in.
  action.user = who->user;
  action.language = p.code();
  ActionState busy;
  const std::optional<std::int64_t> id = actions_.start(action, busy);
  if (!id) {
    // busy was filled by start with a copy of the running action, so its details can be shown
    // without a lock even if it ends meanwhile.
    refuse(response, p, who,
           {409, explain::fill(p.tr("Another action is running ({0}, asked for by {1} at {2}); "
                                    "nothing was started."),
                               {action_words(p, busy.request), escaped(busy.request.user),
                                escaped(busy.started)})});
    return;
  }
  // Answering the post with a redirect means that reloading the action's page, which its script
  // does by itself, does not start the command again.
  response.status = 303;
  response.set_header("Location", "/action?id=" + std::to_string(*id));
}

// Who asked for the action, when, how it stands, and what the command said.
std::string action_summary(const Page& p, const ActionState& action) {
  // The attribute data-running on the state is what the page's script looks for to reload. It must
  // be gone once the action has ended, or the page would reload for ever.
  std::string html = "<dl class=\"summary\">\n<dt>" + p.tr("Asked for by") + "</dt><dd>" +
                     escaped(action.request.user) + "</dd>\n<dt>" + p.tr("Started") + "</dt><dd>" +
                     escaped(action.started) + "</dd>\n<dt>" + p.tr("State") + "</dt><dd" +
                     (action.running ? " data-running" : "") + ">" +
                     (action.running ? p.tr("running") : p.tr("ended"));
  if (action.exit_code) {
    html += " (" + p.tr("exit code") + " " + std::to_string(*action.exit_code) + ")";
  }
  html += "</dd>\n</dl>\n<h2>" + p.tr("What the command says") + "</h2>\n<pre class=\"said\">";
  for (const std::string& line : action.said) html += escaped(line) + "\n";
  return html + "</pre>\n";
}

// What an operator may do next: cancel it while it runs, store a dry run
// that went well; and what the command printed.
std::string Console::action_next(const Page& p, const Session& who,
                                 const ActionState& action) const {
  std::string html;
  const std::string& kind = action.request.kind;
  // A viewer may follow the action but gets no button; cancel_action refuses one who posts the
  // form all the same.
  if (action.running && who.role == Role::kOperator) {
    html +=
        "<form class=\"action\" method=\"post\" action=\"/action/cancel\">\n"
        "<input type=\"hidden\" name=\"form_token\" value=\"" +
        escaped(who.form_token) + "\">\n<input type=\"hidden\" name=\"id\" value=\"" +
        std::to_string(action.id) + "\">\n<button type=\"submit\">" + p.tr("Cancel") +
        "</button>\n</form>\n";
  }
  const bool dry = kind == "settle-dry" || kind == "replace-dry";
  // While the command runs there is no exit code, so this is false. Codes up to 3 let the dry run
  // be stored; one ended by an interrupt signal is recorded as 130 and is not offered.
  const bool stored_well = action.exit_code && *action.exit_code <= 3;
  if (!action.running && dry && stored_well && who.role == Role::kOperator) {
    // The real action takes the same period as the dry run: "replace-dry" leads to "replace" and
    // "settle-dry" to "settle".
    const bool replace = kind == "replace-dry";
    html += "<p>" + p.tr("This was a dry run: nothing was written. To store it:") + "</p>\n" +
            action_form(p, who, replace ? "replace" : "settle", "period", action.request.value,
                        replace ? p.tr("Replace for real") : p.tr("Settle for real"));
  }
  if (!action.output.empty()) {
    html += "<h2>" + p.tr("What the command printed") + "</h2>\n<pre class=\"output\">" +
            escaped(action.output) + (action.output_cut ? "…\n" : "") + "</pre>\n";
  }
  return html;
}

void Console::action_page(const httplib::Request& request, httplib::Response& response) {
  reading(request, response, [&](const Page& p, const Session& who) {
    const auto id = whole_number(query_text(request, "id"));
    // find returns a copy, so the summary and the buttons below describe the same moment although
    // the command goes on. The actions are kept in this process's memory and their numbers start
    // at 1 each time the console starts, so an address from an earlier one may be unknown or name
    // another action.
    const std::optional<ActionState> action = id ? actions_.find(*id) : std::nullopt;
    if (!action) {
      refuse(response, p, who, {404, p.tr("There is no such action.")});
      return;
    }
    const std::string html = action_summary(p, *action) + action_next(p, who, *action);
    page(response, p, who, action_words(p, action->request), html);
  });
}

void Console::cancel_action(const httplib::Request& request, httplib::Response& response) {
  const Page p(tongue(request, response));
  const std::optional<Session> who = changing(request, response, p);
  if (!who) return;
  if (who->role != Role::kOperator) {
    refuse(response, p, who, {403, p.tr("A viewer cannot cancel an action.")});
    return;
  }
  const auto id = whole_number(query_text(request, "id"));
  // The result is ignored: false means that the action is not the one running, and the page the
  // browser is sent to shows how it stands. An id that is not a number leads to action 0, which
  // does not exist because the numbers begin at 1, and so to the 404 page.
  if (id) actions_.cancel(*id);
  response.status = 303;
  response.set_header("Location", "/action?id=" + std::to_string(id.value_or(0)));
}

void Console::route(httplib::Server& server) {
  // These go with all the responses, the static files and plain-text errors included. "no-store"
  // keeps browsers from saving pages with payroll data.
  server.set_default_headers({{"Content-Security-Policy", kSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});
  // A request for another host (a name that an attacker's page made resolve
  // to this address) is answered by nothing of the console.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // The whole header is compared, port included, with the list made by listening_on. A
        // request without a Host gives an empty text and is turned away like a wrong one.
        // Unhandled lets the routing go on; Handled ends the request here.
        const std::string host = request.get_header_value("Host");
        for (const std::string& served : hosts_) {
          if (host == served) return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 421;
        response.set_content("This console does not answer to that host name.\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  // Needs no session check of its own, as /runs sends a reader who is not signed in on to the
  // sign-in page.
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.status = 303;
    response.set_header("Location", "/runs");
  });
  server.Get("/signin", [this](const auto& q, auto& r) { sign_in_page(q, r); });
  server.Post("/signin", [this](const auto& q, auto& r) { sign_in(q, r); });
  server.Post("/signout", [this](const auto& q, auto& r) { sign_out(q, r); });
  server.Get("/runs", [this](const auto& q, auto& r) { runs_page(q, r); });
  server.Get("/run", [this](const auto& q, auto& r) { run_page(q, r); });
  server.Get("/export", [this](const auto& q, auto& r) { export_run(q, r); });
  server.Get("/loan", [this](const auto& q, auto& r) { loan_page(q, r); });
  server.Get("/schedule", [this](const auto& q, auto& r) { schedule_page(q, r); });
  server.Get("/actions", [this](const auto& q, auto& r) { actions_page(q, r); });
  server.Get("/history", [this](const auto& q, auto& r) { history_page(q, r); });
  server.Get("/confirm", [this](const auto& q, auto& r) { confirm_page(q, r); });
  server.Post("/action", [this](const auto& q, auto& r) { start_action(q, r); });
  server.Get("/action", [this](const auto& q, auto& r) { action_page(q, r); });
  server.Post("/action/cancel", [this](const auto& q, auto& r) { cancel_action(q, r); });
  server.Get("/static/console.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kConsoleCss, "text/css; charset=utf-8");
  });
  // No icon: answered with nothing rather than a page that is not found.
  server.Get("/favicon.ico",
             [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.Get("/static/console.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kConsoleJs, "text/javascript; charset=utf-8");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // httplib calls this for error statuses, those set by refuse included. A page that is already
    // written has to stay, so only an empty body is filled in.
    if (!response.body.empty()) return;
    response.set_content(response.status == 404 ? "Not found.\n" : "Refused.\n",
                         "text/plain; charset=utf-8");
  });
  server.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
        // Takes what reading does not catch and what the posting handlers throw. The reader is not
        // told the exception's text.
        response.status = 500;
        response.set_content("The console failed on this request.\n", "text/plain; charset=utf-8");
        (void)this;
      });
  server.set_logger([this](const auto& q, const auto& r) { logged(q, r); });
}

void Console::logged(const httplib::Request& request, const httplib::Response& response) {
  // The path only: a query may hold the sign-in token or a password.
  const std::lock_guard lock(log_mutex_);
  // The lock keeps the lines of requests that end at the same moment from mixing.
  log_ << request.method << ' ' << request.path << ' ' << response.status << '\n' << std::flush;
}

}  // namespace

// The order matters throughout: signals are blocked before any thread exists, the port is bound
// before the link is printed, and the host names are set before the first request is answered. It
// returns when the server has stopped and throws if the port cannot be had. The console is
// declared before the server, so it is destroyed after it and the handlers' pointer stays good.
void serve(const Options& options, const Services& services, std::ostream& out) {
  Console console(options, services, *services.log);
  // The signals that end the console wait for a thread of their own; every
  // other thread (the server's too) blocks them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  // A new thread inherits the mask of the one that makes it, so this has to come before the
  // server's threads and the waiter. The command started for an action would inherit it too, which
  // is why its child clears the mask before exec.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  httplib::Server server;
  // A few threads answer the readers, so that however many read at once
  // they never take the processors a settle of the payroll needs; the
  // others wait their turn in the queue.
  server.new_task_queue = [] { return new httplib::ThreadPool(kReaderThreads); };
  // A connection kept open holds its thread: a browser's idle ones let go
  // soon, so that one person's tabs never keep the others waiting.
  server.set_keep_alive_timeout(1);
  console.route(server);
  // Port 0 lets the system choose a free one, which is then the port in the link and in the
  // accepted host names. Both ways of binding end in -1 when they fail.
  const int port = options.port == 0
                       ? server.bind_to_any_port(options.address)
                       : (server.bind_to_port(options.address, options.port) ? options.port : -1);
  // The terminal's lines, in the command's language.
  const auto tr = [&](const char* english) { return services.terminal.words->text(english); };
  if (port < 0) {
    // The caller gets its signals back as they were before the exception leaves, since the last
    // line of the function is not reached.
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    throw std::runtime_error(
        explain::fill(tr("cannot listen on {0}"),
                      {url_host(options.address) + ":" + std::to_string(options.port)}));
  }
  // From here the real port is known, and no request is answered until listen_after_bind, so
  // hosts_ can still be filled without a lock.
  console.listening_on(port);
  const std::string link = console.with_users()
                               ? console.base() + "/signin"
                               : console.base() + "/signin?token=" + console.token().text();
  // Flushed because the next calls block for as long as the console runs, and the link would
  // otherwise sit in a buffer.
  out << explain::fill(tr("Sign in at {0}"), {link}) << '\n' << std::flush;
  // The server stops only once it listens: a signal that came before would
  // find nothing to stop, and the console would go on. So the waiter asks it
  // to stop until it has.
  std::atomic<bool> listened = false;
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&ending, &signal);
    while (!listened) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Blocks here until the waiter, woken by a signal, stops the server, or until listening ends by
  // itself.
  server.listen_after_bind();
  listened = true;
  server.stop();
  // If listening ended by itself, the waiter is still in sigwait and the join would never return;
  // this signal wakes it, and its loop ends at once because listened is already true. If it had
  // been woken before, the signal stays blocked in that thread and does nothing.
  pthread_kill(waiter.native_handle(), SIGHUP);
  waiter.join();
  // When the function returns, destroying the console interrupts an action still running and waits
  // for its command to end, so leaving can take as long as the command needs to stop.
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace duvak::web
