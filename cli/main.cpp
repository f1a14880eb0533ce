// duvak: the command that keeps a payroll database and settles its loans.
//
//   duvak init DB       creates the payroll tables
//   duvak demo DB       creates them with a small demo payroll, or a generated
//                       one of any size (--loans N)
//   duvak settle DB     settles the loans of a payroll period
//   duvak trace DB      prints the trace table
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/exit_codes.hpp"
#include "cli/report.hpp"
#include "deduction/duvak.hpp"
#include "demo/demo_data.hpp"
#include "demo/payroll_generator.hpp"
#include "host/records.hpp"
#include "refhost/schema.hpp"
#include "settle/settle.hpp"
#include "sql/connection_string.hpp"
#include "sql/postgres_connection.hpp"
#include "sql/sqlite_connection.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// An error that ends the command with its exit code.
class CommandError : public std::runtime_error {
 public:
  CommandError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

void say(const std::string& text) { std::cerr << "duvak: " << text << '\n'; }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Connects to a PostgreSQL database or opens a SQLite file; a connection
// that fails names the database without its password.
std::unique_ptr<sql::Connection> connect(const std::string& database, sql::OpenMode mode) {
  if (database_kind(database) == DatabaseKind::kSqliteFile) return sql::open_sqlite(database, mode);
  try {
    return sql::open_postgres(database);
  } catch (const sql::SqlError& e) {
    throw CommandError(kFailure, shown_database(database) + ": " + e.what());
  }
}

// Opens an existing payroll database.
std::unique_ptr<sql::Connection> open_payroll(const std::string& path, sql::OpenMode mode) {
  const std::string shown = shown_database(path);
  std::error_code ignored;
  if (database_kind(path) == DatabaseKind::kSqliteFile && !std::filesystem::exists(path, ignored)) {
    throw CommandError(kNoSuchFile, "no such file: " + path);
  }
  std::unique_ptr<sql::Connection> db = connect(path, mode);
  try {
    require_payroll_database(*db);
  } catch (const NotPayrollDatabase& e) {
    throw CommandError(kNotPayrollDatabase, shown + ": " + e.what());
  } catch (const sql::SqlError& e) {
    throw CommandError(kNotPayrollDatabase,
                       shown + ": not a payroll database (" + e.driver_error() + ")");
  }
  return db;
}

std::unique_ptr<sql::Connection> create_payroll(const std::string& path) {
  std::unique_ptr<sql::Connection> db = connect(path, sql::OpenMode::kCreate);
  try {
    create_schema(*db);
  } catch (const NotPayrollDatabase& e) {
    throw CommandError(kNotPayrollDatabase, shown_database(path) + ": " + e.what());
  } catch (const sql::SqlError& e) {
    if (e.driver_error() == "file is not a database") {
      throw CommandError(kNotPayrollDatabase, shown_database(path) + ": not a payroll database (" +
                                                  e.driver_error() + ")");
    }
    throw;
  }
  return db;
}

// Settling reads a payroll with readers of their own beside the writer, for
// which settle switches a SQLite file to write-ahead logging, and the file
// stays so. Switched when it is made, the file is ready for its first run;
// where it cannot be switched, settle says why.
void make_ready_for_settling(sql::Connection& db) {
  try {
    db.allow_concurrent_readers();
  } catch (const sql::SqlError&) {
  }
}

int run_init(const std::string& path) {
  make_ready_for_settling(*create_payroll(path));
  std::cout << "payroll database ready: " << shown_database(path) << '\n';
  return kOk;
}

int run_demo(const std::string& path, const std::optional<GeneratorOptions>& generated) {
  std::unique_ptr<sql::Connection> db = create_payroll(path);
  auto loans = db->prepare("SELECT COUNT(*) FROM MSP");
  if (loans->step() && loans->column_integer(0) > 0) {
    throw CommandError(
        kFailure, shown_database(path) + " already holds loans; the demo needs a new database");
  }
  loans.reset();
  const std::string shown = shown_database(path);
  const std::string shown_arg = shown.find(' ') != std::string::npos ? "'" + shown + "'" : shown;
  if (!generated) {
    load_demo_data(*db);
    make_ready_for_settling(*db);
    std::cout << "demo payroll written to " << shown << "\n"
              << "settle a period with: duvak settle " << shown_arg << " --period 2024-01\n";
    return kOk;
  }
  const GeneratedPayroll made = generate_payroll(*db, *generated);
  make_ready_for_settling(*db);
  std::cout << "generated payroll written to " << shown << ": " << made.loans << " loans, "
            << made.ledger_rows << " ledger rows"
            << (made.paid_off_ledger_rows > 0
                    ? " (and " + std::to_string(made.paid_off_ledger_rows) +
                          " of loans paid off before)"
                    : std::string())
            << ", " << made.rate_rows << " rates\n"
            << "settle a period with: duvak settle " << shown_arg << " --period "
            << made.suggested_period << '\n';
  return kOk;
}

// A stop message shown on the terminal: the user ends the run or goes on.
StopChoice ask_on_terminal(std::string_view loan, std::string_view message) {
  std::cerr << "duvak: loan " << loan << ": " << message << '\n';
  for (;;) {
    std::cerr << "end the run, writing nothing (e), or go on (g)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return StopChoice::kEndProgram;
    const std::string word = upper(trim_right(answer));
    if (word == "E" || word == "END") return StopChoice::kEndProgram;
    if (word == "G" || word == "GO" || word == "C" || word == "CONTINUE") return StopChoice::kGoOn;
  }
}

// Set at the first SIGINT or SIGTERM: the run ends and writes nothing. A
// second one ends the program at once, which writes nothing either.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) {
  if (g_interrupted.exchange(true)) _exit(130);
  static const char message[] =
      "\nduvak: interrupted: the run ends and writes nothing (again to quit at once)\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for an answer gives up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// A progress bar on standard error: loans done of the total, the rate and
// the time left, redrawn at most five times a second.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Progress(bool shown) : shown_(shown), start_(Clock::now()) {}

  void started(std::size_t total) {
    total_ = total;
    draw();
  }
  void advance() {
    ++done_;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ >= std::chrono::milliseconds(200) || done_ == total_) draw();
  }
  // Clears the bar before another line goes to standard error.
  void clear() {
    if (!drawn_) return;
    std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  void draw() {
    if (!shown_) return;
    last_ = Clock::now();
    const double elapsed = seconds();
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = total_ > 0 ? kWidth * done_ / total_ : kWidth;
    char text[160];
    if (rate > 0) {
      const long left = std::lround(static_cast<double>(total_ - done_) / rate);
      std::snprintf(text, sizeof text, "] %zu/%zu loans  %.0f/s  %ld:%02ld left", done_, total_,
                    rate, left / 60, left % 60);
    } else {
      std::snprintf(text, sizeof text, "] %zu/%zu loans", done_, total_);
    }
    std::cerr << "\r\033[K[" << std::string(filled, '#') << std::string(kWidth - filled, '.')
              << text << std::flush;
    drawn_ = true;
  }

  bool shown_;
  Clock::time_point start_;
  Clock::time_point last_{};
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  bool drawn_ = false;
};

// Passes each loan to the report and tells the user on standard error of
// the loans skipped and the warnings.
class ReportingListener final : public SettleListener {
 public:
  ReportingListener(Report& report, Progress& progress) : report_(report), progress_(progress) {}
  void started(std::size_t loans) override { progress_.started(loans); }
  std::optional<std::string> render(const LoanOutcome& o) const override {
    return report_.render(o);
  }
  void settled(const LoanOutcome& o) override {
    warn(o);
    report_.settled(o);
    progress_.advance();
  }
  void skipped(const LoanOutcome& o) override {
    warn(o);
    progress_.clear();
    say("loan " + o.loan + " skipped: " + o.error.value_or(""));
    report_.skipped(o);
    progress_.advance();
  }

 private:
  void warn(const LoanOutcome& o) {
    if (o.warnings.empty()) return;
    progress_.clear();
    for (const std::string& warning : o.warnings) say("warning: loan " + o.loan + ": " + warning);
  }
  Report& report_;
  Progress& progress_;
};

struct SettleArguments {
  std::string path;
  std::string period;
  std::vector<std::string> loans;
  std::string mode;
  std::int32_t numero = 0;
  double valores = 0;
  std::string format = "table";
  bool dry_run = false;
  std::string on_stop;  // empty: ask on a terminal, else end
  std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
  bool no_cache = false;
  bool quiet = false;
  std::string shard;  // K/N; empty: every loan
};

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string& text, std::uint32_t& shard, std::uint32_t& shards) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  auto number = [](std::string_view digits, std::uint32_t& out) {
    if (digits.empty() || digits.size() > 6) return false;
    out = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
  };
  const std::string_view all(text);
  return number(all.substr(0, slash), shard) && number(all.substr(slash + 1), shards) &&
         shards >= 1 && shard >= 1 && shard <= shards;
}

int run_settle(const SettleArguments& a) {
  if (a.mode.size() > kModeCapacity - 1) {
    throw CommandError(kUsage,
                       "--mode: at most " + std::to_string(kModeCapacity - 1) + " characters");
  }
  if (!std::isfinite(a.valores)) throw CommandError(kUsage, "--valores: not a finite number");

  SettleRequest request;
  request.period = a.period;
  request.loans = a.loans;
  request.mode = a.mode;
  request.numero = a.numero;
  request.valores = a.valores;
  request.dry_run = a.dry_run;
  request.jobs = a.jobs;
  request.cache = !a.no_cache;
  request.cancel = &g_interrupted;
  if (!a.shard.empty() && !parse_shard(a.shard, request.shard, request.shards)) {
    throw CommandError(kUsage, "--shard: expected K/N with 1 <= K <= N, not '" + a.shard + "'");
  }
  const std::string on_stop = !a.on_stop.empty() ? a.on_stop : isatty(STDIN_FILENO) ? "ask" : "end";
  if (on_stop == "ask") {
    request.on_stop = ask_on_terminal;
  } else if (on_stop == "continue") {
    request.on_stop = [](std::string_view loan, std::string_view message) {
      say("warning: loan " + std::string(loan) + ": stop message: " + std::string(message) +
          " (going on)");
      return StopChoice::kGoOn;
    };
  } else {
    request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kEndProgram; };
  }

  const Format format = a.format == "csv"    ? Format::kCsv
                        : a.format == "json" ? Format::kJson
                                             : Format::kTable;
  // The report is written as the loans are settled, in loan order. A run
  // that ends early has written nothing to the database, whatever it printed.
  std::ios::sync_with_stdio(false);
  const std::unique_ptr<Report> report = make_report(format, a.period, std::cout);
  Progress progress(!a.quiet && isatty(STDERR_FILENO));
  ReportingListener listener(*report, progress);

  SettleSummary summary;
  const std::string path = a.path;
  const ConnectionOpener open_reader = [path] { return connect(path, sql::OpenMode::kExisting); };
  catch_interrupts();
  try {
    summary = settle(open_payroll(a.path, sql::OpenMode::kExisting), open_reader, request, &DUVAK,
                     listener);
  } catch (const UnknownPeriod& e) {
    progress.clear();
    throw CommandError(kUnknownKey, std::string(e.what()) + "; the periods are: " +
                                        (e.known().empty() ? "none" : joined(e.known())));
  } catch (const UnknownLoans& e) {
    progress.clear();
    throw CommandError(kUnknownKey, e.what());
  } catch (const LoansBusy& e) {
    progress.clear();
    throw CommandError(kBusy, e.what());
  } catch (...) {
    progress.clear();
    throw;
  }
  progress.clear();
  std::cout << std::flush;

  if (summary.interrupted) {
    say("the run was interrupted after " + std::to_string(summary.settled + summary.skipped) +
        " loans; nothing was written");
    return kInterrupted;
  }
  if (summary.ended_at) {
    const LoanOutcome& at = *summary.ended_at;
    say("the run ended at the stop message of loan " + at.loan + ": " +
        (at.stops.empty() ? std::string() : at.stops.back()) + "; nothing was written");
    return kEndedAtStop;
  }
  report->finish(summary);
  std::cout << std::flush;
  if (!a.quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", progress.seconds());
    say(std::string(a.dry_run ? "dry run: " : "") + std::to_string(summary.settled) +
        " loans settled, " + std::to_string(summary.skipped) + " skipped, " +
        std::to_string(summary.entries) + " entries, " + std::to_string(summary.warnings) +
        " warnings in " + seconds + " s");
  }
  if (a.dry_run) say("dry run: nothing was written");
  return summary.skipped > 0 ? kSkippedLoans : kOk;
}

int run_trace(const std::string& path, bool last) {
  // Opened for writing, so that the journal of a run that was killed can be
  // rolled back before the rows are read; nothing is written.
  std::unique_ptr<sql::Connection> db = open_payroll(path, sql::OpenMode::kExisting);
  const char* statement =
      last
          ? "SELECT RRU.Texto FROM RRU, (SELECT First_RRU, Last_RRU FROM RUNS ORDER BY Id DESC LIMIT 1) AS L"
            " WHERE RRU.Id BETWEEN L.First_RRU AND L.Last_RRU ORDER BY RRU.Id"
          : "SELECT Texto FROM RRU ORDER BY Id";
  auto rows = db->prepare(statement);
  while (rows->step()) std::cout << trim_right(rows->column_text(0)) << '\n';
  return kOk;
}

int run(int argc, char** argv) {
  CLI::App app{"duvak: settles the loan deductions of a payroll period from a payroll database."};
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done; 1 the database failed; 2 a wrong command line; 3 stored, but some loans were "
      "skipped for bad data; 4 no such file; 5 not a payroll database; 6 no such period or loan; 7 ended at a "
      "stop message, nothing written; 8 another run was settling some of the loans at the same time, nothing "
      "written; 130 interrupted, nothing written.");

  std::string path;
  CLI::App* init = app.add_subcommand(
      "init", "Create the payroll tables in DB (an existing payroll database keeps its rows).");
  const char* db_help =
      "the payroll database: a SQLite file, or a PostgreSQL connection (a postgresql:// URI or libpq keywords "
      "such as 'host=db dbname=payroll'; PG* environment variables fill in the rest)";
  init->add_option("DB", path, db_help)->required();

  GeneratorOptions generator;
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Create DB with a small demo payroll ready to settle, or with --loans a generated payroll of any size.");
  demo->add_option("DB", path, db_help)->required();
  CLI::Option* loans_option =
      demo->add_option("--loans", generator.loans, "generate a payroll of this many loans")
          ->check(CLI::Range(1, 100000000));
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

  SettleArguments s;
  CLI::App* settle_cmd = app.add_subcommand(
      "settle",
      "Settle the loans of a payroll period: their deductions, trace rows and rewritten loans "
      "are stored in one transaction.");
  settle_cmd->add_option("DB", s.path, db_help)->required();
  settle_cmd->add_option("--period", s.period, "the payroll period (CPR.Periodo)")->required();
  settle_cmd->add_option("--loan", s.loans, "settle only this loan (N_PRESTAMO); may be repeated");
  settle_cmd->add_option("--mode", s.mode,
                         "GLO:STRING; its first character is the run mode (P: projection)");
  settle_cmd->add_option("--numero", s.numero, "GLO:NUMERO: installments, mode P");
  settle_cmd->add_option("--valores", s.valores, "GLO:VALORES: principal and balance, mode P");
  settle_cmd->add_option("--format", s.format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  settle_cmd->add_flag("--dry-run", s.dry_run, "settle and print, but write nothing");
  settle_cmd
      ->add_option("--on-stop", s.on_stop,
                   "at a stop message: ask (the default on a terminal), continue, or end "
                   "(the default otherwise: the run ends and nothing is written)")
      ->check(CLI::IsMember({"ask", "continue", "end"}));
  settle_cmd
      ->add_option("--jobs", s.jobs, "threads that settle loans (default: the number of cores)")
      ->check(CLI::Range(1, 1024));
  settle_cmd->add_flag(
      "--no-cache", s.no_cache,
      "read every setting, concept variable and statement from the database each time");
  settle_cmd->add_flag("--quiet", s.quiet, "no progress bar and no summary on standard error");
  settle_cmd->add_option(
      "--shard", s.shard,
      "K/N: settle only the K-th of N disjoint slices of the loans, so that N processes "
      "settle the period together (PostgreSQL)");

  bool last = false;
  CLI::App* trace = app.add_subcommand("trace", "Print the trace table, trailing blanks removed.");
  trace->add_option("DB", path, db_help)->required();
  trace->add_flag("--last", last, "only the rows of the last run");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  try {
    if (*init) return run_init(path);
    if (*demo) return run_demo(path, *loans_option ? std::optional(generator) : std::nullopt);
    if (*settle_cmd) return run_settle(s);
    if (*trace) return run_trace(path, last);
  } catch (const CommandError& e) {
    say(e.what());
    return e.code();
  } catch (const sql::SqlError& e) {
    say(std::string("database error: ") + e.what());
    return kFailure;
  } catch (const std::exception& e) {
    say(e.what());
    return kFailure;
  }
  return kUsage;
}

}  // namespace
}  // namespace duvak::cli

int main(int argc, char** argv) { return duvak::cli::run(argc, argv); }
