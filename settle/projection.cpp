#include "settle/projection.hpp"

#include <cstdio>
#include <utility>

#include "refhost/balances.hpp"
#include "refhost/ledger.hpp"
#include "settle/lifecycle.hpp"
#include "settle/settle.hpp"
#include "support/amount.hpp"
#include "support/day_number.hpp"
#include "support/text.hpp"

namespace duvak {

NoPayrollTypes::NoPayrollTypes()
    : std::runtime_error("the payroll database has no payroll types (TNM)") {}

PeriodsOutOfTurn::PeriodsOutOfTurn(std::string open_period, bool open_settled,
                                   std::string later_period, std::int64_t later_run)
    : std::runtime_error("period " + later_period + " holds a current result of the loan (run " +
                         std::to_string(later_run) + ") while period " + open_period +
                         " is not closed for it"),
      open_period_(std::move(open_period)),
      open_settled_(open_settled),
      later_period_(std::move(later_period)),
      later_run_(later_run) {}

ProjectionSkipped::ProjectionSkipped(std::string period, const LoanOutcome& outcome)
    : std::runtime_error(outcome.error.value_or("")), period_(std::move(period)) {}

ProjectionRefused::ProjectionRefused(std::string period, const std::exception& refusal)
    : std::runtime_error(refusal.what()), period_(std::move(period)) {}

namespace {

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

// The payroll type whose periods are as long as the loan's installment
// interval, else the nearest; fortnightly when its periods last 16 days or
// fewer.
void choose_payroll_type(sql::Connection& db, double interval, LoanFacts& facts) {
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
  if (best < 0) throw NoPayrollTypes();
  facts.fortnightly = best_days <= 16;
}

LoanFacts loan_facts(sql::Connection& db, const std::string& loan) {
  auto msp = db.prepare(
      "SELECT MSP.Amortizacion, MSP.F_Ult_Dscto, CMP.Cpto_K, CMP.Cpto_I, CMP.Cpto_Cargo, "
      "CMP.Cpto_iM FROM MSP LEFT JOIN CMP ON CMP.Clase_pre = MSP.Clase_pre "
      "WHERE MSP.N_PRESTAMO = ?");
  msp->bind_text(1, loan);
  if (!msp->step()) throw UnknownLoans({loan});
  LoanFacts facts;
  const double interval = msp->column_real(0);
  facts.last_deduction = date_of(*msp, 1);
  facts.capital = trim_right(text_of(*msp, 2));
  facts.interest = trim_right(text_of(*msp, 3));
  facts.charge = trim_right(text_of(*msp, 4));
  facts.late = trim_right(text_of(*msp, 5));
  msp.reset();
  choose_payroll_type(db, interval, facts);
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

// The loan's current or closed result for the period, if any.
std::optional<EarlierResult> result_of(sql::Connection& db, const std::string& period,
                                       const std::string& loan) {
  const EarlierResults earlier = earlier_results(db, period, {loan});
  const auto found = earlier.find(loan);
  if (found == earlier.end()) return std::nullopt;
  return found->second;
}

// Refuses (PeriodsOutOfTurn) periods that cannot be closed in turn: a
// current result of the loan in a period after the first one not closed for
// it. A later period closed is passed over, as the projection passes over
// every closed one.
void check_in_turn(sql::Connection& db, const std::string& loan, const std::vector<Period>& held) {
  std::optional<std::size_t> open;
  bool open_settled = false;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const std::optional<EarlierResult> result = result_of(db, held[i].id, loan);
    if (result && result->closed) continue;
    if (!open) {
      open = i;
      open_settled = result.has_value();
    } else if (result) {
      throw PeriodsOutOfTurn(held[*open].id, open_settled, held[i].id, result->run);
    }
  }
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

// The projection of one loan on its scratch copy. One connection does the
// projection's own reading and writing; each period's run has its writer
// and its reader.
class Projector {
 public:
  Projector(sql::ScratchCopy& scratch, const ProjectionRequest& request, LoanFacts facts)
      : scratch_(scratch), request_(request), facts_(std::move(facts)), db_(scratch.connect()) {}

  Projection run() {
    Projection projection;
    projection.balance = balance_now();
    held_ = held_periods(*db_, facts_);
    check_in_turn(*db_, request_.loan, held_);
    last_ = facts_.last_deduction;
    projection.paid_off = paid_off(projection.balance);
    while (!projection.paid_off && projection.periods.size() < request_.periods) {
      const Period period = next();
      last_ = period.last;
      std::optional<ProjectedPeriod> row = settle_and_close(period);
      if (!row) break;
      projection.paid_off = paid_off(row->balance);
      projection.periods.push_back(std::move(*row));
    }
    return projection;
  }

 private:
  bool paid_off(double balance) const { return paid(balance, request_.decimals) <= 0; }

  double balance_now() {
    Balances balances(*db_);
    return balances.balance(request_.loan, facts_.capital, 0, 0, std::nullopt);
  }

  // The next period of the payroll's own not closed for the loan, else one
  // after the last.
  Period next() {
    while (next_held_ < held_.size()) {
      const std::optional<EarlierResult> result =
          result_of(*db_, held_[next_held_].id, request_.loan);
      if (!result || !result->closed) break;
      ++next_held_;  // closed already: the loan's record has moved past it
    }
    return next_held_ < held_.size() ? held_[next_held_++] : next_period(*db_, facts_, last_);
  }

  // Settles the loan in the period and closes it; none when the run settled
  // nothing of it.
  std::optional<ProjectedPeriod> settle_and_close(const Period& period) {
    SettleRequest request;
    request.period = period.id;
    request.loans = {request_.loan};
    request.replace = true;
    request.cache = false;
    request.on_stop = [](std::string_view, std::string_view) { return StopChoice::kGoOn; };
    request.jobs = 1;
    Capture capture;
    const auto open = [this] { return scratch_.connect(); };
    ProjectedPeriod row;
    try {
      settle(open(), open, request, request_.procedure, capture);
      if (!capture.outcome) return std::nullopt;
      if (capture.outcome->error) throw ProjectionSkipped(period.id, *capture.outcome);
      add_entries(*capture.outcome, row);
      why_no_capital(*capture.outcome, row);
      close_period(*db_, period.id, true, utc_now());
    } catch (const AlreadySettled& e) {
      throw ProjectionRefused(period.id, e);
    } catch (const RunNotCurrent& e) {
      throw ProjectionRefused(period.id, e);
    } catch (const PeriodIncomplete& e) {
      throw ProjectionRefused(period.id, e);
    }
    row.period = period.id;
    row.balance = balance_now();
    return row;
  }

  void add_entries(const LoanOutcome& outcome, ProjectedPeriod& row) const {
    for (const ResultRow& e : outcome.entries) {
      if (e.concept_code == facts_.capital) row.capital += e.amount;
      if (e.concept_code == facts_.interest) row.interest += e.amount;
      if (e.concept_code == facts_.charge) row.charge += e.amount;
      if (e.concept_code == facts_.late) row.late += e.amount;
    }
    row.due = row.capital > 0 || row.interest > 0;
  }

  // Why the settled period deducted no capital, from the call's record and
  // the ledger as the call read them, before the close moves them on: the
  // capital part is the installment less the interest, within the balance
  // less the ledger's payments.
  void why_no_capital(const LoanOutcome& outcome, ProjectedPeriod& row) {
    row.owed = balance_now();
    row.installment = outcome.msp.Cuota;
    if (row.capital > 0 || outcome.entries.empty() || facts_.capital.empty() || paid_off(row.owed))
      return;
    row.ledger = ledger_payments(*db_, outcome.msp);
    if (row.installment <= 0) {
      row.stop = CapitalStop::kInstallment;
    } else if (row.ledger >= row.owed) {
      row.stop = CapitalStop::kLedger;
    } else if (row.interest >= row.installment) {
      row.stop = CapitalStop::kInterest;
    }
  }

  sql::ScratchCopy& scratch_;
  const ProjectionRequest& request_;
  const LoanFacts facts_;
  std::unique_ptr<sql::Connection> db_;
  std::vector<Period> held_;
  std::size_t next_held_ = 0;
  DayNumber last_ = 0;
};

}  // namespace

Projection project_loan(std::unique_ptr<sql::Connection> payroll,
                        const ProjectionRequest& request) {
  LoanFacts facts = loan_facts(*payroll, request.loan);
  const std::unique_ptr<sql::ScratchCopy> scratch = payroll->scratch_copy();
  payroll.reset();
  Projector projector(*scratch, request, std::move(facts));
  return projector.run();
}

}  // namespace duvak
