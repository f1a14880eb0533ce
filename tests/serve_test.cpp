// The web console as an attacker and as its users reach it over HTTP: the
// built command serving a payroll file on a free port of the loopback
// address, and requests sent to it as a browser or a hostile page would send
// them. Every refusal is checked to change nothing of the database.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

constexpr const char* kHostile = "<script>alert(1)</script>";
// A whole yescrypt hash (of "pw"), for users whose password no test types.
const std::string kWholeHash =
    "$y$j9T$vZDlD4nayK2GFndyR6AGS.upFq3po0OA4rQaypT5GS/$5eO.mlXkYmHkK0XV.iWsAseX/f5bhSo0N2SZ6G.5bGA";

// `duvak serve` running in a process of its own until the object goes; its
// first line says where to sign in.
class Served {
 public:
  explicit Served(std::vector<std::string> args) {
    args.insert(args.begin(), {DUVAK_BINARY, "serve"});
    args.emplace_back("--port");
    args.emplace_back("0");
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(out[0]);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    line_ = read_line();
    std::smatch found;
    static const std::regex kLink(R"re(^Sign in at http://127\.0\.0\.1:(\d+)(/signin.*)$)re");
    if (!std::regex_match(line_, found, kLink)) return;
    port_ = std::stoi(found[1]);
    link_ = found[2];
  }
  ~Served() {
    if (pid_ > 0) end_or_kill(SIGTERM);
    if (out_ >= 0) close(out_);
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  const std::string& line() const { return line_; }
  int port() const { return port_; }
  // The path and query of the sign-in link.
  const std::string& link() const { return link_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return pid_; }

  // Ends the console as Ctrl-C would; its exit code.
  int stop() { return end_or_kill(SIGINT); }
  // Sends `signal`; the console's exit code once it has ended, or -1 when
  // it has not within half a minute (then it is killed).
  int end_or_kill(int signal) {
    kill(pid_, signal);
    int status = 0;
    for (int waited = 0; waited < 3000; ++waited) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10'000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

 private:
  std::string read_line() {
    std::string line;
    char c = 0;
    while (true) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 20000) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string line_, link_;
  int port_ = 0;
};

// A browser of one person: its cookies, sent back to the console.
class Browser {
 public:
  explicit Browser(const Served& served) : served_(served), client_("127.0.0.1", served.port()) {}

  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    add_cookies(headers);
    httplib::Result result = client_.Get(path.c_str(), headers);
    keep_cookies(result);
    return result;
  }
  httplib::Result post(const std::string& path, const httplib::Params& form,
                       httplib::Headers headers = {}) {
    add_cookies(headers);
    httplib::Result result = client_.Post(path.c_str(), headers, form);
    keep_cookies(result);
    return result;
  }
  // The form token of a signed-in page.
  std::string form_token() {
    const httplib::Result page = get("/runs");
    std::smatch found;
    static const std::regex kToken(R"re(name="form_token" value="([0-9a-f]+)")re");
    if (!page || !std::regex_search(page->body, found, kToken)) return "";
    return found[1];
  }
  std::map<std::string, std::string> cookies;

 private:
  void add_cookies(httplib::Headers& headers) const {
    std::string line;
    for (const auto& [name, value] : cookies)
      line.append(line.empty() ? "" : "; ").append(name).append("=").append(value);
    if (!line.empty()) headers.emplace("Cookie", line);
  }
  void keep_cookies(const httplib::Result& result) {
    if (!result) return;
    for (std::size_t i = 0; i < result->get_header_value_count("Set-Cookie"); ++i) {
      const std::string line = result->get_header_value("Set-Cookie", i);
      const std::string pair = line.substr(0, line.find(';'));
      const std::size_t equals = pair.find('=');
      const std::string value = pair.substr(equals + 1);
      if (value.empty()) {
        cookies.erase(pair.substr(0, equals));
      } else {
        cookies[pair.substr(0, equals)] = value;
      }
    }
  }
  const Served& served_;
  httplib::Client client_;
};

// The processes that `pid` started and that still run.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child = 0; list >> child;) children.push_back(child);
  }
  return children;
}

// The action's page once it ended (or after about a minute, still running).
std::string ended_action(Browser& browser, const std::string& location) {
  std::string page;
  for (int i = 0; i < 1200; ++i) {
    page = browser.get(location)->body;
    if (!contains(page, " data-running")) return page;
    usleep(50 * 1000);
  }
  return page;
}

// What the command said in the action's page, its lines unescaped.
std::string said(const std::string& page) {
  const std::size_t start = page.find("<pre class=\"said\">");
  if (start == std::string::npos) return "";
  const std::size_t from = start + std::string("<pre class=\"said\">").size();
  std::string text = page.substr(from, page.find("</pre>", from) - from);
  for (const auto& [escape, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(escape); at != std::string::npos;
         at = text.find(escape, at + plain.size())) {
      text.replace(at, escape.size(), plain);
    }
  }
  return text;
}

// A users file beside the test's database, removed with the test.
struct UsersFile {
  explicit UsersFile(std::string name) : path(std::move(name)) {}
  ~UsersFile() { std::remove(path.c_str()); }
  UsersFile(const UsersFile&) = delete;
  UsersFile& operator=(const UsersFile&) = delete;
  std::string path;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
    ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  }

  // Asks for an action as the form of the console sends it; the answer.
  static httplib::Result act(Browser& browser, const std::string& kind, const std::string& field,
                             const std::string& value) {
    return browser.post("/action",
                        {{"form_token", browser.form_token()}, {"kind", kind}, {field, value}});
  }
  // The action's page once it ended.
  static std::string acted(Browser& browser, const std::string& kind, const std::string& field,
                           const std::string& value) {
    const httplib::Result started = act(browser, kind, field, value);
    if (!started || started->status != 303) return "not started";
    return ended_action(browser, started->get_header_value("Location"));
  }

  // Signs the browser in with the console's link.
  static void sign_in(Browser& browser, const Served& served) {
    const httplib::Result signed_in = browser.get(served.link());
    ASSERT_TRUE(signed_in);
    ASSERT_EQ(signed_in->status, 303);
    ASSERT_TRUE(browser.cookies.count("duvak_session"));
  }

  PayrollFile db{false};
};

TEST_F(ServeTest, NobodyReadsWithoutTheLinkAndTheLinkServesOnce) {
  Served served({db.path()});
  ASSERT_NE(served.port(), 0) << served.line();
  EXPECT_TRUE(std::regex_match(served.link(), std::regex("/signin\\?token=[0-9a-f]{64}")));
  const std::string before = db.dump();

  Browser stranger(served);
  for (const std::string path : {"/runs", "/run?id=1", "/export?run=1&format=csv", "/"}) {
    SCOPED_TRACE(path);
    const httplib::Result page = stranger.get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 303);
    EXPECT_EQ(page->get_header_value("Location"), path == "/" ? "/runs" : "/signin");
    EXPECT_EQ(page->body.find("1001"), std::string::npos);
  }
  // A guessed token, a token one character short, and no token at all.
  const std::string token = served.link().substr(served.link().find('=') + 1);
  for (const std::string& guess :
       std::vector<std::string>{std::string(64, '0'), token.substr(0, 63), "", token + "0"}) {
    const httplib::Result refused = stranger.get("/signin?token=" + guess);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << guess;
    EXPECT_TRUE(stranger.cookies.empty());
  }
  // A session cookie that the console never gave.
  stranger.cookies["duvak_session"] = std::string(64, 'a');
  EXPECT_EQ(stranger.get("/runs")->status, 303);
  stranger.cookies.clear();

  Browser clerk(served);
  const httplib::Result signed_in = clerk.get(served.link());
  ASSERT_EQ(signed_in->status, 303);
  const std::string cookie = signed_in->get_header_value("Set-Cookie");
  EXPECT_TRUE(contains(cookie, "; HttpOnly")) << cookie;
  EXPECT_TRUE(contains(cookie, "; SameSite=Strict")) << cookie;
  EXPECT_EQ(clerk.get("/runs")->status, 200);
  // The link is spent: the same token signs nobody else in.
  Browser second(served);
  EXPECT_EQ(second.get(served.link())->status, 403);
  EXPECT_EQ(second.get("/runs")->status, 303);
  EXPECT_EQ(db.dump(), before);
  EXPECT_EQ(served.stop(), 0);
}

// A signal that comes as soon as the console has said where to sign in,
// before its server may have begun to listen, ends it all the same. On one
// processor shared with this test the console is mostly still on its way to
// listening when the signal comes.
TEST_F(ServeTest, ASignalRightAfterTheSignInLineEndsTheConsole) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::to_string(signal) + " round " + std::to_string(round));
      Served served({db.path()});
      ASSERT_NE(served.port(), 0) << served.line();
      ASSERT_EQ(served.end_or_kill(signal), 0) << "the console went on after the signal";
    }
  }
  sched_setaffinity(0, sizeof all, &all);
}

TEST_F(ServeTest, EveryAnswerForbidsInlineScriptFramesAndCaching) {
  Served served({db.path()});
  Browser clerk(served);
  sign_in(clerk, served);
  for (const std::string path : {"/runs", "/run?id=1", "/signin", "/static/console.css", "/nope"}) {
    SCOPED_TRACE(path);
    const httplib::Result page = clerk.get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  }
  const std::string runs = clerk.get("/runs")->body;
  EXPECT_EQ(runs.find("<script>"), std::string::npos);
  EXPECT_TRUE(contains(runs, "<script src=\"/static/console.js\" defer></script>"));
}

TEST_F(ServeTest, AnotherHostNameIsAnsweredByNothingOfTheConsole) {
  // A page of another site whose name was made to resolve to this machine
  // (DNS rebinding) sends its own name as the Host.
  Served served({db.path()});
  const std::string port = std::to_string(served.port());
  const std::vector<std::string> hosts{"evil.example:" + port,
                                       "evil.example",
                                       "127.0.0.1",
                                       "127.0.0.1:1" + port,
                                       "localhost.evil.example:" + port,
                                       ""};
  for (const std::string& host : hosts) {
    Browser fresh(served);
    const httplib::Result refused = fresh.get(served.link(), {{"Host", host}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 421) << host;
    EXPECT_TRUE(fresh.cookies.empty());
  }
  // The link still signs in: the refused requests never reached it.
  Browser clerk(served);
  sign_in(clerk, served);
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    const httplib::Result page = clerk.get("/runs", {{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 421);
    EXPECT_EQ(page->body, "This console does not answer to that host name.\n");
  }
  for (const std::string& host :
       std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port}) {
    EXPECT_EQ(clerk.get("/runs", {{"Host", host}})->status, 200) << host;
  }
}

TEST_F(ServeTest, EachHostNameIsOneValueAndTheDatabaseAfterItIsTheDatabase) {
  Served served({"--host-name", "pay.example", "--host-name", "proxy.example", db.path()});
  ASSERT_GT(served.port(), 0) << served.line();
  const std::string port = std::to_string(served.port());
  Browser clerk(served);
  sign_in(clerk, served);
  for (const std::string& host :
       std::vector<std::string>{"pay.example", "proxy.example:" + port, "127.0.0.1:" + port}) {
    EXPECT_EQ(clerk.get("/runs", {{"Host", host}})->status, 200) << host;
  }
  EXPECT_EQ(clerk.get("/runs", {{"Host", db.path()}})->status, 421);
}

TEST_F(ServeTest, AChangeWithoutTheSessionsFormTokenIsRefusedAndChangesNothing) {
  Served served({db.path()});
  Browser clerk(served);
  sign_in(clerk, served);
  const std::string token = clerk.form_token();
  ASSERT_EQ(token.size(), 64u);
  const std::string before = db.dump();
  // A form posted by another site carries no token, or one of its own.
  for (const httplib::Params& form : {httplib::Params{}, httplib::Params{{"form_token", ""}},
                                      httplib::Params{{"form_token", std::string(64, '0')}},
                                      httplib::Params{{"form_token", token.substr(1)}}}) {
    const httplib::Result refused = clerk.post("/signout", form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(contains(refused->body,
                         "This form is not one the console gave this session; "
                         "nothing was changed."));
    EXPECT_EQ(clerk.get("/runs")->status, 200) << "still signed in";
  }
  // Without a session, the same form is refused before anything.
  Browser stranger(served);
  EXPECT_EQ(stranger.post("/signout", {{"form_token", token}})->status, 403);
  EXPECT_EQ(clerk.get("/runs")->status, 200);
  EXPECT_EQ(db.dump(), before);

  const httplib::Result out = clerk.post("/signout", {{"form_token", token}});
  EXPECT_EQ(out->status, 303);
  EXPECT_EQ(clerk.get("/runs")->status, 303);
}

TEST_F(ServeTest, APathOutsideTheSiteIsNotFound) {
  Served served({db.path()});
  Browser clerk(served);
  sign_in(clerk, served);
  for (const std::string& path : std::vector<std::string>{
           "/../../../../etc/passwd", "/static/../../../../etc/passwd",
           "/static/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/static/..%2f..%2f..%2fetc%2fpasswd",
           "/static/console.css/../../../etc/passwd", "//etc/passwd", "/static/",
           "/" + db.path()}) {
    SCOPED_TRACE(path);
    const httplib::Result page = clerk.get(path);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->status == 404 || page->status == 400) << page->status;
    EXPECT_EQ(page->body.find("root:"), std::string::npos);
    EXPECT_EQ(page->body.find("SQLite"), std::string::npos);
  }
}

TEST_F(ServeTest, HostileValuesOfTheDatabaseShowAsText) {
  // A loan number and an employee id that would be markup if written as
  // they are, in the entries and among the skipped loans.
  const std::string attribute = "\"><img src=x onerror=alert(2)>";
  db.exec("UPDATE TAB_N SET N_PRESTAMO = '" + std::string(kHostile) + "', EMPLEADO = '" +
          attribute +
          "' WHERE Run = 1 AND N_PRESTAMO = '1001';"
          "UPDATE RUN_LOANS SET Error = 'bad <b>data</b>', N_PRESTAMO = '" +
          kHostile + "', Employee = '" + attribute +
          "' WHERE Run = 1 AND N_PRESTAMO = '1002';"
          "UPDATE RUNS SET Skipped = 1, Periodo = '" +
          kHostile + "' WHERE Id = 1;");
  Served served({db.path()});
  Browser clerk(served);
  sign_in(clerk, served);
  for (const std::string path : {"/runs", "/run?id=1"}) {
    SCOPED_TRACE(path);
    const std::string page = clerk.get(path)->body;
    EXPECT_EQ(page.find(kHostile), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_TRUE(contains(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  }
  const std::string run = clerk.get("/run?id=1")->body;
  EXPECT_TRUE(contains(run,
                       "<td><a href=\"/loan?loan=%3Cscript%3Ealert%281%29%3C%2Fscript%3E\">"
                       "&lt;script&gt;alert(1)&lt;/script&gt;</a></td><td>&quot;&gt;&lt;img "
                       "src=x onerror=alert(2)&gt;</td><td>I100</td>"));
  // The loan's own page, reached by that link, shows it as text too.
  const httplib::Result loan = clerk.get("/loan?loan=%3Cscript%3Ealert%281%29%3C%2Fscript%3E");
  EXPECT_EQ(loan->body.find(kHostile), std::string::npos);
  EXPECT_TRUE(contains(run, "<td>bad &lt;b&gt;data&lt;/b&gt;</td>"));
  // A search for the hostile text finds it, and the page's own links and
  // fields carry it escaped.
  const std::string found =
      clerk.get(std::string("/run?id=1&field=loan&q=") + "%3Cscript%3Ealert%281%29%3C%2Fscript%3E")
          ->body;
  EXPECT_EQ(found.find(kHostile), std::string::npos);
  EXPECT_TRUE(
      contains(found, "<input name=\"q\" value=\"&lt;script&gt;alert(1)&lt;/script&gt;\">"));
  EXPECT_TRUE(contains(found, "<td>I100</td><td class=\"number\">144000.00</td>"));
}

TEST_F(ServeTest, ARunsEntriesComePageByPageInTheRunsOrderAndExportAsShowPrintsThem) {
  PayrollFile big{false, "big"};
  ASSERT_EQ(duvak({"demo", big.path(), "--loans", "80"}).code, 0);
  const Ran settled = duvak({"settle", big.path(), "--period", "2024-01", "--quiet"});
  ASSERT_TRUE(settled.code == 0 || settled.code == 3) << settled.err;
  Served served({big.path()});
  Browser clerk(served);
  sign_in(clerk, served);

  // Every entry once, in the order of TAB_N, over the pages the next links give.
  static const std::regex kRow(
      R"re(<tr><td><a href="/loan\?loan=[^"]*">([^<]*)</a></td><td>([^<]*)</td><td>([^<]*)</td><td class="number">[^<]*</td></tr>)re");
  static const std::regex kNext(R"re(<a rel="next" href="([^"]+)">)re");
  std::vector<std::string> shown;
  std::string path = "/run?id=1";
  int pages = 0;
  while (!path.empty()) {
    ++pages;
    const std::string page = clerk.get(std::regex_replace(path, std::regex("&amp;"), "&"))->body;
    std::size_t rows = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kRow);
         it != std::sregex_iterator(); ++it, ++rows) {
      shown.push_back((*it)[1].str() + " " + (*it)[3].str());
    }
    std::smatch next;
    path = std::regex_search(page, next, kNext) ? next[1].str() : "";
    if (!path.empty()) {
      EXPECT_EQ(rows, 100u);
    }
  }
  std::vector<std::string> stored;
  for (const auto& row :
       big.rows("SELECT N_PRESTAMO, Concepto FROM TAB_N WHERE Run = 1 ORDER BY Seq")) {
    stored.push_back(row[0] + " " + row[1]);
  }
  EXPECT_EQ(shown, stored);
  EXPECT_GT(pages, 1);

  // A search by loan gives that loan's entries alone.
  const std::string loan = big.value("SELECT MAX(N_PRESTAMO) FROM TAB_N WHERE Run = 1");
  const std::string one = clerk.get("/run?id=1&field=loan&q=" + loan)->body;
  std::size_t rows = 0;
  for (auto it = std::sregex_iterator(one.begin(), one.end(), kRow); it != std::sregex_iterator();
       ++it, ++rows) {
    EXPECT_EQ((*it)[1].str(), loan);
  }
  EXPECT_EQ(std::to_string(rows),
            big.value("SELECT COUNT(*) FROM TAB_N WHERE Run = 1 AND N_PRESTAMO = '" + loan + "'"));

  for (const std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    const httplib::Result exported = clerk.get("/export?run=1&format=" + format);
    ASSERT_EQ(exported->status, 200);
    EXPECT_EQ(exported->get_header_value("Content-Disposition"),
              "attachment; filename=\"run-1." + format + "\"");
    EXPECT_EQ(exported->body, duvak({"show", big.path(), "--run", "1", "--format", format}).out);
  }
  EXPECT_EQ(clerk.get("/export?run=1&format=sh")->status, 400);
  EXPECT_EQ(clerk.get("/run?id=99")->status, 404);
  EXPECT_EQ(clerk.get("/run?id=1%27%20OR%20%271%27%3D%271")->status, 404);
  EXPECT_EQ(clerk.get("/runs?state=gone")->status, 400);
}

TEST_F(ServeTest, ARunsEntriesSortByAColumnEitherWayAndKeepTheSortWhilePagingAndSearching) {
  PayrollFile big{false, "sorted"};
  ASSERT_EQ(duvak({"demo", big.path(), "--loans", "80"}).code, 0);
  const Ran settled = duvak({"settle", big.path(), "--period", "2024-01", "--quiet"});
  ASSERT_TRUE(settled.code == 0 || settled.code == 3) << settled.err;
  Served served({big.path()});
  Browser clerk(served);
  sign_in(clerk, served);

  static const std::regex kRow(
      R"re(<tr><td><a href="/loan\?loan=[^"]*">([^<]*)</a></td><td>([^<]*)</td><td>([^<]*)</td><td class="number">[^<]*</td></tr>)re");
  static const std::regex kNext(R"re(<a rel="next" href="([^"]+)">)re");
  // Every row of the pages the next links give from `path`, and how many pages.
  const auto walk = [&](std::string path, int& pages) {
    std::vector<std::string> shown;
    pages = 0;
    while (!path.empty()) {
      ++pages;
      const httplib::Result page = clerk.get(std::regex_replace(path, std::regex("&amp;"), "&"));
      EXPECT_EQ(page->status, 200) << path;
      for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), kRow);
           it != std::sregex_iterator(); ++it) {
        shown.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
      }
      std::smatch next;
      path = std::regex_search(page->body, next, kNext) ? next[1].str() : "";
    }
    return shown;
  };
  const auto stored = [&](const std::string& where, const std::string& order) {
    std::string query = "SELECT N_PRESTAMO, EMPLEADO, Concepto FROM TAB_N WHERE Run = 1";
    query += where;
    query += " ORDER BY ";
    query += order;
    std::vector<std::string> rows;
    for (const auto& row : big.rows(query)) {
      rows.push_back(row[0] + " " + row[1] + " " + row[2]);
    }
    return rows;
  };

  struct Case {
    std::string query, order;
  };
  for (const Case& c : std::vector<Case>{{"&sort=amount&dir=desc", "Valor DESC, Seq DESC"},
                                         {"&sort=amount&dir=asc", "Valor, Seq"},
                                         {"&sort=employee", "EMPLEADO, Seq"},
                                         {"&sort=concept&dir=desc", "Concepto DESC, Seq DESC"},
                                         {"&sort=loan&dir=desc", "N_PRESTAMO DESC, Seq DESC"},
                                         {"&dir=desc", "Seq DESC"}}) {
    SCOPED_TRACE(c.query);
    int pages = 0;
    EXPECT_EQ(walk("/run?id=1" + c.query, pages), stored("", c.order));
    EXPECT_GT(pages, 1);
  }

  // The headings sort by their column, the one sorted by the other way round.
  const std::string page = clerk.get("/run?id=1&sort=amount&dir=asc")->body;
  EXPECT_TRUE(contains(page,
                       "<thead><tr><th><a href=\"/run?id=1&amp;sort=loan&amp;dir=asc\">Loan</a>"
                       "</th><th><a href=\"/run?id=1&amp;sort=employee&amp;dir=asc\">Employee</a>"
                       "</th><th><a href=\"/run?id=1&amp;sort=concept&amp;dir=asc\">Concept</a>"
                       "</th><th aria-sort=\"ascending\"><a href=\"/run?id=1&amp;sort=amount&amp;"
                       "dir=desc\">Value</a></th></tr></thead>"));
  // The search keeps the sort, and the sorted search pages through it.
  EXPECT_TRUE(contains(page,
                       "<input type=\"hidden\" name=\"sort\" value=\"amount\">\n"
                       "<input type=\"hidden\" name=\"dir\" value=\"asc\">"));
  const std::string first_concept = big.value("SELECT MIN(Concepto) FROM TAB_N WHERE Run = 1");
  int pages = 0;
  EXPECT_EQ(walk("/run?id=1&field=concept&q=" + first_concept + "&sort=loan&dir=desc", pages),
            stored(" AND Concepto = '" + first_concept + "'", "N_PRESTAMO DESC, Seq DESC"));

  // A sort or a page that is not one of the console's is refused, and no
  // text of it reaches the database's SQL.
  const std::string entries = big.value("SELECT COUNT(*) FROM TAB_N");
  for (const std::string query :
       {"&sort=N_PRESTAMO", "&sort=Valor%3B%20DROP%20TABLE%20TAB_N", "&sort=amount&dir=up",
        "&sort=amount&dir=desc%3B%20DELETE%20FROM%20TAB_N%3B--", "&after=1%20OR%201%3D1",
        "&sort=loan&after=x"}) {
    SCOPED_TRACE(query);
    const httplib::Result refused = clerk.get("/run?id=1" + std::string(query));
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(contains(refused->body, "The entries sort by loan, employee, concept or amount"));
  }
  EXPECT_EQ(big.value("SELECT COUNT(*) FROM TAB_N"), entries);
}

TEST_F(ServeTest, TheUsersOfAFileSignInWithTheirPasswords) {
  const Ran hashed = duvak({"serve", "--hash-password"}, "s3cret words\n");
  ASSERT_EQ(hashed.code, 0) << hashed.err;
  ASSERT_EQ(hashed.out.rfind("$y$", 0), 0u) << hashed.out;
  const UsersFile users_file(db.path() + ".users");
  const std::string& users = users_file.path;
  {
    std::ofstream file(users);
    file << "# the payroll team\nana operator " << hashed.out << "\nbeto viewer " << hashed.out;
  }
  Served served({db.path(), "--users", users});
  ASSERT_NE(served.port(), 0) << served.line();
  EXPECT_EQ(served.link(), "/signin");

  Browser ana(served);
  const httplib::Result form = ana.get("/signin");
  ASSERT_EQ(form->status, 200);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(form->body, found,
                                std::regex(R"re(name="form_token" value="([0-9a-f]+)")re")));
  const std::string token = found[1];
  // A wrong password, an unknown user, and the right password sent without
  // the form's token or from another browser are refused.
  EXPECT_EQ(
      ana.post("/signin", {{"form_token", token}, {"user", "ana"}, {"password", "s3cret"}})->status,
      403);
  EXPECT_EQ(
      ana.post("/signin", {{"form_token", token}, {"user", "eva"}, {"password", "s3cret words"}})
          ->status,
      403);
  EXPECT_EQ(ana.post("/signin", {{"user", "ana"}, {"password", "s3cret words"}})->status, 403);
  Browser other(served);
  EXPECT_EQ(
      other.post("/signin", {{"form_token", token}, {"user", "ana"}, {"password", "s3cret words"}})
          ->status,
      403);
  EXPECT_FALSE(ana.cookies.count("duvak_session"));
  // The printed link's way in is closed when there are users.
  EXPECT_EQ(ana.get("/signin?token=" + std::string(64, '0'))->status, 403);

  EXPECT_EQ(
      ana.post("/signin", {{"form_token", token}, {"user", "ana"}, {"password", "s3cret words"}})
          ->status,
      303);
  const std::string page = ana.get("/runs")->body;
  EXPECT_TRUE(contains(page, "<span class=\"user\">ana (operator)</span>"));

  Browser beto(served);
  const std::string beto_form = beto.get("/signin")->body;
  ASSERT_TRUE(std::regex_search(beto_form, found,
                                std::regex(R"re(name="form_token" value="([0-9a-f]+)")re")));
  EXPECT_EQ(
      beto.post("/signin",
                {{"form_token", found[1].str()}, {"user", "beto"}, {"password", "s3cret words"}})
          ->status,
      303);
  EXPECT_TRUE(contains(beto.get("/runs")->body, "<span class=\"user\">beto (viewer)</span>"));
  // What an operator does is logged as hers.
  EXPECT_TRUE(contains(acted(ana, "settle", "period", "2024-02"), "ended (exit code 0)"));
  EXPECT_EQ(db.value("SELECT Who || ' ' || Action || ' ' || Periodo FROM RUN_ACTIONS WHERE Id = "
                     "(SELECT MAX(Id) FROM RUN_ACTIONS)"),
            "ana settle 2024-02");
}

TEST_F(ServeTest, AUsersFileItCannotTakeIsRefusedNamingTheLine) {
  const UsersFile users_file(db.path() + ".users");
  const std::string& users = users_file.path;
  struct Case {
    std::string content, error;
  };
  for (const Case& c : std::vector<Case>{
           {"ana operator\n", users + ", line 1: a line is NAME ROLE HASH"},
           {"\nana admin $y$j9T$x$y\n",
            users + ", line 2: the role is viewer or operator, not admin"},
           {"ana viewer $1$abc$def\n",
            users + ", line 1: the password's hash is yescrypt's ($y$...)"},
           {"a<b viewer $y$j9T$x$y\n",
            users + ", line 1: a name holds letters, digits, '.', '_' and '-' only"},
           {"ana viewer $y$j9T$abc\n",
            users + ", line 1: the password's hash is cut short or damaged; make it again with "
                    "--hash-password"},
           {"ana viewer $y$j9T$abc$" + std::string(42, 'x') + "\n",
            users + ", line 1: the password's hash is cut short or damaged; make it again with "
                    "--hash-password"},
           {std::string("ana viewer ")
                .append(kWholeHash)
                .append("\nana operator ")
                .append(kWholeHash)
                .append("\n"),
            users + ", line 2: ana again"},
       }) {
    SCOPED_TRACE(c.content);
    std::ofstream(users) << c.content;
    const Ran refused = duvak({"serve", db.path(), "--users", users, "--port", "0"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "duvak: " + c.error + "\n");
    EXPECT_EQ(refused.out, "");
  }
  // A file that is not there, with the system's reason in English too.
  const Ran missing = duvak({"serve", db.path(), "--users", users + ".gone", "--port", "0"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "duvak: " + users + ".gone: cannot be read: No such file or directory\n");
}

TEST_F(ServeTest, ItsOwnLinesOnTheTerminalSpeakTheCommandsLanguage) {
  {
    Served served({"--lang", "es", db.path()});
    static const std::regex kLink(
        R"re(^Ingrese en http://127\.0\.0\.1:\d+/signin\?token=[0-9a-f]{64}$)re");
    EXPECT_TRUE(std::regex_match(served.line(), kLink)) << served.line();
  }
  struct Case {
    std::vector<std::string> args;
    std::string input, error;
  };
  const UsersFile users_file(db.path() + ".users");
  std::ofstream(users_file.path) << "ana viewer " << kWholeHash << "\n\nana jefa " << kWholeHash
                                 << "\n";
  for (const Case& c : std::vector<Case>{
           {{"serve", "--lang", "es"}, "", "duvak: serve: falta DB\n"},
           {{"serve", "--lang", "es", "--hash-password"},
            "",
            "duvak: --hash-password lee la contraseña de la primera línea de la entrada "
            "estándar, y estaba vacía\n"},
           {{"serve", "--lang", "es", db.path(), "--users", users_file.path, "--port", "0"},
            "",
            "duvak: " + users_file.path + ", línea 3: el rol es viewer u operator, no jefa\n"}}) {
    SCOPED_TRACE(c.args.back());
    const Ran refused = duvak(c.args, c.input);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, c.error);
    EXPECT_EQ(refused.out, "");
  }
}

TEST_F(ServeTest, TheBrowsersLanguageAndTheSwitchChooseThePagesLanguage) {
  Served served({db.path()});
  Browser clerk(served);
  sign_in(clerk, served);
  EXPECT_TRUE(contains(clerk.get("/runs")->body, "<html lang=\"en\">"));
  const std::string spanish =
      clerk.get("/runs", {{"Accept-Language", "es-CO,es;q=0.9,en;q=0.5"}})->body;
  EXPECT_TRUE(contains(spanish, "<html lang=\"es\">"));
  EXPECT_TRUE(contains(spanish, "<h1>Corridas</h1>"));
  // The switch wins over the browser's language, and is kept.
  EXPECT_TRUE(
      contains(clerk.get("/runs?lang=en", {{"Accept-Language", "es"}})->body, "<h1>Runs</h1>"));
  EXPECT_TRUE(contains(clerk.get("/runs", {{"Accept-Language", "es"}})->body, "<h1>Runs</h1>"));
  EXPECT_TRUE(contains(clerk.get("/runs?lang=es")->body, "<h1>Corridas</h1>"));
  EXPECT_TRUE(contains(clerk.get("/run?id=1")->body, "Préstamo"));
  // The chart speaks the page's language, whatever the console's own.
  const std::string chart_es = clerk.get("/schedule?loan=1001")->body;
  EXPECT_TRUE(contains(chart_es, "Descuentos por periodo"));
  EXPECT_FALSE(contains(chart_es, "Deductions per period"));
  const std::string chart_en = clerk.get("/schedule?loan=1001&lang=en")->body;
  EXPECT_TRUE(contains(chart_en, "Deductions per period"));
  EXPECT_FALSE(contains(chart_en, "Descuentos por periodo"));
}

TEST_F(ServeTest, TheMonthEndIsTheCommandsOwnFromTheDryRunToTheClose) {
  PayrollFile fresh{false, "fresh"};
  ASSERT_EQ(duvak({"demo", fresh.path()}).code, 0);
  Served served({fresh.path()});
  Browser clerk(served);
  sign_in(clerk, served);

  // A dry run stores nothing and says so; its page offers the run for real.
  const std::string dry = acted(clerk, "settle-dry", "period", "2024-01");
  EXPECT_TRUE(contains(dry, "ended (exit code 0)")) << dry;
  EXPECT_TRUE(contains(said(dry), "duvak: dry run: nothing was written\n")) << said(dry);
  EXPECT_TRUE(contains(dry, "<pre class=\"output\">Loan   Employee  Concept      Amount"));
  EXPECT_TRUE(contains(dry, "<input type=\"hidden\" name=\"kind\" value=\"settle\">"));
  EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM RUNS"), "0");

  const std::string settled = acted(clerk, "settle", "period", "2024-01");
  EXPECT_TRUE(contains(settled, "ended (exit code 0)")) << settled;
  EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM RUNS"), "1");
  // A second run of the period is the command's refusal, word for word.
  const std::string again = said(acted(clerk, "settle", "period", "2024-01"));
  const std::string once_more = fresh.dump();
  const Ran refused = duvak({"settle", fresh.path(), "--period", "2024-01"});
  EXPECT_EQ(refused.code, 11);
  EXPECT_EQ(again, refused.err);
  EXPECT_EQ(fresh.dump(), once_more);

  EXPECT_TRUE(contains(acted(clerk, "replace-dry", "period", "2024-01"), "ended (exit code 0)"));
  EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM RUNS"), "1");
  EXPECT_TRUE(contains(acted(clerk, "replace", "period", "2024-01"), "ended (exit code 0)"));
  EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM RUNS"), "2");

  // The revert's confirmation names what changes before anything does.
  const std::string confirm = clerk.get("/confirm?kind=revert&run=2")->body;
  EXPECT_TRUE(contains(confirm,
                       "Reverting run 2 makes its results of period 2024-01 no longer "
                       "current and puts back the loan records it rewrote."));
  EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM RUN_CHANGES"), "0");
  const std::string reverted = acted(clerk, "revert", "run", "2");
  EXPECT_TRUE(contains(reverted, "<pre class=\"output\">run 2 reverted: 7 loans no longer current"))
      << reverted;
  EXPECT_EQ(fresh.value("SELECT State FROM RUN_CHANGES WHERE Run = 2"), "reverted");
  EXPECT_TRUE(contains(acted(clerk, "settle", "period", "2024-01"), "ended (exit code 0)"));

  const std::string closing = clerk.get("/confirm?kind=close&period=2024-01")->body;
  EXPECT_TRUE(contains(closing, "Closing period 2024-01 makes these runs final"));
  const std::string closed = acted(clerk, "close", "period", "2024-01");
  EXPECT_TRUE(contains(closed, "<pre class=\"output\">period 2024-01 closed (run 3)")) << closed;
  EXPECT_EQ(fresh.value("SELECT State FROM RUN_CHANGES WHERE Run = 3"), "closed");
  EXPECT_TRUE(contains(clerk.get("/runs?state=closed")->body, "<a href=\"/run?id=3\">3</a>"));
  // Who did what: the person signed in, each change once, none of the dry
  // runs or refusals.
  EXPECT_EQ(fresh.rows("SELECT Action, Run, Who = Os_User FROM RUN_ACTIONS ORDER BY Id"),
            (std::vector<std::vector<std::string>>{{"settle", "1", "1"},
                                                   {"replace", "2", "1"},
                                                   {"revert", "2", "1"},
                                                   {"settle", "3", "1"},
                                                   {"close", "3", "1"}}));
  const std::string history = clerk.get("/history?period=2024-01")->body;
  EXPECT_TRUE(contains(history, "</td><td>close</td><td>2024-01</td>")) << history;
  EXPECT_TRUE(contains(clerk.get("/run?id=2")->body, "</td><td>revert</td><td>2024-01</td>"));

  // In Spanish, the command speaks Spanish.
  const std::string spanish = said(
      ended_action(clerk, act(clerk, "close", "period", "2024-01")->get_header_value("Location")));
  const Ran told = duvak({"close", fresh.path(), "--period", "2024-01"}, "",
                         {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=en", "LANG=C.UTF-8"});
  EXPECT_EQ(spanish, told.err);
  clerk.get("/runs?lang=es");
  const std::string en_espanol = said(
      ended_action(clerk, act(clerk, "close", "period", "2024-01")->get_header_value("Location")));
  EXPECT_EQ(en_espanol, duvak({"close", fresh.path(), "--period", "2024-01"}, "",
                              {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=es", "LANG=es_CO.UTF-8"})
                            .err);
  EXPECT_NE(en_espanol, told.err);
}

TEST_F(ServeTest, AViewerAndAFormWithoutItsTokenStartNoAction) {
  const Ran hashed = duvak({"serve", "--hash-password"}, "pw\n");
  const UsersFile users_file(db.path() + ".users");
  const std::string& users = users_file.path;
  std::ofstream(users) << "ana operator " << hashed.out << "beto viewer " << hashed.out;
  Served served({db.path(), "--users", users});
  const auto signed_in = [&](Browser& browser, const std::string& name) {
    std::smatch found;
    const std::string form = browser.get("/signin")->body;
    std::regex_search(form, found, std::regex(R"re(name="form_token" value="([0-9a-f]+)")re"));
    return browser
               .post("/signin",
                     {{"form_token", found[1].str()}, {"user", name}, {"password", "pw"}})
               ->status == 303;
  };
  Browser beto(served), ana(served);
  ASSERT_TRUE(signed_in(beto, "beto"));
  ASSERT_TRUE(signed_in(ana, "ana"));
  const std::string before = db.dump();
  for (const auto& [kind, field, value] :
       std::vector<std::array<std::string, 3>>{{"settle-dry", "period", "2024-02"},
                                               {"settle", "period", "2024-02"},
                                               {"replace", "period", "2024-01"},
                                               {"revert", "run", "1"},
                                               {"close", "period", "2024-01"}}) {
    SCOPED_TRACE(kind);
    const httplib::Result viewer = act(beto, kind, field, value);
    EXPECT_EQ(viewer->status, 403);
    EXPECT_TRUE(contains(viewer->body,
                         "A viewer cannot settle, replace, revert or close; nothing "
                         "was changed."));
    // The operator's session, with no form token or another session's.
    for (const std::string& token : {std::string(), beto.form_token()}) {
      const httplib::Result forged =
          ana.post("/action", {{"form_token", token}, {"kind", kind}, {field, value}});
      EXPECT_EQ(forged->status, 403);
    }
    Browser stranger(served);
    EXPECT_EQ(stranger.post("/action", {{"kind", kind}, {field, value}})->status, 403);
  }
  // A kind of its own, and a run that is no number, are no action.
  EXPECT_EQ(act(ana, "rm", "period", "2024-01")->status, 400);
  EXPECT_EQ(act(ana, "revert", "run", "1; rm -rf /")->status, 400);
  EXPECT_EQ(ana.get("/action?id=1")->status, 404);  // none was started
  EXPECT_EQ(db.dump(), before);
  // The viewer's pages offer no action.
  EXPECT_FALSE(contains(beto.get("/actions")->body, "method=\"post\" action=\"/action\""));
}

TEST_F(ServeTest, ASecondActionWhileOneRunsIsRefusedAndACancelStoresNothing) {
  PayrollFile big{false, "big"};
  ASSERT_EQ(duvak({"demo", big.path(), "--loans", "30000"}).code, 0);
  Served served({big.path()});
  Browser ana(served), eva(served);
  sign_in(ana, served);
  // A second person is an operator of the same console by a session of
  // its own: the cookie of the first, as a second browser of the team.
  eva.cookies = ana.cookies;

  const httplib::Result started = act(ana, "settle", "period", "2024-01");
  ASSERT_EQ(started->status, 303);
  const std::string location = started->get_header_value("Location");
  // The settle is held where it stands once it said its first progress, so
  // that the second action surely meets it running.
  std::vector<pid_t> settling;
  for (int i = 0; i < 2000 && settling.empty(); ++i) {
    if (contains(ana.get(location)->body, " loans\n")) settling = children_of(served.pid());
    if (settling.empty()) usleep(5 * 1000);
  }
  ASSERT_EQ(settling.size(), 1u);
  kill(settling.front(), SIGSTOP);
  const httplib::Result second = act(eva, "close", "period", "2024-01");
  EXPECT_EQ(second->status, 409);
  EXPECT_TRUE(
      contains(second->body, "Another action is running (settle period 2024-01, asked for by"))
      << second->body;
  // Reading goes on while it runs.
  EXPECT_EQ(eva.get("/runs")->status, 200);
  // Cancelled, it ends as Ctrl-C ends the command: nothing stored.
  EXPECT_EQ(ana.post("/action/cancel", {{"form_token", ana.form_token()},
                                        {"id", location.substr(location.find('=') + 1)}})
                ->status,
            303);
  kill(settling.front(), SIGCONT);
  const std::string ended = ended_action(ana, location);
  EXPECT_TRUE(contains(ended, "ended (exit code 130)")) << ended;
  EXPECT_TRUE(contains(said(ended), "duvak: the run was interrupted")) << said(ended);
  EXPECT_EQ(big.value("SELECT COUNT(*) FROM RUNS"), "0");
  EXPECT_EQ(big.value("SELECT COUNT(*) FROM RUN_CHANGES"), "0");
  // Then the next action runs.
  EXPECT_TRUE(contains(acted(eva, "settle-dry", "period", "2024-01"), "ended (exit code 0)"));
}
}  // namespace
}  // namespace duvak::testing
