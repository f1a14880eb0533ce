// duvak schedule: what comes next for a loan. The loan is projected period
// by period on a scratch copy of the payroll that is thrown away: each period
// settled and closed as close does, until it is paid off or the periods
// asked for have passed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/output_file.hpp"
#include "cli/report.hpp"
#include "cli/schedule_chart.hpp"
#include "deduction/duvak.hpp"
#include "refhost/period.hpp"
#include "settle/projection.hpp"
#include "settle/settle.hpp"
#include "sql/connection_string.hpp"
#include "sql/sqlite_connection.hpp"
#include "support/amount.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using Json = nlohmann::ordered_json;

struct ScheduleArguments {
  std::string path;
  std::string loan;
  int periods = 360;
  std::string format = "table";
  int decimals = kDefaultDecimals;
  std::string svg;
  bool format_given = false;
};

// Why the loan cannot be projected from periods that cannot be closed in
// turn, and what makes them so.
std::string out_of_turn(const std::string& loan, const PeriodsOutOfTurn& e) {
  const std::string run = std::to_string(e.later_run());
  return e.open_settled()
             ? trf("loan {0} has a current result of period {1} (run {2}) while period {3} is not "
                   "closed for it: that result was settled from a record that closing {3} moves "
                   "on, so the two cannot both be closed in turn, as the schedule closes them. "
                   "Revert run {2}, close {3}, then settle {1} again; nothing was changed",
                   {loan, e.later_period(), run, e.open_period()})
             : trf("loan {0} has a current result of period {1} (run {2}) while period {3} is not "
                   "closed for it: that result was settled from a record that closing {3} moves "
                   "on, so the two cannot both be closed in turn, as the schedule closes them. "
                   "Revert run {2}, settle and close {3}, then settle {1} again; nothing was "
                   "changed",
                   {loan, e.later_period(), run, e.open_period()});
}

// The loan's projection, each refusal told in the command's words.
Projection project(const ScheduleArguments& a) {
  sql::OpenMode mode;
  ProjectionRequest request;
  request.loan = a.loan;
  request.periods = static_cast<std::size_t>(a.periods);
  request.decimals = a.decimals;
  request.procedure = &DUVAK;
  try {
    return project_loan(open_payroll_to_read(a.path, mode), request);
  } catch (const UnknownLoans&) {
    throw CommandError(kUnknownKey, trf("no loan {0} in MSP", {a.loan}));
  } catch (const NoPayrollTypes& e) {
    throw CommandError(kUnknownKey, in_reader_language(e.what()));
  } catch (const sql::CannotCopy& e) {
    throw CommandError(kUsage, trf("schedule projects on a scratch copy of the payroll, and {0} "
                                   "cannot be copied ({1})",
                                   {shown_database(a.path), e.driver_error()}));
  } catch (const PeriodsOutOfTurn& e) {
    throw CommandError(kPeriodIncomplete, out_of_turn(a.loan, e));
  } catch (const BadPeriod& e) {
    throw CommandError(kBadPeriod, in_reader_language(e.what()));
  } catch (const ProjectionSkipped& e) {
    throw CommandError(kSkippedLoans, trf("loan {0} cannot be settled in period {1}: {2}",
                                          {a.loan, e.period(), in_reader_language(e.what())}));
  } catch (const ProjectionRefused& e) {
    throw CommandError(kPeriodIncomplete,
                       trf("loan {0} cannot be projected past period {1}, which the scratch copy "
                           "refuses to settle and close ({2}); nothing was changed",
                           {a.loan, e.period(), in_reader_language(e.what())}));
  }
}

// The reason a period deducted no capital, for programs.
Json stop_name(CapitalStop stop) {
  switch (stop) {
    case CapitalStop::kInstallment:
      return "installment not positive";
    case CapitalStop::kLedger:
      return "ledger payments reach the balance";
    case CapitalStop::kInterest:
      return "interest takes up the installment";
    case CapitalStop::kNone:
      break;
  }
  return nullptr;
}

// Whether two periods stopped for the same reason on the same figures.
bool same_stop(const ScheduleRow& a, const ScheduleRow& b) {
  return a.stop == b.stop && a.owed == b.owed && a.ledger == b.ledger &&
         (a.stop == CapitalStop::kInstallment || a.installment == b.installment);
}

// Why capital stopped although a balance remained: a sentence for each run
// of periods that stopped for the same reason on the same figures, in the
// reader's language.
std::vector<std::string> stop_notes(const ScheduleArguments& a, const Projection& projection) {
  const auto m = [&](double v) { return reader_number(amount_text(v, a.decimals)); };
  const std::vector<ScheduleRow>& rows = projection.periods;
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i + 1;
    while (end < rows.size() && same_stop(rows[end], rows[i])) ++end;
    const ScheduleRow& r = rows[i];
    const ScheduleRow& last = rows[end - 1];
    const std::string when =
        end - i == 1 ? trf("In {0}", {r.period}) : trf("From {0} to {1}", {r.period, last.period});
    switch (r.stop) {
      case CapitalStop::kInstallment:
        notes.push_back(
            last.installment == r.installment
                ? trf("{0} no capital is deducted although the loan owes {1}: its installment is "
                      "not positive ({2}), so nothing of it is capital.",
                      {when, m(r.owed), m(r.installment)})
                : trf("{0} no capital is deducted although the loan owes {1}: its installment is "
                      "not positive (from {2} in {3} to {4} in {5}), so nothing of it is capital.",
                      {when, m(r.owed), m(r.installment), r.period, m(last.installment),
                       last.period}));
        break;
      case CapitalStop::kLedger:
        notes.push_back(
            trf("{0} no capital is deducted although the loan owes {1}: the ledger "
                "records {2} paid, which reaches the balance, and the capital part "
                "never exceeds the balance less the ledger's payments.",
                {when, m(r.owed), m(r.ledger)}));
        break;
      case CapitalStop::kInterest:
        notes.push_back(
            trf("{0} no capital is deducted although the loan owes {1}: the interest "
                "takes up the whole installment of {2}.",
                {when, m(r.owed), m(r.installment)}));
        break;
      case CapitalStop::kNone:
        break;
    }
    i = end;
  }
  return notes;
}

// The periods of the payroll without a payroll type that end after the
// loan's last deduction: the schedule, which runs on the periods of one
// payroll type, leaves them out, and says so.
void tell_untyped_periods(const ScheduleArguments& a) {
  sql::OpenMode mode;
  const std::unique_ptr<sql::Connection> db = open_payroll_to_read(a.path, mode);
  const std::unique_ptr<sql::Statement> untyped = db->prepare(
      "SELECT C.Periodo FROM CPR C, MSP M WHERE M.N_PRESTAMO = ?"
      " AND TRIM(COALESCE(C.Tipo_Nomina, '')) = ''"
      " AND (C.F_Fin IS NULL OR C.F_Fin > COALESCE(M.F_Ult_Dscto, ''))"
      " ORDER BY C.F_ini, C.Periodo");
  untyped->bind_text(1, a.loan);
  while (untyped->step()) {
    say(
        trf("warning: period {0} is left out of the schedule: CPR.Tipo_Nomina: the period has "
            "no payroll type",
            {untyped->column_text(0)}));
  }
}

void write_json(const ScheduleArguments& a, const Projection& projection) {
  Json periods = Json::array();
  Json sums = {{"capital", 0.0}, {"interest", 0.0}, {"charge", 0.0}, {"late_interest", 0.0}};
  for (const ScheduleRow& r : projection.periods) {
    periods.push_back({{"period", r.period},
                       {"due", r.due},
                       {"capital", r.capital},
                       {"interest", r.interest},
                       {"charge", r.charge},
                       {"late_interest", r.late},
                       {"balance", r.balance},
                       {"capital_stop", stop_name(r.stop)}});
    sums["capital"] = sums["capital"].get<double>() + r.capital;
    sums["interest"] = sums["interest"].get<double>() + r.interest;
    sums["charge"] = sums["charge"].get<double>() + r.charge;
    sums["late_interest"] = sums["late_interest"].get<double>() + r.late;
  }
  const Json doc = {{"loan", a.loan},
                    {"balance", projection.balance},
                    {"periods", periods},
                    {"totals", sums},
                    {"paid_off", projection.paid_off}};
  std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// csv for people: a period named like a formula is neutralised as the
// report's csv neutralises its texts; json keeps it as it is.
void write_csv(const ScheduleArguments& a, const Projection& projection) {
  const auto m = [&](double v) { return amount_digits(v, a.decimals); };
  std::cout << "period,due,capital,interest,charge,late_interest,balance\n";
  for (const ScheduleRow& r : projection.periods) {
    std::cout << csv_field(r.period, false) << ',' << (r.due ? "yes" : "no") << ',' << m(r.capital)
              << ',' << m(r.interest) << ',' << m(r.charge) << ',' << m(r.late) << ','
              << m(r.balance) << '\n';
  }
}

using TableRow = std::vector<std::string>;

// The rows of the table, its head first and the totals last: the totals are
// of the amounts as the payroll pays them.
std::vector<TableRow> table_rows(const ScheduleArguments& a, const Projection& projection) {
  const auto m = [&](double v) { return reader_number(amount_text(v, a.decimals)); };
  std::vector<TableRow> table = {{tr("Period"), tr("Due"), tr("Capital"), tr("Interest"),
                                  tr("Charge"), tr("Late interest"), tr("Balance after")}};
  ScheduleRow total;
  for (const ScheduleRow& r : projection.periods) {
    table.push_back({r.period, r.due ? tr("yes") : tr("no"), m(r.capital), m(r.interest),
                     m(r.charge), m(r.late), m(r.balance)});
    total.capital += paid(r.capital, a.decimals);
    total.interest += paid(r.interest, a.decimals);
    total.charge += paid(r.charge, a.decimals);
    total.late += paid(r.late, a.decimals);
  }
  table.push_back(
      {tr("Total"), "", m(total.capital), m(total.interest), m(total.charge), m(total.late), ""});
  return table;
}

// The columns a text takes: one for each character (the headings' accented
// letters are two bytes in UTF-8).
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The table in columns as wide as their widest value: the period and the
// due mark to the left, the amounts to the right; a blank line before the
// totals.
void write_table(const ScheduleArguments& a, const Projection& projection) {
  const std::vector<TableRow> table = table_rows(a, projection);
  std::vector<std::size_t> width(table.front().size(), 0);
  for (const TableRow& r : table) {
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], columns(r[i]));
  }
  std::cout << trf("Loan {0}: balance {1}",
                   {a.loan, reader_number(amount_text(projection.balance, a.decimals))})
            << '\n'
            << '\n';
  for (std::size_t n = 0; n < table.size(); ++n) {
    if (n + 1 == table.size()) std::cout << '\n';
    const TableRow& r = table[n];
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const std::string pad(width[i] - columns(r[i]), ' ');
      line += i < 2 ? r[i] + pad : pad + r[i];
      line += "  ";
    }
    std::cout << trim_right(line) << '\n';
  }
  const std::vector<std::string> notes = stop_notes(a, projection);
  if (!notes.empty()) std::cout << '\n';
  for (const std::string& note : notes) std::cout << note << '\n';
  const std::size_t n = projection.periods.size();
  const std::string count = reader_number(std::to_string(n));
  std::cout
      << '\n'
      << (projection.paid_off
              ? trf(trn("Paid off after {0} period.", "Paid off after {0} periods.", n), {count})
              : trf(trn("Not paid off after {0} period.", "Not paid off after {0} periods.", n),
                    {count}))
      << '\n';
}

}  // namespace

Projection projected_schedule(const std::string& path, const std::string& loan) {
  ScheduleArguments a;
  a.path = path;
  a.loan = loan;
  return project(a);
}

namespace {

// What a signal that ends the schedule says, in the reader's language; made
// before the handler is installed, and never changed after.
std::string g_interrupted_text;  // NOLINT(cert-err58-cpp): an empty string

// A signal ends the schedule at once: nothing of the payroll was changed,
// and its scratch copy goes with it.
extern "C" void on_schedule_interrupt(int) {
  sql::remove_scratch_files_now();
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, g_interrupted_text.data(), g_interrupted_text.size());
  _exit(kInterrupted);
}

void remove_scratch_copy_on_interrupt() {
  g_interrupted_text =
      "\nduvak: " + tr("interrupted: the schedule ends; nothing was changed") + "\n";
  struct sigaction action {};
  action.sa_handler = on_schedule_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int run_schedule(const ScheduleArguments& a) {
  remove_scratch_copy_on_interrupt();
  if (a.svg == "-" && a.format_given) {
    throw CommandError(kUsage,
                       tr("--svg - writes the chart to standard output, where --format would "
                          "write the schedule: give --svg a file, or leave --format out"));
  }
  const Projection projection = project(a);
  tell_untyped_periods(a);
  if (!a.svg.empty()) {
    write_output(a.svg, schedule_svg(a.loan, projection.periods, a.decimals), tr("the chart"));
    if (a.svg == "-") return kOk;
  }
  if (a.format == "json") {
    write_json(a, projection);
  } else if (a.format == "csv") {
    write_csv(a, projection);
  } else {
    write_table(a, projection);
  }
  return kOk;
}

}  // namespace

Command add_schedule_command(CLI::App& app) {
  auto a = std::make_shared<ScheduleArguments>();
  CLI::App* schedule = app.add_subcommand(
      "schedule",
      "Project a loan period by period, each settled and closed as close does, on a scratch "
      "copy of the payroll that is thrown away, until it is paid off.");
  schedule->add_option("DB", a->path, "the payroll database: a SQLite file")->required();
  schedule->add_option("--loan", a->loan, "the loan (N_PRESTAMO)")->required();
  schedule->add_option("--periods", a->periods, "at most this many periods (default 360)")
      ->check(CLI::Range(1, 100000));
  CLI::Option* format = schedule->add_option("--format", a->format, "table (default), csv or json")
                            ->check(CLI::IsMember({"table", "csv", "json"}));
  schedule->add_option("--svg", a->svg,
                       "also draw the schedule as an SVG chart in this file; - writes the chart "
                       "to standard output instead of the schedule");
  add_decimals_option(*schedule, a->decimals);
  return {schedule, [a, format] {
            a->format_given = format->count() > 0;
            return run_schedule(*a);
          }};
}

}  // namespace duvak::cli
