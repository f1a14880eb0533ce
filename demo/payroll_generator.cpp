#include "demo/payroll_generator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "demo/seed_rows.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"

namespace duvak::demo {
namespace {

// splitmix64: small, fast, and the same sequence on every platform for a
// seed, which the standard library's distributions do not promise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number from `low` to `high`, both included.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // True with the chance `percent` in a hundred.
  bool chance(int percent) { return between(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

std::string iso(DayNumber day) {
  const CivilDate d = civil_date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(d.year),
                static_cast<int>(d.month), static_cast<int>(d.day));
  return text;
}

DayNumber month_end(std::int32_t year, std::int32_t month) {
  return day_number(year, month, days_in_month(year, month));
}

// An amount in whole cents, exact as a decimal.
double cents(std::int64_t value) { return static_cast<double>(value) / 100.0; }

constexpr const char* kFixedRows = R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES
  ('MSP:GenNomina', 'C'),
  ('MSP:DEBUGDUVAK', '0');

INSERT INTO CMP (Clase_pre, Cpto_K, Cpto_I, Cpto_Cargo, Cpto_iM, Ajuste_Sld, Tasa_Cargo, Valor_Min,
                 Tasa_IM, Puntos_IM, TIPINT_IM, MONEDAINTM, Suma_Ptos) VALUES
  ('LIBRE',  'K100', 'I100', 'S100', 'M100', 0, 1.44, 1000000, 24,  0,   'Fija',   '',    'N'),
  ('VIVIEN', 'K200', 'I200', 'S200', 'M200', 0, 0.96, 0,        0,  2,   'Moneda', 'DTF', 'S'),
  ('CALAMI', 'K300', '',     '',     '',     0, 0,    0,        0,  0,   'Fija',   '',    'N'),
  ('VEHIC',  'K400', 'I400', 'S400', 'M400', 0, 1.20, 5000000,  0,  1.5, 'Moneda', 'IBR', 'N'),
  ('EDUCA',  'K500', 'I500', '',     'M500', 0, 0,    0,        18, 0,   'Fija',   '',    'N');

INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES
  ('K200', 'Msp:CtlPag', 'S'),
  ('K400', 'Msp:CtlPag', 'S');
)sql";

struct LoanClass {
  const char* code;
  const char* capital_concept;
  int weight;                         // in a hundred loans
  std::int64_t min_value, max_value;  // in thousands
  int min_months, max_months;
};

constexpr LoanClass kClasses[] = {
    {"LIBRE", "K100", 45, 500, 30000, 12, 72},  {"VIVIEN", "K200", 15, 30000, 250000, 60, 240},
    {"CALAMI", "K300", 10, 200, 3000, 6, 24},   {"VEHIC", "K400", 20, 10000, 90000, 24, 84},
    {"EDUCA", "K500", 10, 1000, 15000, 12, 48},
};

const LoanClass& pick_class(Random& random) {
  std::int64_t roll = random.between(0, 99);
  for (const LoanClass& c : kClasses) {
    if (roll < c.weight) return c;
    roll -= c.weight;
  }
  return kClasses[0];
}

class Inserter {
 public:
  Inserter(sql::Connection& db, std::string_view statement) : statement_(db.prepare(statement)) {}
  Inserter& text(std::string_view value) {
    statement_->bind_text(++index_, value);
    return *this;
  }
  Inserter& null() {
    statement_->bind_null(++index_);
    return *this;
  }
  Inserter& integer(std::int64_t value) {
    statement_->bind_integer(++index_, value);
    return *this;
  }
  Inserter& real(double value) {
    statement_->bind_real(++index_, value);
    return *this;
  }
  Inserter& date(DayNumber day) { return day > 0 ? text(iso(day)) : null(); }
  void insert() {
    statement_->step();
    statement_->reset();
    index_ = 0;
  }

 private:
  std::unique_ptr<sql::Statement> statement_;
  int index_ = 0;
};

constexpr std::int32_t kLastRateYear = 2025;

void add_periods(sql::Connection& db) {
  Inserter period(
      db,
      "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES (?, ?, ?, ?, ?, ?)");
  char name[32];
  for (std::int32_t year = 2024; year <= kLastRateYear; ++year) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      std::snprintf(name, sizeof name, "%04d-%02d", static_cast<int>(year),
                    static_cast<int>(month));
      const DayNumber first = day_number(year, month, 1);
      const DayNumber last = month_end(year, month);
      period.text(name).text("MEN").date(first).date(last).integer(year).integer(month).insert();
      period.text(std::string(name) + "-Q1")
          .text("QUI")
          .date(first)
          .date(first + 14)
          .integer(year)
          .integer(month)
          .insert();
      period.text(std::string(name) + "-Q2")
          .text("QUI")
          .date(first + 15)
          .date(last)
          .integer(year)
          .integer(month)
          .insert();
    }
  }
}

// Two rates a month (published on the 1st, revised on the 15th) of each
// origin, a random walk in hundredths of a percent.
std::int64_t add_rates(sql::Connection& db, Random& random, std::int32_t months) {
  Inserter rate(db, "INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES (?, ?, ?)");
  std::int64_t rows = 0;
  for (const auto& [origin, start] : {std::pair{"DTF", 1100}, std::pair{"IBR", 950}}) {
    std::int64_t level = start;
    for (std::int32_t m = months - 1; m >= 0; --m) {
      const std::int32_t index = kLastRateYear * 12 + 11 - m;
      const std::int32_t year = index / 12;
      const std::int32_t month = index % 12 + 1;
      level = std::max<std::int64_t>(200,
                                     std::min<std::int64_t>(2500, level + random.between(-40, 40)));
      rate.text(origin).date(day_number(year, month, 1)).real(cents(level)).insert();
      rate.text(origin)
          .date(day_number(year, month, 15))
          .real(cents(level - random.between(0, 10)))
          .insert();
      rows += 2;
    }
  }
  return rows;
}

// What a loan's ledger rows are drawn from.
struct LoanPayments {
  const char* employee;
  const char* number;
  std::int64_t valor;
  std::int64_t cuota;
  std::int32_t months;
  // The most that the extraordinary payments not yet applied may add up to;
  // none on odd loans.
  std::optional<std::int64_t> marked_limit;
};

// The ledger of a loan, `rows` rows: installments applied at month ends, now
// and then an extraordinary payment not yet applied, marked 'X'.
void add_ledger_rows(Inserter& ledger, Random& random, const LoanPayments& loan,
                     std::int64_t rows) {
  std::int64_t marked = 0;
  for (std::int64_t r = rows; r > 0; --r) {
    const bool extraordinary = random.chance(8);
    const std::int32_t back = static_cast<std::int32_t>(r);
    const std::int32_t index = 2023 * 12 + 11 - back + 1;
    const DayNumber day =
        extraordinary ? day_number(2024, 1, static_cast<std::int32_t>(random.between(2, 28)))
                      : month_end(index / 12, index % 12 + 1);
    const std::int64_t amount = extraordinary
                                    ? loan.valor / random.between(5, 20)
                                    : std::max<std::int64_t>(loan.cuota, loan.valor / loan.months);
    // The excluded part of an extraordinary payment: a tenth, in whole units.
    const std::int64_t tenth = amount / 10;
    const std::int64_t excluded = extraordinary && random.chance(30) ? tenth : 0;
    // A payment past the limit is one already applied: it carries no mark.
    const bool mark =
        extraordinary && (!loan.marked_limit || marked + amount - excluded <= *loan.marked_limit);
    if (mark) marked += amount - excluded;
    ledger.text(loan.employee)
        .text(loan.number)
        .date(day)
        .real(static_cast<double>(amount))
        .real(static_cast<double>(excluded))
        .text(mark ? "X" : "")
        .insert();
  }
}

// Ledger rows of the employee's loans paid off before, which stay in the
// ledger: each loan of the payroll (number `n`) brings its share, `rows` rows
// under the number "C" and its own.
// `n` and `rows` look alike to clang-tidy; the one call names them.
void add_paid_off_ledger_rows(Inserter& ledger, Random& random, const char* employee,
                              // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
                              std::int64_t n, std::int64_t rows) {
  if (rows <= 0) return;
  char paid_off_number[32];
  std::snprintf(paid_off_number, sizeof paid_off_number, "C%08lld", static_cast<long long>(n));
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::int32_t index = 2015 * 12 + static_cast<std::int32_t>(random.between(0, 8 * 12 - 1));
    ledger.text(employee)
        .text(paid_off_number)
        .date(month_end(index / 12, index % 12 + 1))
        .real(static_cast<double>(random.between(20, 2000) * 1000))
        .real(0.0)
        .text("")
        .insert();
  }
}

// The level installment that pays `balance` off in `installments` at the
// yearly rate `rate` (percent) over periods of `spacing` days, as a
// regenerated installment works it out, to a whole unit up and one unit
// more, so that the interest rounded to a whole unit each period never
// leaves a remainder past the term.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named at the one call
std::int64_t level_installment(std::int64_t balance, double rate, std::int32_t spacing,
                               bool calendar_days, std::int64_t installments) {
  const double n = static_cast<double>(std::max<std::int64_t>(installments, 1));
  const double w = round_decimal(rate * spacing / ((calendar_days ? 365.0 : 360.0) * 100.0), 8);
  const double b = static_cast<double>(balance);
  if (w <= 0) return static_cast<std::int64_t>(std::ceil(b / n)) + 1;
  const double x = std::pow(1 + w, n);
  return static_cast<std::int64_t>(std::ceil(b * w * x / (x - 1))) + 1;
}

// The tables a payroll's loans are written to, and the random sequences
// they are drawn from.
struct PayrollWriter {
  PayrollWriter(sql::Connection& db, const GeneratorOptions& generator_options)
      : options(generator_options),
        random(options.seed),
        // The paid-off loans draw from a sequence of their own, so that the
        // payroll's own rows are the same with them and without.
        paid_off_random(~options.seed),
        loans(db,
              "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto,"
              " F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido,"
              " Amortizacion, CuotasPag, TipoDias, Pag_Interes)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        ledger(db,
               "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca)"
               " VALUES (?, ?, ?, ?, ?, ?)"),
        balance(db,
                "INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo)"
                " VALUES (?, ?, ?, ?, ?, ?)") {}

  // Loan number `n` of employee number `employee_no`, its ledger and balances.
  void add_loan(std::int64_t n, std::int64_t employee_no, GeneratedPayroll& made);

  const GeneratorOptions& options;
  Random random;
  Random paid_off_random;
  Inserter loans;
  Inserter ledger;
  Inserter balance;
};

// The month of a loan's last deduction in 2023: the one drawn on odd loans,
// December on the others.
std::int32_t odd_month(std::int64_t drawn, bool odd_loans) {
  return odd_loans ? static_cast<std::int32_t>(drawn) : 12;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named at the one call
void PayrollWriter::add_loan(std::int64_t n, std::int64_t employee_no, GeneratedPayroll& made) {
  const DayNumber end_2023 = day_number(2023, 12, 31);
  const DayNumber start_2015 = day_number(2015, 1, 1);
  char number[32];
  char employee[32];
  std::snprintf(number, sizeof number, "P%08lld", static_cast<long long>(n));
  std::snprintf(employee, sizeof employee, "E%07lld", static_cast<long long>(employee_no));

  const LoanClass& c = pick_class(random);
  const bool quincenal = random.chance(20);
  const std::int32_t spacing = quincenal ? 15 : 30;
  const std::int32_t months = static_cast<std::int32_t>(random.between(c.min_months, c.max_months));
  const std::int32_t plazo = months * 30;
  const std::int64_t valor = random.between(c.min_value, c.max_value) * 1000;
  const std::int32_t run_months = static_cast<std::int32_t>(random.between(0, months - 1));
  const std::int32_t days_run = run_months * 30;
  const DayNumber fecha =
      std::max(start_2015, end_2023 - days_run - static_cast<DayNumber>(random.between(0, 40)));
  const std::int64_t paid = valor * run_months / months * random.between(80, 100) / 100;
  const double rate = cents(random.between(0, 28) * 50 + (c.code[0] == 'C' ? 0 : 800));
  // Some installments are regenerated: a variable amortization, or none yet.
  const bool variable = random.chance(20);
  const bool regenerated = random.chance(12);
  const std::int64_t drawn = regenerated ? 0 : valor / months * random.between(105, 130) / 100;
  // The last deduction at the end of a month of late 2023 (December but on
  // odd loans, whose interest then runs on from an earlier month), or none
  // yet.
  const DayNumber last_deduction =
      run_months == 0 && random.chance(50)
          ? 0
          : month_end(2023, odd_month(random.between(10, 12), options.odd_loans));
  const DayNumber last_interest = random.chance(15) ? 0 : last_deduction;
  const int days = static_cast<int>(random.between(0, 99));
  const char* pag_interes = days < 70 ? "V" : days < 90 ? "A" : "";
  const bool charged = random.chance(50);
  const bool calendar_days = random.chance(30);

  // The installments paid: one per month run, two on a fortnightly loan.
  const std::int64_t installments_paid = options.odd_loans ? run_months : days_run / spacing;
  const std::int32_t transcurrido = options.odd_loans ? days_run : 0;
  const std::int64_t installments_left = plazo / spacing - installments_paid;
  const std::int64_t cuota =
      options.odd_loans || regenerated
          ? drawn
          : level_installment(valor - paid, rate, spacing, calendar_days, installments_left);

  loans.text(number)
      .text(employee)
      .text(c.code)
      .text(variable ? "VAR" : "FIJA")
      .date(fecha)
      .date(last_deduction)
      .date(last_interest)
      .real(static_cast<double>(valor))
      .real(static_cast<double>(cuota))
      .real(static_cast<double>(paid))
      .real(rate)
      .real(charged ? 1 : 0)
      .integer(spacing == 15 ? 15 : 30)
      .integer(plazo)
      .integer(transcurrido)
      .integer(spacing)
      .text(std::to_string(installments_paid))
      .text(calendar_days ? "J" : "")
      .text(pag_interes)
      .insert();

  const std::int64_t rows =
      options.ledger_rows == 0
          ? 0
          : random.between(0, 2 * static_cast<std::int64_t>(options.ledger_rows));
  const std::optional<std::int64_t> marked_limit =
      options.odd_loans ? std::nullopt : std::optional((valor - paid) / 2);
  add_ledger_rows(ledger, random,
                  LoanPayments{employee, number, valor, cuota, months, marked_limit}, rows);
  made.ledger_rows += rows;
  const std::int64_t paid_off =
      options.paid_off_ledger_rows == 0
          ? 0
          : paid_off_random.between(0, 2 * static_cast<std::int64_t>(options.paid_off_ledger_rows));
  add_paid_off_ledger_rows(ledger, paid_off_random, employee, n, paid_off);
  made.paid_off_ledger_rows += paid_off;

  // The overdue balance, and for some housing loans a kept balance.
  const std::int64_t overdue_drawn = random.chance(20) ? cuota * random.between(1, 3) : 0;
  const std::int64_t overdue =
      options.odd_loans ? overdue_drawn : std::min(overdue_drawn, (valor - paid) / 2);
  balance.text(number)
      .text(c.capital_concept)
      .integer(0)
      .integer(0)
      .integer(1)
      .real(static_cast<double>(overdue))
      .insert();
  if (c.code[0] == 'V' && random.chance(30)) {
    balance.text(number)
        .text(c.capital_concept)
        .null()
        .null()
        .null()
        .real(static_cast<double>(valor - paid))
        .insert();
  }
  ++made.loans;
}

// Writes the payroll into `db` within the caller's transaction.
void write_payroll(sql::Connection& db, const GeneratorOptions& options, GeneratedPayroll& made) {
  db.execute(kFixedRows);
  add_payroll_types(db);
  add_periods(db);
  PayrollWriter writer(db, options);
  made.rate_rows = add_rates(db, writer.random, options.rate_months);

  std::int64_t employee_no = 0;
  int loans_left_of_employee = 0;
  for (std::int64_t n = 1; n <= options.loans; ++n) {
    // An employee has one to three loans, numbered one after the other.
    if (loans_left_of_employee == 0) {
      ++employee_no;
      loans_left_of_employee =
          static_cast<int>(writer.random.chance(70) ? 1 : writer.random.between(2, 3));
    }
    --loans_left_of_employee;
    writer.add_loan(n, employee_no, made);
  }
}

}  // namespace

GeneratedPayroll generate_payroll(sql::Connection& db, const GeneratorOptions& options) {
  GeneratedPayroll made;
  made.suggested_period = "2024-02";
  sql::Transaction transaction(db);
  write_payroll(db, options, made);
  transaction.commit();
  return made;
}

}  // namespace duvak::demo
