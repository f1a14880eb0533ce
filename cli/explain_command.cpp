// duvak explain: why a loan's deduction is what it is. With --period the loan
// is settled as a dry run with tracing forced on for that call only (in a
// period that has its result, from the records that result's run found);
// with --run the account is made from what the stored run kept.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/stored_call.hpp"
#include "deduction/duvak.hpp"
#include "explain/explanation.hpp"
#include "refhost/period.hpp"
#include "refhost/reference_host.hpp"
#include "settle/lifecycle.hpp"
#include "support/amount.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using Json = nlohmann::ordered_json;

struct ExplainArguments {
  std::string path;
  std::optional<std::string> period;
  std::optional<std::int64_t> run;
  std::string loan;
  std::string format = "text";
  int decimals = kDefaultDecimals;
};

void require_loan(sql::Connection& db, const std::string& loan) {
  auto q = db.prepare("SELECT 1 FROM MSP WHERE N_PRESTAMO = ?");
  q->bind_text(1, loan);
  if (!q->step()) throw CommandError(kUnknownKey, trf("no loan {0} in MSP", {loan}));
}

PeriodRecords period_of(sql::Connection& db, const std::string& period) {
  try {
    PeriodRecords records = load_period(db, period);
    require_sound_period(records, period);
    return records;
  } catch (const UnknownPeriod& e) {
    throw CommandError(kUnknownKey, trf("{0}; the periods are: {1}",
                                        {in_reader_language(e.what()),
                                         e.known().empty() ? tr("none") : joined(e.known())}));
  } catch (const BadPeriod& e) {
    throw CommandError(kBadPeriod, in_reader_language(e.what()));
  }
}

// Where the period already has a result for the loan, the records it is
// settled from: those the result's run found (its record, and its balance
// and ledger rows as closing it found them), never what later periods moved; for a run
// that kept no copy, the record as it was before the run where it rewrote
// it.
explain::CallRecord::Over settle_over(sql::Connection& db, const ExplainArguments& a,
                                      const EarlierResults& earlier, RunSettings& settings) {
  using Over = explain::CallRecord::Over;
  const EarlierResult& result = earlier.at(a.loan);
  if (!settle_as_found(db, a.loan, result, settings)) {
    settings.restored = restored_records(earlier);
    return result.closed ? Over::kPosted : Over::kBefore;
  }
  return result.closed ? Over::kFoundClosed : Over::kFound;
}

// Settles the loan as a dry run with tracing on; where the period already has
// a result for it, from the records that result's run settled from.
explain::CallRecord dry_run(const ExplainArguments& a) {
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(a.path, mode);
  require_loan(*db, a.loan);
  RunSettings settings;
  settings.period = period_of(*db, *a.period);
  settings.cache = false;
  settings.force_trace = true;
  const EarlierResults earlier = earlier_results(*db, *a.period, {a.loan});
  std::optional<explain::CallRecord::Over> over;
  if (earlier.contains(a.loan)) over = settle_over(*db, a, earlier, settings);
  settings.on_stop = [](std::string_view, std::string_view) { return StopChoice::kGoOn; };

  ReferenceHost host(std::move(db), settings);
  LoanOutcome outcome = host.settle_loan(a.loan, &DUVAK);
  if (outcome.error) {
    throw CommandError(kSkippedLoans, trf("loan {0} cannot be settled: {1}",
                                          {a.loan, in_reader_language(*outcome.error)}));
  }
  explain::CallRecord call;
  call.loan = a.loan;
  call.employee = outcome.employee;
  call.period = *a.period;
  call.trace = std::move(outcome.trace);
  call.entries = std::move(outcome.entries);
  call.stops = std::move(outcome.stops);
  call.warnings = std::move(outcome.warnings);
  if (over && (*over != explain::CallRecord::Over::kBefore || earlier.at(a.loan).before)) {
    call.settled_again_over = earlier.at(a.loan).run;
    call.over = *over;
  }
  call.context = context_of(host, a.loan);
  return call;
}

// What the stored run kept of the loan: its entries and its trace rows, and
// the loan's records as the database holds them now (its record as the run
// found it, where the run kept it).
explain::CallRecord stored(const ExplainArguments& a) {
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(a.path, mode);
  const RunInfo run = find_run(*db, *a.run);
  const std::vector<StoredLoan> loans = stored_loans(*db, *a.run, {a.loan});
  const StoredLoan& loan = loans.front();
  if (loan.error) {
    throw CommandError(kSkippedLoans,
                       trf("run {0} skipped loan {1}: {2}",
                           {std::to_string(*a.run), a.loan, in_reader_language(*loan.error)}));
  }
  explain::CallRecord call = stored_call(*db, run, loan);
  std::shared_ptr<RestoredRecords> put_back;
  const EarlierResults earlier = earlier_results(*db, run.period, {a.loan});
  if (const auto found = earlier.find(a.loan); found != earlier.end() &&
                                               found->second.run == *a.run &&
                                               (found->second.found || found->second.before)) {
    put_back = std::make_shared<RestoredRecords>();
    put_back->emplace(a.loan, found->second.found ? *found->second.found : *found->second.before);
  }
  db.reset();
  if (const auto host = context_host_for(a.path, run.period, put_back)) add_context(*host, call);
  return call;
}

Json json_of(const explain::Explanation& e) {
  Json parts = Json::array();
  for (const explain::Part& part : e.parts) {
    Json figures = Json::object();
    // Figures are keyed by name, so a name repeated within one part would keep only its last
    // value. The ordered JSON type keeps them in the order of the explanation.
    for (const explain::Figure& f : part.figures) figures[f.name] = f.value;
    parts.push_back({{"part", part.key},
                     {"title", part.title},
                     {"text", part.sentences},
                     {"figures", figures}});
  }
  Json entries = Json::array();
  for (const explain::EntryMeaning& entry : e.entries) {
    entries.push_back(
        {{"concept", entry.concept_code}, {"amount", entry.amount}, {"meaning", entry.meaning}});
  }
  return {{"loan", e.loan},     {"employee", e.employee},
          {"period", e.period}, {"run", e.run ? Json(*e.run) : Json(nullptr)},
          {"traced", e.traced}, {"parts", parts},
          {"entries", entries}};
}

// The account's texts with what they hold of the data (an id, a loan number,
// a concept's name) escaped as the table escapes it: one line stays one line.
explain::Explanation for_terminal(explain::Explanation e) {
  const auto escape = [](std::string& text) { text = display_text(text).text; };
  escape(e.heading);
  for (explain::Part& part : e.parts) {
    escape(part.title);
    for (std::string& sentence : part.sentences) escape(sentence);
  }
  return e;
}

int run_explain(const ExplainArguments& a) {
  const explain::CallRecord call = a.run ? stored(a) : dry_run(a);
  // json gives every amount exactly, in its words too, and its words in
  // English whatever the reader's language: it is for programs.
  const bool json = a.format == "json";
  const explain::Explanation explanation = explain::explain_call(
      call, json ? -1 : a.decimals, json ? explain::english_words() : reader_words());
  if (a.format == "json") {
    std::cout << json_of(explanation).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    std::cout << explain::explanation_text(for_terminal(explanation));
  }
  return kOk;
}

}  // namespace

std::string explanation_of(const std::string& path, const std::optional<std::string>& period,
                           const std::optional<std::int64_t>& run, const std::string& loan,
                           const explain::Words& words) {
  ExplainArguments a;
  a.path = path;
  a.period = period;
  a.run = run;
  a.loan = loan;
  const explain::CallRecord call = a.run ? stored(a) : dry_run(a);
  return explain::explanation_text(for_terminal(explain::explain_call(call, a.decimals, words)));
}

Command add_explain_command(CLI::App& app) {
  auto a = std::make_shared<ExplainArguments>();
  CLI::App* explain_cmd = app.add_subcommand(
      "explain",
      "Explain a loan's deduction figure by figure: settled as a dry run with tracing on "
      "(--period), or from a stored run (--run).");
  explain_cmd->add_option("DB", a->path, kDatabaseHelp)->required();
  CLI::Option* period = explain_cmd->add_option(
      "--period", a->period, "settle the loan in this payroll period as a dry run, traced");
  CLI::Option* run =
      explain_cmd->add_option("--run", a->run, "explain the loan as this stored run settled it");
  period->excludes(run);
  explain_cmd->add_option("--loan", a->loan, "the loan (N_PRESTAMO)")->required();
  explain_cmd->add_option("--format", a->format, "text (default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  add_decimals_option(*explain_cmd, a->decimals);
  return {explain_cmd, [a, period, run] {
            if (period->count() == 0 && run->count() == 0) {
              throw CommandError(kUsage, tr("explain: --period or --run is needed"));
            }
            return run_explain(*a);
          }};
}

}  // namespace duvak::cli
