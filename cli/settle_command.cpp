// duvak settle: settles the loans of a payroll period, reporting each loan as
// it is settled, and stores the run in one transaction.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/lifecycle_advice.hpp"
#include "cli/report.hpp"
#include "cli/terminal.hpp"
#include "cli/writing_command.hpp"
#include "deduction/duvak.hpp"
#include "host/records.hpp"
#include "settle/lifecycle.hpp"
#include "settle/run_store.hpp"
#include "settle/settle.hpp"
#include "support/amount.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// The warnings a run told on standard error, by kind.
struct Warnings {
  // Counts warnings, not loans: a loan with two failed statements adds 2 here, while the exit line
  // in tell_outcome counts that loan once.
  std::size_t failed_statements = 0;
  // Atomic because the stop callbacks can raise it from several threads at once. The other counts
  // are plain integers, so one thread at a time may change them.
  std::atomic<std::size_t> stops_gone_past{0};  // counted on the settling threads
  std::size_t skipped_loans = 0;
  std::size_t open_periods = 0;  // earlier periods not closed for some of the run's loans
  std::size_t not_restored = 0;  // replaced results whose records could not be put back
  std::size_t edited = 0;        // replaced results whose records were edited since their runs
  std::size_t installments_not_positive = 0;  // loans that stored an installment of 0 or less

  // "0 warnings", or "3 warnings (1 failed statement, 2 skipped loans)".
  std::string text() const {
    const std::size_t stops = stops_gone_past.load();
    // Read once above, so that the total and the stop messages listed by kind agree.
    const std::size_t all = failed_statements + stops + skipped_loans + open_periods +
                            not_restored + edited + installments_not_positive;
    std::string kinds;
    // Kinds with a count of 0 are left out, and the separator goes before each kind but the first:
    // 1 failed statement and 2 skipped loans make "1 failed statement, 2 skipped loans" under a
    // total of 3.
    auto add = [&kinds](std::size_t n, const std::string& counted) {
      if (n > 0) kinds += (kinds.empty() ? "" : ", ") + counted;
    };
    add(failed_statements, trc("{0} failed statement", "{0} failed statements", failed_statements));
    add(stops, trc("{0} stop message gone past", "{0} stop messages gone past", stops));
    add(skipped_loans, trc("{0} skipped loan", "{0} skipped loans", skipped_loans));
    add(open_periods,
        trc("{0} earlier period not closed", "{0} earlier periods not closed", open_periods));
    add(not_restored, trc("{0} replace from records as they stood",
                          "{0} replaces from records as they stood", not_restored));
    add(edited,
        trc("{0} record edited since its run", "{0} records edited since their runs", edited));
    add(installments_not_positive, trc("{0} installment not positive",
                                       "{0} installments not positive", installments_not_positive));
    return trc("{0} warning", "{0} warnings", all) + (kinds.empty() ? "" : " (" + kinds + ")");
  }
};

// Passes each loan to the report and tells the user on standard error of
// the loans skipped and the warnings. The report is part of the run: once a
// write of it fails, the run ends.
class ReportingListener final : public SettleListener {
 public:
  // Keeps references, so the report, the progress and the counts must outlive the listener.
  ReportingListener(Report& report, Progress& progress, Warnings& warnings)
      : report_(report), progress_(progress), warnings_(warnings) {}
  void started(std::size_t loans) override {
    report_.started(loans);
    progress_.started(loans);
  }
  std::optional<std::string> render(const LoanOutcome& o) const override {
    return report_.render(o);
  }
  // The loan's warnings come before its report row, and the output is checked before the bar moves
  // on, so a failure found there ends the run without counting the loan as done.
  void settled(const LoanOutcome& o) override {
    warn(o);
    report_.settled(o);
    check_output();
    progress_.advance();
  }
  // A skipped loan may carry warnings as well; these are counted apart from the skip itself.
  // Without an error text the reason is told as empty.
  void skipped(const LoanOutcome& o) override {
    warn(o);
    ++warnings_.skipped_loans;
    progress_.say(trf("loan {0} skipped: {1}", {o.loan, in_reader_language(o.error.value_or(""))}));
    report_.skipped(o);
    check_output();
    progress_.advance();
  }
  // The report's end, written out whole before the run is stored.
  void finishing(const SettleSummary& summary) override {
    report_.finish(summary);
    // A buffered write has not failed yet. Flushing first lets a full device show in the stream's
    // state, which the check then turns into an exception while the run can still be abandoned.
    std::cout.flush();
    check_output();
  }

 private:
  static void check_output() {
    if (std::cout) return;
    // Copied before anything else is called, since building the message may change errno. When it
    // is 0 there is no system reason to give, and a general text stands in.
    const int error = errno;
    throw OutputFailed(error != 0 ? std::generic_category().message(error)
                                  : tr("the output failed"));
  }
  // The warning about an installment of 0 or less sits among the loan's other warnings, so it is
  // taken out of the failed statements: 3 warnings with the flag set add 1 installment and 2
  // failed statements. The subtraction relies on a flagged loan having at least one warning, as
  // the sizes are unsigned.
  void warn(const LoanOutcome& o) {
    for (const std::string& warning : o.warnings)
      progress_.say(trf("warning: loan {0}: {1}", {o.loan, in_reader_language(warning)}));
    const std::size_t installments = o.installment_not_positive ? 1 : 0;
    warnings_.installments_not_positive += installments;
    warnings_.failed_statements += o.warnings.size() - installments;
  }
  Report& report_;
  Progress& progress_;
  Warnings& warnings_;
};

// The command line's values, written straight into these members by the option parser. The two
// "given" flags are filled in afterwards, when the command's callback runs.
struct SettleArguments {
  std::string path;
  std::string period;
  std::vector<std::string> loans;
  std::string mode;
  std::int32_t numero = 0;
  double valores = 0;
  std::string format = "table";
  bool dry_run = false;
  bool replace = false;
  // A typed 0 looks the same as the default 0, so whether the option was present is kept
  // separately.
  bool numero_given = false;
  bool valores_given = false;
  std::string on_stop;  // empty: ask on a terminal, else end
  // hardware_concurrency() may return 0 when the number of cores is not known; at least one thread
  // is then used.
  std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
  bool no_cache = false;
  bool strict = false;
  bool quiet = false;
  std::string shard;  // K/N; empty: every loan
  int decimals = kDefaultDecimals;
};

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string& text, std::uint32_t& shard, std::uint32_t& shards) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  auto number = [](std::string_view digits, std::uint32_t& out) {
    // Six digits reach at most 999999, so the multiplication below cannot overflow 32 bits. Signs
    // and spaces fail the digit test.
    if (digits.empty() || digits.size() > 6) return false;
    out = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
  };
  const std::string_view all(text);
  // A slash at the very end leaves an empty second part, which number() refuses. The range is
  // tested last, once both numbers are known to be read.
  return number(all.substr(0, slash), shard) && number(all.substr(slash + 1), shards) &&
         shards >= 1 && shard >= 1 && shard <= shards;
}

// The request the arguments make: refused with a usage error where they are
// wrong. Stop messages are put to the user, or told, through `progress`.
SettleRequest settle_request(const SettleArguments& a, Progress& progress, Warnings& warnings) {
  // The longest mode accepted is one character short of kModeCapacity.
  if (a.mode.size() > kModeCapacity - 1) {
    throw CommandError(kUsage,
                       trf("--mode: at most {0} characters", {std::to_string(kModeCapacity - 1)}));
  }
  // NaN and the infinities are values a double can hold, so they are stopped here before they
  // reach a calculation.
  if (!std::isfinite(a.valores)) throw CommandError(kUsage, tr("--valores: not a finite number"));
  // Either option is enough, and a typed 0 counts as given.
  if (is_projection(a.mode) && !a.numero_given && !a.valores_given) {
    throw CommandError(kUsage, trf("--mode {0}: a projection needs --numero (the installments) or "
                                   "--valores (the principal and balance) to project",
                                   {a.mode}));
  }

  SettleRequest request;
  request.period = a.period;
  request.loans = a.loans;
  request.mode = a.mode;
  request.numero = a.numero;
  request.valores = a.valores;
  request.dry_run = a.dry_run;
  request.replace = a.replace;
  request.jobs = a.jobs;
  request.cache = !a.no_cache;
  // The process-wide state that the signal handler moves to cancelled. The settling code gets its
  // address, so an interrupt reaches a run already under way.
  request.cancel = &run_state();
  request.strict = a.strict;
  // Parsed directly into the request. Without the option the request keeps its own defaults; a
  // half-read value never gets out, because the exception discards the request.
  if (!a.shard.empty() && !parse_shard(a.shard, request.shard, request.shards)) {
    throw CommandError(
        kUsage, trf("--shard: expected K/N with 1 <= K <= N, not {0}", {single_quoted(a.shard)}));
  }
  // Standard input is tested because the answer is read from there: with a pipe or a file there is
  // nobody to ask, and the run ends at a stop message.
  const std::string on_stop = !a.on_stop.empty() ? a.on_stop : isatty(STDIN_FILENO) ? "ask" : "end";
  if (on_stop == "ask") {
    // The callbacks hold references to the progress and the counts, so the request must not
    // outlive either. A stop message is counted here only if the user chooses to go on.
    request.on_stop = [&progress, &warnings](std::string_view loan, std::string_view message) {
      const StopChoice choice = progress.ask(loan, message);
      if (choice == StopChoice::kGoOn) ++warnings.stops_gone_past;
      return choice;
    };
  } else if (on_stop == "continue") {
    // Waits for no answer: it counts the message, tells it and lets the procedure continue.
    request.on_stop = [&progress, &warnings](std::string_view loan, std::string_view message) {
      ++warnings.stops_gone_past;
      progress.say(trf("warning: loan {0}: stop message: {1} (going on)", {loan, message}));
      return StopChoice::kGoOn;
    };
  } else {
    // Reached for "end", typed or by default, since the option parser admits just the three words.
    request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kEndProgram; };
  }
  return request;
}

// Takes the progress bar away when the run ends, however it ends, before
// the run's last words.
class FinishedAtEnd {
 public:
  explicit FinishedAtEnd(Progress& progress) : progress_(progress) {}
  ~FinishedAtEnd() {
    // An exception leaving a destructor would terminate the process, and this one may run while
    // another exception is on its way out.
    try {
      progress_.finish();
    } catch (...) {
      // The run's own error, or its outcome, is the one to tell.
    }
  }
  // A copy would finish the same progress a second time.
  FinishedAtEnd(const FinishedAtEnd&) = delete;
  FinishedAtEnd& operator=(const FinishedAtEnd&) = delete;

 private:
  Progress& progress_;
};

// The run's own warnings, said before the summary, which counts them.
void tell_warnings(const SettleSummary& summary, Warnings& warnings) {
  // One warning for each period, however many loans it concerns: a period open for 12 loans adds 1
  // to the count.
  for (const auto& [period, loans] : summary.open_earlier) {
    ++warnings.open_periods;
    say(trf(trn("warning: period {0} is not closed for {1} of this run's loans: this period was "
                "settled from their records as they stand, not as closing {0} would leave them "
                "(close each period before settling the next)",
                "warning: period {0} is not closed for {1} of this run's loans: this period was "
                "settled from their records as they stand, not as closing {0} would leave them "
                "(close each period before settling the next)",
                loans),
            {period, reader_number(std::to_string(loans))}));
  }
  if (!summary.not_restored.empty()) {
    // Adds 1 for the whole group, whose size the message gives; the edited records below are
    // counted one by one.
    ++warnings.not_restored;
    say(
        trf("warning: {0} of the replaced results were stored before runs kept the records they "
            "rewrite; those loans were settled from their records as they stood ({1})",
            {reader_number(std::to_string(summary.not_restored.size())),
             joined(summary.not_restored)}));
  }
  for (const EditedRecord& record : summary.edited) {
    ++warnings.edited;
    say(trf("warning: {0}; it was settled as edited", {edited_since(record)}));
  }
}

// What became of a run that was not stored: its last line and exit code;
// nullopt for a run that completed.
std::optional<int> tell_ended(const SettleSummary& summary) {
  if (summary.interrupted) {
    say(trf("the run was interrupted after {0}; nothing was written",
            {trc("{0} loan", "{0} loans", summary.settled + summary.skipped)}));
    return kInterrupted;
  }
  if (summary.ended_at) {
    const LoanOutcome& at = *summary.ended_at;
    // The last stop message is the one told; a loan without any gets an empty text rather than a
    // read past an empty list.
    say(trf("the run ended at the stop message of loan {0}: {1}; nothing was written",
            {at.loan, at.stops.empty() ? std::string() : at.stops.back()}));
    return kEndedAtStop;
  }
  if (summary.failed_at) {
    const LoanOutcome& at = *summary.failed_at;
    say(at.warnings.empty()
            ? trf("loan {0}: a statement of the procedure failed; with --strict the run ends and "
                  "nothing was written",
                  {at.loan})
            : trf("loan {0}: a statement of the procedure failed ({1}); with --strict the run "
                  "ends and nothing was written",
                  {at.loan, in_reader_language(at.warnings.front())}));
    return kFailedStatements;
  }
  return std::nullopt;
}

// The outcome of the run, told on standard error: its summary, the loans
// whose statements failed, what was written; returns the exit code.
int tell_outcome(const SettleArguments& a, const SettleSummary& summary, const Progress& progress,
                 Warnings& warnings) {
  // A run that ended early gets its one line and no summary, so the warnings below are told for
  // completed runs alone.
  if (const std::optional<int> ended = tell_ended(summary)) return *ended;
  tell_warnings(summary, warnings);
  // Loans with a failure, which may be fewer than the failed statements in the warning counts.
  const std::size_t failed = summary.failed_statements.size();
  // Quiet drops just this line of counts. The warnings, the failed loans and the notes on what was
  // written are still told.
  if (!a.quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", progress.seconds());
    const std::string counts =
        trf(trn("{0} settled, {1} skipped, {2}, {3} in {4} s",
                "{0} settled, {1} skipped, {2}, {3} in {4} s", summary.settled),
            {trc("{0} loan", "{0} loans", summary.settled),
             reader_number(std::to_string(summary.skipped)),
             trc("{0} entry", "{0} entries", summary.entries), warnings.text(),
             reader_number(seconds)});
    say(a.dry_run ? trf("dry run: {0}", {counts}) : counts);
  }
  if (failed > 0) {
    // Named, the first of them: each has its warnings above.
    constexpr std::size_t kNamed = 20;
    // With 23 failed loans the first 20 are named and the text ends in "and 3 more"; with 20 or
    // fewer all are named.
    std::vector<std::string> named(
        summary.failed_statements.begin(),
        summary.failed_statements.begin() + static_cast<std::ptrdiff_t>(std::min(failed, kNamed)));
    std::string loans = joined(named);
    if (failed > kNamed) {
      loans = trf("{0} and {1} more", {loans, reader_number(std::to_string(failed - kNamed))});
    }
    const std::string told =
        trf(trn("statements of the procedure failed for {0} loan: {1}",
                "statements of the procedure failed for {0} loans: {1}", failed),
            {reader_number(std::to_string(failed)), loans});
    // The claim that the run was stored is added only where something was written, which neither a
    // dry run nor a projection does.
    say(a.dry_run || is_projection(a.mode) ? told : trf("the run was stored, but {0}", {told}));
  }
  // Tested before the projection, so a dry run in projection mode is told as a dry run.
  if (a.dry_run) {
    say(tr("dry run: nothing was written"));
  } else if (is_projection(a.mode)) {
    say(tr("projection: nothing was written"));
  } else if (!summary.replaced.empty()) {
    std::vector<std::string> runs;
    for (const std::int64_t run : summary.replaced) runs.push_back(std::to_string(run));
    say(trf(trn("run {0} replaced the results of run {1} for these loans",
                "run {0} replaced the results of runs {1} for these loans", runs.size()),
            {std::to_string(summary.run), joined(runs)}));
  }
  // Failed statements outrank skipped loans when a run has both. Either code can come from a run
  // that was stored, so a nonzero exit does not mean that nothing was written.
  if (failed > 0) return kFailedStatements;
  return summary.skipped > 0 ? kSkippedLoans : kOk;
}

// Settles the request, printing the report as the loans are settled, in
// loan order, and tells the outcome. A run that ends early has written
// nothing to the database, whatever it printed.
int settle_and_tell(const SettleArguments& a, Writing& writing) {
  std::ios::sync_with_stdio(false);
  Progress progress(progress_style(a.quiet));
  Warnings warnings;
  const SettleRequest request = settle_request(a, progress, warnings);
  const Format format = format_named(a.format);
  // The report writes to the stream the progress hands out, not to std::cout directly, so that its
  // rows and the bar can share a terminal.
  const std::unique_ptr<Report> report =
      make_report(format, a.period, progress.out(), std::nullopt, a.decimals);
  ReportingListener listener(*report, progress, warnings);

  // A dry run reads a file that cannot be written as it is.
  sql::OpenMode mode = sql::OpenMode::kExisting;
  // The caller holds the same object, so these words describe the stage reached if the opening
  // throws; they are replaced once the database is open.
  writing.nothing = tr("nothing was written");
  std::unique_ptr<sql::Connection> db =
      a.dry_run ? open_payroll_to_read(a.path, mode) : open_payroll(a.path, mode);
  writing.nothing = tr("the run ends and nothing was written");
  // Made after the opening, because it copies the mode as the opening left it. Path and mode are
  // held by value, so the opener does not depend on the arguments.
  const ConnectionOpener open_reader = [path = a.path, mode] { return connect(path, mode); };
  SettleSummary summary;
  {
    // The inner block ends the progress before the outcome is told, and also when settle() throws.
    // The summary is declared outside it to survive the block.
    const FinishedAtEnd finished(progress);
    summary = settle(std::move(db), open_reader, request, &DUVAK, listener);
  }
  // Pushes the report out ahead of the last lines on standard error, which would otherwise
  // overtake it on a terminal.
  std::cout << std::flush;
  return tell_outcome(a, summary, progress, warnings);
}

int run_settle(const SettleArguments& a) {
  Writing writing;
  writing.database = a.path;
  // Answers from a fresh connection whether the run exists after the first one was lost. Only an
  // unanswered commit carries a run number to look up; for any other error the answer is no.
  writing.made = [](sql::Connection& fresh, const sql::SqlError& lost) {
    const auto* unanswered = dynamic_cast<const CommitNotAnswered*>(&lost);
    return unanswered != nullptr && run_stored(fresh, unanswered->run());
  };
  // Three answers: no value means the question could not be settled, false that the run is absent,
  // true that it is there.
  writing.told = [](const sql::SqlError& lost, std::optional<bool> made) -> std::string {
    if (!made) return tr("whether the run was stored is not known: duvak runs shows it");
    if (!*made) return tr("the run was not stored: nothing was written");
    const auto* unanswered = dynamic_cast<const CommitNotAnswered*>(&lost);
    // A true answer comes from an unanswered commit, so the run number is there; the 0 merely
    // keeps a null pointer from being read.
    return trf("the commit had been made: the run was stored (run {0})",
               {std::to_string(unanswered != nullptr ? unanswered->run() : 0)});
  };
  // Captured by reference, so the words settle_and_tell changes along the way are seen in this
  // object.
  return run_writing(writing, [&] { return settle_and_tell(a, writing); });
}

}  // namespace

Command add_settle_command(CLI::App& app) {
  // Options are bound to the members of this object and filled in after this function has
  // returned. The returned callback shares ownership, so the command must be kept at least until
  // parsing is over.
  auto s = std::make_shared<SettleArguments>();
  CLI::App* settle_cmd = app.add_subcommand(
      "settle",
      "Settle the loans of a payroll period: their deductions, trace rows and rewritten loans "
      "are stored in one transaction.");
  settle_cmd->add_option("DB", s->path, kDatabaseHelp)->required();
  settle_cmd->add_option("--period", s->period, "the payroll period (CPR.Periodo)")->required();
  add_loan_option(*settle_cmd, s->loans, "settle only this loan (N_PRESTAMO)");
  settle_cmd->add_option("--mode", s->mode,
                         "GLO:STRING; its first character is the run mode (P: projection)");
  // The option itself is kept, to ask after parsing whether it was typed.
  CLI::Option* numero =
      settle_cmd->add_option("--numero", s->numero, "GLO:NUMERO: installments, mode P");
  CLI::Option* valores =
      settle_cmd->add_option("--valores", s->valores, "GLO:VALORES: principal and balance, mode P");
  add_format_option(*settle_cmd, s->format);
  add_decimals_option(*settle_cmd, s->decimals);
  settle_cmd->add_flag("--dry-run", s->dry_run, "settle and print, but write nothing");
  settle_cmd->add_flag("--replace", s->replace,
                       "replace the current result of loans already settled in the period: "
                       "their records are put back and settled again, in the run's one "
                       "transaction");
  settle_cmd
      ->add_option("--on-stop", s->on_stop,
                   "at a stop message: ask (the default on a terminal), continue, or end "
                   "(the default otherwise: the run ends and nothing is written)")
      ->check(CLI::IsMember({"ask", "continue", "end"}));
  settle_cmd
      ->add_option("--jobs", s->jobs, "threads that settle loans (default: the number of cores)")
      ->check(CLI::Range(1, 1024));
  settle_cmd->add_flag(
      "--no-cache", s->no_cache,
      "read every setting, concept variable and statement from the database each time");
  settle_cmd->add_flag("--quiet", s->quiet, "no progress bar and no summary on standard error");
  settle_cmd->add_flag("--strict", s->strict,
                       "a statement of the procedure that fails ends the run, writing nothing");
  // The parser takes any text here; its form is checked by parse_shard when the command runs.
  settle_cmd->add_option(
      "--shard", s->shard,
      "K/N: settle only the K-th of N disjoint slices of the loans, so that N processes "
      "settle the period together (PostgreSQL)");
  return {settle_cmd, [s, numero, valores] {
            // Presence can be asked only now, after parsing, and must be recorded before the
            // request is made from the arguments.
            s->numero_given = numero->count() > 0;
            s->valores_given = valores->count() > 0;
            return run_settle(*s);
          }};
}

}  // namespace duvak::cli
