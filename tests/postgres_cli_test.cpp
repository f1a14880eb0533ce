// The duvak command on PostgreSQL: the same output as on a SQLite file,
// several processes settling one period in shards, a run whose loans another
// run holds, and a password that never shows.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settle/settle.hpp"
#include "tests/explained_periods.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

struct Ran {  // what a run of the command gave
  int code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command started in a process of its own, standard input empty.
class Command {
 public:
  explicit Command(const std::vector<std::string>& args) {
    static int started = 0;
    base_ = ::testing::TempDir() + "duvak-pgcli-" + std::to_string(getpid()) + "-" +
            std::to_string(++started);
    std::vector<std::string> argv_text = {DUVAK_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open((base_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((base_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  Ran wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    Ran ran;
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = slurp(base_ + ".out");
    ran.err = slurp(base_ + ".err");
    std::remove((base_ + ".out").c_str());
    std::remove((base_ + ".err").c_str());
    return ran;
  }

 private:
  std::string base_;
  pid_t pid_ = -1;
};

Ran duvak(const std::vector<std::string>& args) { return Command(args).wait(); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of a keyword of the test server's connection.
std::string server_keyword(const std::string& keyword) {
  std::istringstream words(test_server());
  std::string word;
  while (words >> word) {
    if (word.rfind(keyword + "=", 0) == 0) return word.substr(keyword.size() + 1);
  }
  return "";
}

// Every loan of the demo payroll copied 15 times, with its ledger and
// balances, for 112 loans.
void multiply_demo_loans(PgSchema& schema) {
  schema.exec(R"sql(
INSERT INTO MSP SELECT N_PRESTAMO || '-' || g, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int,
  Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes
  FROM MSP, generate_series(1, 15) AS g;
INSERT INTO LIB SELECT EMPLEADO, N_PRESTAMO || '-' || g, FECHA, Valor, Excluido, Marca
  FROM LIB, generate_series(1, 15) AS g;
INSERT INTO SALDOS SELECT N_PRESTAMO || '-' || g, Concepto, Opc1, Opc2, Opc3, Saldo
  FROM SALDOS, generate_series(1, 15) AS g;
)sql");
}

class PostgresCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DUVAK_NEED_POSTGRES();
    schema_ = std::make_unique<PgSchema>(false);
  }
  std::string target() const { return schema_->connection(); }
  std::unique_ptr<PgSchema> schema_;
};

// Month after month settled and closed on PostgreSQL, every closed month
// explains as its run stored it, loan by loan.
TEST_F(PostgresCliTest, EveryClosedMonthAsItsRunStoredIt) {
  ASSERT_EQ(duvak({"init", target()}).code, 0);
  const Ran demo = duvak({"demo", target()});
  ASSERT_EQ(demo.code, 0) << demo.err;
  schema_->exec(kThreeMoreMonths);
  expect_closed_periods_explained_as_stored(
      [](const std::vector<std::string>& args) { return duvak(args); }, target(),
      {"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"});
}

// The ledger rows of a closed period as its close found them, however they
// changed since, on PostgreSQL.
TEST_F(PostgresCliTest, AClosedPeriodAsItsLedgerWas) {
  ASSERT_EQ(duvak({"init", target()}).code, 0);
  ASSERT_EQ(duvak({"demo", target()}).code, 0);
  expect_closed_ledger_explained_as_stored(
      [](const std::vector<std::string>& args) { return duvak(args); },
      [this](const std::string& sql) { schema_->exec(sql); }, target());
}

// init, demo, settle in every format and trace print on PostgreSQL what
// they print on a SQLite file, byte for byte.
TEST_F(PostgresCliTest, PrintsWhatItPrintsOnSqlite) {
  PayrollFile file(false);
  for (const std::string& db : {file.path(), target()}) {
    SCOPED_TRACE(db);
    ASSERT_EQ(duvak({"init", db}).code, 0);
    const Ran demo = duvak({"demo", db});
    ASSERT_EQ(demo.code, 0) << demo.err;
  }
  const std::vector<std::vector<std::string>> commands = {
      {"settle", "--period", "2024-01", "--format", "json"},
      {"settle", "--period", "2024-02", "--format", "csv"},
      {"settle", "--period", "2024-03", "--format", "table", "--loan", "2002", "--loan", "1001"},
      {"settle", "--period", "2024-03-Q1", "--format", "json", "--dry-run"},
      {"settle", "--period", "2024-03", "--format", "json", "--mode", "P", "--numero", "6",
       "--valores", "50000"},
      {"settle", "--period", "2099-01"},
      {"settle", "--period", "2024-01", "--loan", "no-such-loan"},
      {"trace"},
      {"trace", "--last"},
      // The life of the runs: refused, closed, shown, reverted, listed.
      {"settle", "--period", "2024-01", "--format", "csv"},
      {"close", "--period", "2024-02"},
      {"close", "--period", "2024-03"},
      {"show", "--run", "1", "--format", "json"},
      {"show", "--run", "3", "--format", "table"},
      {"trace", "--run", "1", "--loan", "3002"},
      {"revert", "--run", "3"},
      {"revert", "--run", "2"},
      {"runs", "--format", "csv"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::string text;
    for (const std::string& word : command) text += word + " ";
    SCOPED_TRACE(text);
    std::vector<std::string> on_file = command, on_server = command;
    on_file.insert(on_file.begin() + 1, file.path());
    on_server.insert(on_server.begin() + 1, target());
    const Ran a = duvak(on_file);
    const Ran b = duvak(on_server);
    EXPECT_EQ(a.code, b.code) << b.err;
    // When runs started and changed is not shared by the two engines.
    auto dateless = [](const std::string& out) {
      return std::regex_replace(out, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"), "T");
    };
    EXPECT_EQ(dateless(a.out), dateless(b.out));
    // The run's summary ends with its time, which the two engines do not share.
    auto timeless = [&](const std::string& err) {
      return dateless(std::regex_replace(err, std::regex(" in [0-9.]+ s\n"), " in … s\n"));
    };
    EXPECT_EQ(timeless(a.err), timeless(b.err));
  }
}

// The schedule projects on a scratch copy, which the server's engine cannot
// make: it says so, and the payroll is not changed.
TEST_F(PostgresCliTest, TheScheduleSaysThePayrollCannotBeCopied) {
  ASSERT_EQ(duvak({"demo", target()}).code, 0);
  const Ran ran = duvak({"schedule", target(), "--loan", "1003"});
  EXPECT_EQ(ran.code, 2) << ran.err;
  EXPECT_TRUE(
      ran.err.starts_with("duvak: schedule projects on a scratch copy of the payroll, and "))
      << ran.err;
  EXPECT_TRUE(ran.err.ends_with(" cannot be copied (this engine cannot copy its database)\n"))
      << ran.err;
  EXPECT_EQ(ran.out, "");
  const auto db = schema_->open();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// A ledger statement that fails on the server is that loan's warning only:
// the run's transaction goes on, and every loan is settled as on a SQLite
// file whose ledger is gone the same way.
TEST_F(PostgresCliTest, AFailedLedgerStatementLeavesTheRunGoing) {
  PayrollFile file(false);
  ASSERT_EQ(duvak({"demo", file.path()}).code, 0);
  ASSERT_EQ(duvak({"demo", target()}).code, 0);
  file.exec("ALTER TABLE LIB RENAME TO LIB_GONE");
  schema_->exec("ALTER TABLE LIB RENAME TO LIB_GONE");
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    const std::vector<std::string> args = {"--period",  "2024-01", "--format", "csv",
                                           "--dry-run", "--jobs",  jobs};
    std::vector<std::string> on_file = {"settle", file.path()}, on_server = {"settle", target()};
    on_file.insert(on_file.end(), args.begin(), args.end());
    on_server.insert(on_server.end(), args.begin(), args.end());
    const Ran a = duvak(on_file);
    const Ran b = duvak(on_server);
    // Stored, but with statements that failed.
    EXPECT_EQ(a.code, 9) << a.err;
    EXPECT_EQ(b.code, 9) << b.err;
    EXPECT_EQ(b.out, a.out);
    EXPECT_TRUE(contains(b.err, "failed for 7 loans: ")) << b.err;
    EXPECT_TRUE(contains(b.err, "loan 3002")) << b.err;  // the last loan's warning
  }
}

// Four processes, each settling one shard of the period at the same time,
// store the entries and rewrites that one process settling every loan does.
TEST_F(PostgresCliTest, FourShardsAtOnceGiveWhatOneRunGives) {
  PgSchema whole(false);
  for (PgSchema* schema : {schema_.get(), &whole}) {
    ASSERT_EQ(duvak({"demo", schema->connection()}).code, 0);
    multiply_demo_loans(*schema);
  }
  const Ran one = duvak({"settle", whole.connection(), "--period", "2024-01", "--format", "csv"});
  ASSERT_EQ(one.code, 0) << one.err;

  std::vector<Command> shards;
  for (int k = 1; k <= 4; ++k) {
    shards.emplace_back(std::vector<std::string>{"settle", target(), "--period", "2024-01",
                                                 "--format", "csv", "--shard",
                                                 std::to_string(k) + "/4"});
  }
  for (Command& shard : shards) {
    const Ran ran = shard.wait();
    EXPECT_EQ(ran.code, 0) << ran.err;
  }

  auto sharded = schema_->open();
  auto single = whole.open();
  for (const char* query :
       {"SELECT N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY N_PRESTAMO, Run, Seq",
        "SELECT * FROM MSP ORDER BY N_PRESTAMO"}) {
    SCOPED_TRACE(query);
    const auto expected = typed_rows(*single, query);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(typed_rows(*sharded, query), expected);
  }
  // The trace rows of the calamity loans, which trace every call: the same
  // rows, and each run's RUNS row names a range that holds its own rows only.
  const auto traced = typed_rows(*single, "SELECT Texto FROM RRU ORDER BY Texto");
  EXPECT_GT(traced.size(), 100u);
  EXPECT_EQ(typed_rows(*sharded, "SELECT Texto FROM RRU ORDER BY Texto"), traced);
  EXPECT_EQ(
      typed_rows(
          *sharded,
          "SELECT COUNT(*) FROM RRU, RUNS WHERE RRU.Id BETWEEN RUNS.First_RRU AND RUNS.Last_RRU"),
      (std::vector<std::vector<std::string>>{{std::to_string(traced.size())}}));
  // Four runs, each with its own loans, together every loan once.
  EXPECT_EQ(
      typed_rows(*sharded, "SELECT COUNT(*), SUM(Loans), COUNT(DISTINCT Loans) > 1 FROM RUNS"),
      (std::vector<std::vector<std::string>>{{"4", "112", "1"}}));
  EXPECT_EQ(typed_rows(*sharded,
                       "SELECT COUNT(*) FROM (SELECT N_PRESTAMO FROM TAB_N GROUP BY N_PRESTAMO"
                       " HAVING COUNT(DISTINCT Run) > 1) AS twice"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// While another transaction holds one of its loans, a run fails at once with
// its own exit code and writes nothing; the other shard, without that loan,
// settles.
TEST_F(PostgresCliTest, ARunWhoseLoanAnotherRunHoldsFailsAndWritesNothing) {
  ASSERT_EQ(duvak({"demo", target()}).code, 0);
  auto holder = schema_->open();
  holder->begin_write();
  auto hold = holder->prepare("SELECT N_PRESTAMO FROM MSP WHERE N_PRESTAMO = '1001' FOR UPDATE");
  ASSERT_TRUE(hold->step());

  const std::uint32_t held_shard = shard_of("1001", 2);
  const std::string held = std::to_string(held_shard) + "/2";
  const std::string other = std::to_string(3 - held_shard) + "/2";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--shard", held}, {"--loan", "1001"}}) {
    std::vector<std::string> args = {"settle", target(), "--period", "2024-01"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran ran = duvak(args);
    EXPECT_EQ(ran.code, 8) << ran.err;
    EXPECT_TRUE(contains(ran.err, "these loans are locked by another process or run (")) << ran.err;
    EXPECT_TRUE(contains(ran.err, "nothing was written")) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
  auto db = schema_->open();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"0"}}));

  const Ran ran = duvak({"settle", target(), "--period", "2024-01", "--shard", other});
  EXPECT_EQ(ran.code, 0) << ran.err;
  holder->rollback();
  EXPECT_EQ(duvak({"settle", target(), "--period", "2024-01", "--shard", held}).code, 0);
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*), SUM(Loans) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"2", "7"}}));
}

// "postgresql://" alone is the database that the PG* variables describe.
TEST_F(PostgresCliTest, TakesTheConnectionFromTheEnvironment) {
  const std::pair<const char*, std::string> variables[] = {
      {"PGHOST", server_keyword("host")},
      {"PGPORT", server_keyword("port")},
      {"PGUSER", server_keyword("user")},
      {"PGDATABASE", server_keyword("dbname")},
      {"PGOPTIONS", "-csearch_path=" + schema_->name()},
  };
  // The environment changes while this thread alone runs; the command reads it in a child.
  for (const auto& [name, value] : variables)
    setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  const Ran demo = duvak({"demo", "postgresql://"});
  const Ran settle = duvak({"settle", "postgresql://", "--period", "2024-01", "--format", "csv"});
  for (const auto& [name, value] : variables) unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(demo.code, 0) << demo.err;
  EXPECT_EQ(settle.code, 0) << settle.err;
  EXPECT_TRUE(contains(settle.out, "1001,E-0101,I100,144000\n")) << settle.out;
  auto db = schema_->open();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(PostgresCliTest, RefusesAShardThatIsNoShard) {
  for (const char* shard : {"0/4", "5/4", "1/0", "4", "a/b", "1/4/2", "-1/4"}) {
    SCOPED_TRACE(shard);
    const Ran ran = duvak({"settle", target(), "--period", "2024-01", "--shard", shard});
    EXPECT_EQ(ran.code, 2);
    EXPECT_TRUE(contains(ran.err, "--shard")) << ran.err;
  }
}

// The password of a connection shows nowhere: not in what the commands
// print, not in their errors, however the connection is written.
TEST_F(PostgresCliTest, ThePasswordNeverShows) {
  const std::string password = "Secret-pw-4711";
  PgSchema owned(false, "duvak_pw");
  const std::string socket = server_keyword("host");
  const std::string port = server_keyword("port");
  auto uri = [&](const std::string& secret) {
    return "postgresql://duvak_pw:" + secret + "@/" + server_keyword("dbname") + "?host=" + socket +
           "&port=" + port + "&options=-csearch_path%3D" + owned.name();
  };
  const std::string keywords = "host=" + socket + " port=" + port +
                               " dbname=" + server_keyword("dbname") + " user=duvak_pw password='" +
                               password + "' options='-csearch_path=" + owned.name() + "'";

  const Ran demo = duvak({"demo", uri(password)});
  EXPECT_EQ(demo.code, 0) << demo.err;
  EXPECT_TRUE(contains(demo.out, "written to postgresql://duvak_pw:***@/")) << demo.out;
  EXPECT_FALSE(contains(demo.out + demo.err, password));
  const std::vector<std::vector<std::string>> commands = {
      {"init", keywords},
      {"settle", uri(password), "--period", "2024-01", "--format", "json"},
      {"settle", keywords, "--period", "2099-01"},
      {"trace", keywords},
      {"demo", uri(password)},                                  // already holds loans
      {"settle", uri("Wrong-pw-0815"), "--period", "2024-01"},  // refused by the server
      {"settle", uri("Secret%zz4711"), "--period", "2024-01"},  // a malformed URI
      {"settle", "password=Secret-pw-4711 host=/no/such/dir user=duvak_pw", "--period", "2024-01"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const Ran ran = duvak(command);
    const std::string all = ran.out + ran.err;
    EXPECT_FALSE(contains(all, password)) << all;
    EXPECT_FALSE(contains(all, "Wrong-pw-0815")) << all;
    EXPECT_FALSE(contains(all, "zz4711")) << all;
  }
  EXPECT_EQ(duvak({"settle", uri(password), "--period", "2024-02"}).code, 0);
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

// A relay between the command and the test server, on a Unix socket of its
// own, that cuts one session at its commit: once the session has sent the
// statement `arm` (the last write before the commit), its next COMMIT is
// sent on and its answer lost (kAnswerLost), or is itself lost
// (kCommitLost), and the session is cut. With kServerGone the answer
// is lost and no session is relayed after it, as when the server cannot be
// reached any more.
class CommitCut {
 public:
  enum class Cut { kAnswerLost, kCommitLost, kServerGone };

  CommitCut(const std::string& server_dir, const std::string& port, Cut cut, std::string arm)
      : server_(server_dir + "/.s.PGSQL." + port), cut_(cut), arm_(std::move(arm)) {
    char name[] = "/tmp/duvak-cut-XXXXXX";
    dir_ = mkdtemp(name);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = address_of(dir_ + "/.s.PGSQL." + port);
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      ADD_FAILURE() << "the relay cannot listen in " << dir_;
    }
    accepting_ = std::thread([this] { accept_sessions(); });
  }
  ~CommitCut() {
    stop_ = true;
    accepting_.join();
    for (std::thread& session : sessions_) session.join();
    close(listener_);
    std::filesystem::remove_all(dir_);
  }
  CommitCut(const CommitCut&) = delete;
  CommitCut& operator=(const CommitCut&) = delete;

  const std::string& dir() const { return dir_; }
  bool cut() const { return cut_done_; }

 private:
  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
  }
  static bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  static void send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = write(fd, data, size);
      if (sent <= 0) return;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
  }

  void accept_sessions() {
    while (!stop_) {
      if (!readable(listener_, std::chrono::milliseconds(50))) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      if (cut_done_ && cut_ == Cut::kServerGone) {
        close(client);
        continue;
      }
      sessions_.emplace_back([this, client] { relay(client); });
    }
  }

  void relay(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = address_of(server_);
    if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(server);
      close(client);
      return;
    }
    static const std::string kCommit(
        "Q\0\0\0\x0b"
        "COMMIT\0",
        12);
    bool armed = false;
    char buffer[65536];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        send_all(client, buffer, static_cast<std::size_t>(n));
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      const std::string chunk(buffer, static_cast<std::size_t>(n));
      armed = armed || chunk.find(arm_) != std::string::npos;
      const std::size_t commit = armed && !cut_done_ ? chunk.find(kCommit) : std::string::npos;
      if (commit == std::string::npos) {
        send_all(server, chunk.data(), chunk.size());
        continue;
      }
      if (cut_ == Cut::kCommitLost) {
        send_all(server, chunk.data(), commit);
      } else {
        // The server commits and answers; the answer goes nowhere.
        send_all(server, chunk.data(), chunk.size());
        if (readable(server, std::chrono::seconds(10))) [[maybe_unused]]
          const ssize_t answer = read(server, buffer, sizeof buffer);
      }
      cut_done_ = true;
      break;
    }
    close(server);
    close(client);
  }

  std::string server_;
  Cut cut_;
  std::string arm_;
  std::string dir_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_done_{false};
  std::thread accepting_;
  std::vector<std::thread> sessions_;  // on the accepting thread only, until it is joined
};

// Every command that writes, its session cut at its commit: the command
// asks a session of its own whether the change was stored and says so
// truthfully, stored (exit code 0), not stored, or not known (exit code 1).
TEST_F(PostgresCliTest, ACommitWhoseAnswerIsLostIsToldAsItEnded) {
  const std::string server_dir = server_keyword("host");
  const std::string port = server_keyword("port");
  const struct {
    const char* name;
    std::vector<std::string> first;    // run before, directly
    std::vector<std::string> command;  // run through the relay
    const char* arm;                   // the last write before the commit
    const char* count;                 // what the change adds one to
    const char* stored;                // the last line when it was stored
    const char* not_stored;            // the end of the last line when it was not
    const char* not_known;             // the end of the last line when that is not known
  } commands[] = {
      {"settle",
       {},
       {"settle", "DB", "--period", "2024-01", "--quiet", "--jobs", "1"},
       "UPDATE RUNS SET",
       "SELECT COUNT(*) FROM RUNS",
       "duvak: the commit had been made: the run was stored (run 1)",
       "; the run was not stored: nothing was written",
       "; whether the run was stored is not known: duvak runs shows it"},
      {"replace",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"settle", "DB", "--period", "2024-01", "--replace", "--quiet", "--jobs", "1"},
       "UPDATE RUNS SET",
       "SELECT COUNT(*) FROM RUNS",
       "duvak: the commit had been made: the run was stored (run 2)",
       "; the run was not stored: nothing was written",
       "; whether the run was stored is not known: duvak runs shows it"},
      {"revert",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"revert", "DB", "--run", "1"},
       "INSERT INTO RUN_CHANGES",
       "SELECT COUNT(*) FROM RUN_CHANGES",
       "duvak: the commit had been made: run 1 was reverted",
       "; run 1 was not reverted: nothing was changed",
       "; whether run 1 was reverted is not known: duvak runs shows it"},
      {"close",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"close", "DB", "--period", "2024-01"},
       "INSERT INTO RUN_CHANGES",
       "SELECT COUNT(*) FROM RUN_CHANGES",
       "duvak: the commit had been made: period 2024-01 was closed",
       "; period 2024-01 was not closed: nothing was changed",
       "; whether period 2024-01 was closed is not known: duvak runs shows it"},
  };
  const struct {
    const char* name;
    CommitCut::Cut cut;
  } cuts[] = {{"the answer lost", CommitCut::Cut::kAnswerLost},
              {"the commit lost", CommitCut::Cut::kCommitLost},
              {"the server gone", CommitCut::Cut::kServerGone}};
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  for (const auto& c : commands) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(c.name) + ", " + cut.name);
      schema_ = std::make_unique<PgSchema>(false);
      ASSERT_EQ(duvak({"demo", target()}).code, 0);
      auto with = [](std::vector<std::string> args, const std::string& db) {
        for (std::string& arg : args) {
          if (arg == "DB") arg = db;
        }
        return args;
      };
      if (!c.first.empty()) {
        ASSERT_EQ(duvak(with(c.first, target())).code, 0);
      }
      auto db = schema_->open();
      const std::int64_t before = std::stoll(typed_rows(*db, c.count).at(0).at(0));
      const CommitCut relay(server_dir, port, cut.cut, c.arm);
      const Ran ran = duvak(with(c.command, std::regex_replace(target(), std::regex("host=[^ ]*"),
                                                               "host=" + relay.dir())));
      EXPECT_TRUE(relay.cut());
      std::string last = ran.err;
      while (!last.empty() && last.back() == '\n') last.pop_back();
      last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
      const bool stored = cut.cut != CommitCut::Cut::kCommitLost;
      EXPECT_EQ(std::stoll(typed_rows(*db, c.count).at(0).at(0)), before + (stored ? 1 : 0));
      switch (cut.cut) {
        case CommitCut::Cut::kAnswerLost:
          EXPECT_EQ(ran.code, 0) << ran.err;
          EXPECT_EQ(last, c.stored) << ran.err;
          break;
        case CommitCut::Cut::kCommitLost:
          EXPECT_EQ(ran.code, 1) << ran.err;
          EXPECT_TRUE(ends_with(last, c.not_stored)) << ran.err;
          break;
        case CommitCut::Cut::kServerGone:
          EXPECT_EQ(ran.code, 1) << ran.err;
          EXPECT_TRUE(ends_with(last, c.not_known)) << ran.err;
          break;
      }
    }
  }
}

// Sessions ended by the server at points of a run: a reader's, the
// writer's before the commit and the writer's inside it. Each run ends
// with exit code 1, says that nothing was written, and nothing was.
TEST_F(PostgresCliTest, ASessionEndedByTheServerEndsTheRunWithNothingWritten) {
  const char* const kEnd = R"sql(
CREATE FUNCTION end_session() RETURNS boolean LANGUAGE plpgsql AS
  $$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN true; END $$;
CREATE FUNCTION end_session_trigger() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$;
)sql";
  const struct {
    const char* name;
    const char* fault;
  } faults[] = {
      // Each reader ends at its first setting.
      {"a reader",
       "ALTER TABLE CMP RENAME TO CMP_ROWS;"
       " CREATE VIEW CMP AS SELECT * FROM CMP_ROWS WHERE end_session()"},
      {"the writer, storing the entries",
       "CREATE TRIGGER ends BEFORE INSERT ON TAB_N FOR EACH ROW"
       " EXECUTE FUNCTION end_session_trigger()"},
      {"the writer, inside the commit",
       "CREATE CONSTRAINT TRIGGER ends AFTER UPDATE ON RUNS DEFERRABLE INITIALLY DEFERRED"
       " FOR EACH ROW EXECUTE FUNCTION end_session_trigger()"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    schema_ = std::make_unique<PgSchema>(false);
    ASSERT_EQ(duvak({"demo", target()}).code, 0);
    schema_->exec(kEnd);
    schema_->exec(f.fault);
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      const Ran run =
          duvak({"settle", target(), "--period", "2024-01", "--format", "csv", "--jobs", jobs});
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_TRUE(contains(run.err, "nothing was written")) << run.err;
      // One line, the command's, that says the connection was lost.
      EXPECT_EQ(run.err.substr(0, 7), "duvak: ") << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_TRUE(contains(run.err, "connection lost") || contains(run.err, "connection was lost"))
          << run.err;
      auto db = schema_->open();
      EXPECT_EQ(typed_rows(*db,
                           "SELECT (SELECT COUNT(*) FROM RUNS) + (SELECT COUNT(*) FROM TAB_N)"
                           " + (SELECT COUNT(*) FROM RRU)"),
                (std::vector<std::vector<std::string>>{{"0"}}));
    }
  }
}

// A statement that the server refuses among those the writer sends without
// waiting (a rewrite, a run's loans, its entries): the run ends with the
// server's message, before its commit, and nothing was written.
TEST_F(PostgresCliTest, AWriteRefusedAmongThoseSentEndsTheRunWithNothingWritten) {
  const char* const kRefuse = R"sql(
CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$;
)sql";
  for (const char* table : {"MSP", "RUN_LOANS", "TAB_N"}) {
    SCOPED_TRACE(table);
    schema_ = std::make_unique<PgSchema>(false);
    ASSERT_EQ(duvak({"demo", target()}).code, 0);
    schema_->exec(kRefuse);
    schema_->exec(std::string("CREATE TRIGGER refuses BEFORE INSERT OR UPDATE ON ") + table +
                  " FOR EACH ROW EXECUTE FUNCTION refuse()");
    auto db = schema_->open();
    const auto before = typed_rows(*db, "SELECT * FROM MSP ORDER BY N_PRESTAMO");
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      const Ran run =
          duvak({"settle", target(), "--period", "2024-01", "--format", "csv", "--jobs", jobs});
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_TRUE(contains(run.err, "refused by the test")) << run.err;
      EXPECT_TRUE(contains(run.err, "nothing was written")) << run.err;
      EXPECT_EQ(typed_rows(*db,
                           "SELECT (SELECT COUNT(*) FROM RUNS) + (SELECT COUNT(*) FROM TAB_N)"
                           " + (SELECT COUNT(*) FROM RRU) + (SELECT COUNT(*) FROM RUN_LOANS)"),
                (std::vector<std::vector<std::string>>{{"0"}}));
      EXPECT_EQ(typed_rows(*db, "SELECT * FROM MSP ORDER BY N_PRESTAMO"), before);
    }
  }
}

}  // namespace
}  // namespace duvak::testing
