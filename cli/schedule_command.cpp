// duvak schedule: what comes next for a loan. The loan is projected period
// by period on a scratch copy of the payroll that is thrown away: each period
// settled and closed as close does, until it is paid off or the periods
// asked for have passed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "cli/exit_codes.hpp"
#include "cli/output_file.hpp"
#include "cli/schedule_chart.hpp"
#include "deduction/duvak.hpp"
#include "refhost/balances.hpp"
#include "refhost/row_reader.hpp"
#include "settle/lifecycle.hpp"
#include "settle/settle.hpp"
#include "sql/connection_string.hpp"
#include "support/amount.hpp"
#include "support/day_number.hpp"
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

// A copy of the payroll file in the temporary folder, removed with its
// journal files when it goes.
class ScratchCopy {
 public:
  explicit ScratchCopy(sql::Connection& source) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/duvak-schedule-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw CommandError(kFailure, "cannot make a scratch file in " + pattern);
    ::close(fd);
    path_ = pattern;
    // An empty file may receive the copy.
    auto copy = source.prepare("VACUUM INTO ?");
    copy->bind_text(1, path_);
    copy->step();
  }
  ~ScratchCopy() {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      std::filesystem::remove(path_ + suffix, ignored);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Period {
  std::string id;
  DayNumber first = 0, last = 0;
};

// The loan as the projection needs it.
struct LoanFacts {
  std::string capital, interest, charge, late;  // the class's concept codes
  std::string payroll_type;
  bool fortnightly = false;
  DayNumber last_deduction = 0;
};

std::string text_of(sql::Statement& q, int column) {
  return q.column_type(column) == sql::ValueType::kNull ? std::string()
                                                        : std::string(q.column_text(column));
}

DayNumber date_of(sql::Statement& q, int column) {
  return parse_iso_date(text_of(q, column)).value_or(0);
}

LoanFacts loan_facts(sql::Connection& db, const std::string& loan) {
  auto msp = db.prepare(
      "SELECT MSP.Amortizacion, MSP.F_Ult_Dscto, CMP.Cpto_K, CMP.Cpto_I, CMP.Cpto_Cargo, "
      "CMP.Cpto_iM FROM MSP LEFT JOIN CMP ON CMP.Clase_pre = MSP.Clase_pre "
      "WHERE MSP.N_PRESTAMO = ?");
  msp->bind_text(1, loan);
  if (!msp->step()) throw CommandError(kUnknownKey, "no loan " + loan + " in MSP");
  LoanFacts facts;
  const double interval = msp->column_real(0);
  facts.last_deduction = date_of(*msp, 1);
  facts.capital = trim_right(text_of(*msp, 2));
  facts.interest = trim_right(text_of(*msp, 3));
  facts.charge = trim_right(text_of(*msp, 4));
  facts.late = trim_right(text_of(*msp, 5));
  // The payroll type whose periods are as long as the loan's installment
  // interval, else the nearest.
  auto types = db.prepare("SELECT Codigo, Dias FROM TNM ORDER BY Codigo");
  double best = -1;
  double best_days = 0;
  while (types->step()) {
    const double days = types->column_real(1);
    const double distance = days > interval ? days - interval : interval - days;
    if (best < 0 || distance < best) {
      best = distance;
      best_days = days;
      facts.payroll_type = text_of(*types, 0);
    }
  }
  if (best < 0) throw CommandError(kUnknownKey, "the payroll database has no payroll types (TNM)");
  facts.fortnightly = best_days <= 16;
  return facts;
}

// The periods of the payroll type that end after the loan's last deduction.
std::vector<Period> held_periods(sql::Connection& db, const LoanFacts& facts) {
  auto q = db.prepare(
      "SELECT Periodo, F_ini, F_Fin FROM CPR WHERE Tipo_Nomina = ? ORDER BY F_ini, Periodo");
  q->bind_text(1, facts.payroll_type);
  std::vector<Period> periods;
  while (q->step()) {
    Period p{text_of(*q, 0), date_of(*q, 1), date_of(*q, 2)};
    if (p.last > facts.last_deduction) periods.push_back(std::move(p));
  }
  return periods;
}

// The period after `last`, as the payroll type runs: a calendar month, or
// its first or second half. Added to CPR of the scratch copy.
Period next_period(sql::Connection& db, const LoanFacts& facts, DayNumber last) {
  const DayNumber first = last + 1;
  const CivilDate start = civil_date(first);
  const DayNumber month_end = day_number(start.month == 12 ? start.year + 1 : start.year,
                                         start.month == 12 ? 1 : start.month + 1, 1) -
                              1;
  char name[48];
  std::snprintf(name, sizeof name, "%04d-%02d", static_cast<int>(start.year),
                static_cast<int>(start.month));
  Period p{name, first, month_end};
  if (facts.fortnightly) {
    if (start.day <= 15) {
      p.last = day_number(start.year, start.month, 15);
      p.id += "-Q1";
    } else {
      p.id += "-Q2";
    }
  }
  auto taken = db.prepare("SELECT 1 FROM CPR WHERE Periodo = ?");
  taken->bind_text(1, p.id);
  if (taken->step()) p.id += "-" + facts.payroll_type;
  taken.reset();
  auto add = db.prepare(
      "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES (?, ?, ?, ?, ?, ?)");
  add->bind_text(1, p.id);
  add->bind_text(2, facts.payroll_type);
  add->bind_text(3, iso_date(p.first).value_or(""));
  add->bind_text(4, iso_date(p.last).value_or(""));
  add->bind_integer(5, start.year);
  add->bind_integer(6, start.month);
  add->step();
  return p;
}

class Capture final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { outcome = o; }
  void skipped(const LoanOutcome& o) override { outcome = o; }
  std::optional<LoanOutcome> outcome;
};

// NOLINTNEXTLINE(readability-function-cognitive-complexity): to split into named steps
std::vector<ScheduleRow> project(const ScheduleArguments& a, double& starting_balance,
                                 bool& paid_off) {
  if (!opened_by_mode(a.path)) {
    throw CommandError(kUsage, "schedule projects on a scratch copy of a SQLite payroll file; " +
                                   shown_database(a.path) + " is not one");
  }
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> source = open_payroll_to_read(a.path, mode);
  const LoanFacts facts = loan_facts(*source, a.loan);
  const ScratchCopy scratch(*source);
  source.reset();

  auto open = [&] { return open_payroll(scratch.path(), sql::OpenMode::kExisting); };
  auto balance_now = [&] {
    std::unique_ptr<sql::Connection> db = open();
    Balances balances(*db);
    return balances.balance(a.loan, facts.capital, 0, 0, std::nullopt);
  };
  starting_balance = balance_now();

  std::vector<Period> held;
  {
    std::unique_ptr<sql::Connection> db = open();
    held = held_periods(*db, facts);
  }
  std::vector<ScheduleRow> rows;
  std::size_t next_held = 0;
  DayNumber last = facts.last_deduction;
  paid_off = paid(starting_balance, a.decimals) <= 0;
  while (!paid_off && rows.size() < static_cast<std::size_t>(a.periods)) {
    Period period;
    {
      std::unique_ptr<sql::Connection> db = open();
      while (next_held < held.size()) {
        const Period& p = held[next_held];
        const EarlierResults earlier = earlier_results(*db, p.id, {a.loan});
        const auto found = earlier.find(a.loan);
        if (found == earlier.end() || !found->second.closed) break;
        ++next_held;  // closed already: the loan's record has moved past it
      }
      period = next_held < held.size() ? held[next_held++] : next_period(*db, facts, last);
    }
    last = period.last;

    SettleRequest request;
    request.period = period.id;
    request.loans = {a.loan};
    request.replace = true;
    request.cache = false;
    request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kGoOn; };
    Capture capture;
    request.jobs = 1;
    settle(open(), open, request, &DUVAK, capture);
    if (!capture.outcome) break;
    if (capture.outcome->error) {
      throw CommandError(kSkippedLoans, "loan " + a.loan + " cannot be settled in period " +
                                            period.id + ": " + *capture.outcome->error);
    }
    {
      std::unique_ptr<sql::Connection> db = open();
      close_period(*db, period.id, true, utc_now());
    }

    ScheduleRow row;
    row.period = period.id;
    for (const ResultRow& e : capture.outcome->entries) {
      if (e.concept_code == facts.capital) row.capital += e.amount;
      if (e.concept_code == facts.interest) row.interest += e.amount;
      if (e.concept_code == facts.charge) row.charge += e.amount;
      if (e.concept_code == facts.late) row.late += e.amount;
    }
    row.due = row.capital > 0 || row.interest > 0;
    row.balance = balance_now();
    paid_off = paid(row.balance, a.decimals) <= 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): to split into named steps
int run_schedule(const ScheduleArguments& a) {
  if (a.svg == "-" && a.format_given) {
    throw CommandError(kUsage,
                       "--svg - writes the chart to standard output, where --format would write "
                       "the schedule: give --svg a file, or leave --format out");
  }
  double starting = 0;
  bool paid_off = false;
  const std::vector<ScheduleRow> rows = project(a, starting, paid_off);
  ScheduleRow total;
  total.period = "Total";
  for (const ScheduleRow& r : rows) {
    total.capital += paid(r.capital, a.decimals);
    total.interest += paid(r.interest, a.decimals);
    total.charge += paid(r.charge, a.decimals);
    total.late += paid(r.late, a.decimals);
  }
  if (!a.svg.empty()) {
    write_output(a.svg, schedule_svg(a.loan, rows, a.decimals), "the chart");
    if (a.svg == "-") return kOk;
  }
  if (a.format == "json") {
    Json periods = Json::array();
    Json sums = {{"capital", 0.0}, {"interest", 0.0}, {"charge", 0.0}, {"late_interest", 0.0}};
    for (const ScheduleRow& r : rows) {
      periods.push_back({{"period", r.period},
                         {"due", r.due},
                         {"capital", r.capital},
                         {"interest", r.interest},
                         {"charge", r.charge},
                         {"late_interest", r.late},
                         {"balance", r.balance}});
      sums["capital"] = sums["capital"].get<double>() + r.capital;
      sums["interest"] = sums["interest"].get<double>() + r.interest;
      sums["charge"] = sums["charge"].get<double>() + r.charge;
      sums["late_interest"] = sums["late_interest"].get<double>() + r.late;
    }
    const Json doc = {{"loan", a.loan},
                      {"balance", starting},
                      {"periods", periods},
                      {"totals", sums},
                      {"paid_off", paid_off}};
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    return kOk;
  }
  const auto m = [&](double v) {
    return a.format == "csv" ? amount_digits(v, a.decimals) : amount_text(v, a.decimals);
  };
  if (a.format == "csv") {
    std::cout << "period,due,capital,interest,charge,late_interest,balance\n";
    for (const ScheduleRow& r : rows) {
      std::cout << r.period << ',' << (r.due ? "yes" : "no") << ',' << m(r.capital) << ','
                << m(r.interest) << ',' << m(r.charge) << ',' << m(r.late) << ',' << m(r.balance)
                << '\n';
    }
    return kOk;
  }
  using Row = std::vector<std::string>;
  std::vector<Row> table = {
      {"Period", "Due", "Capital", "Interest", "Charge", "Late interest", "Balance after"}};
  for (const ScheduleRow& r : rows) {
    table.push_back({r.period, r.due ? "yes" : "no", m(r.capital), m(r.interest), m(r.charge),
                     m(r.late), m(r.balance)});
  }
  table.push_back(
      {"Total", "", m(total.capital), m(total.interest), m(total.charge), m(total.late), ""});
  std::vector<std::size_t> width(table.front().size(), 0);
  for (const Row& r : table) {
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  }
  std::cout << "Loan " << a.loan << ": balance " << m(starting) << '\n' << '\n';
  for (std::size_t n = 0; n < table.size(); ++n) {
    if (n + 1 == table.size()) std::cout << '\n';
    const Row& r = table[n];
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const std::string pad(width[i] - r[i].size(), ' ');
      line += i < 2 ? r[i] + pad : pad + r[i];
      line += "  ";
    }
    std::cout << trim_right(line) << '\n';
  }
  std::cout << '\n'
            << (paid_off ? "Paid off after " + std::to_string(rows.size()) + " periods."
                         : "Not paid off after " + std::to_string(rows.size()) + " periods.")
            << '\n';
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
