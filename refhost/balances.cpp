#include "refhost/balances.hpp"

#include <utility>

#include "refhost/query.hpp"

namespace duvak {

// One SALDOS row of a loan, as the balance query compares it: an option is
// NULL, a number, or a value no option equals (a text or binary data).
struct Balances::Row {
  struct Option {
    enum Kind : std::uint8_t { kNull, kNumber, kNeverEqual } kind = kNull;
    double number = 0;
    bool matches(std::optional<std::uint8_t> asked) const {
      return asked ? kind == kNumber && number == static_cast<double>(*asked) : kind == kNull;
    }
  };
  std::optional<std::string> concept_code;  // none: a value no concept equals
  Option options[3];
  double saldo = 0;
  std::optional<BadData>
      bad_saldo;  // the balance cannot be read: raised when the row is the one asked for
};

namespace {

// Reads the balance columns of the current row from column `from` on:
// Concepto, Opc1, Opc2, Opc3, Saldo.
template <class Row>
Row read_row(const sql::Statement& q, int from) {
  Row r;
  if (q.column_type(from) == sql::ValueType::kText)
    r.concept_code = std::string(q.column_text(from));
  for (int i = 0; i < 3; ++i) {
    auto& option = r.options[i];
    const int column = from + 1 + i;
    switch (q.column_type(column)) {
      case sql::ValueType::kNull:
        option.kind = Row::Option::kNull;
        break;
      case sql::ValueType::kInteger:
        option.kind = Row::Option::kNumber;
        option.number = static_cast<double>(q.column_integer(column));
        break;
      case sql::ValueType::kReal:
        option.kind = Row::Option::kNumber;
        option.number = q.column_real(column);
        break;
      default:
        option.kind = Row::Option::kNeverEqual;
        break;
    }
  }
  try {
    r.saldo = row::real(q, from + 4, "SALDOS", "Saldo");
  } catch (const BadData& e) {
    r.bad_saldo = e;
  }
  return r;
}

}  // namespace

Balances::Balances(sql::Connection& db, const std::optional<std::string>& rows)
    : db_(db),
      loan_balances_(db.prepare(rows.value_or(
          "SELECT Concepto, Opc1, Opc2, Opc3, Saldo FROM SALDOS WHERE N_PRESTAMO = ?"))),
      loan_balance_(db.prepare("SELECT Valor, ACUM_PAG FROM MSP WHERE N_PRESTAMO = ?")) {}

Balances::~Balances() = default;

void Balances::forget() {
  read_.reset();
  positioned_loan_.reset();
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the loan record's order
void Balances::positioned(std::string_view loan, double valor, double acum_pag) {
  positioned_loan_ = std::string(loan);
  positioned_valor_ = valor;
  positioned_acum_pag_ = acum_pag;
}

void Balances::reset_queries() {
  loan_balances_->reset();
  loan_balance_->reset();
}

const std::vector<Balances::Row>& Balances::rows_of(std::string_view loan) {
  if (read_ && read_->loan == loan) return read_->rows;
  read_.reset();
  if (const auto kept = ahead_.find(loan); kept != ahead_.end()) {
    read_ = std::make_unique<LoanRows>(LoanRows{std::string(loan), std::move(kept->second)});
    ahead_.erase(kept);
    return read_->rows;
  }
  auto read = std::make_unique<LoanRows>();
  read->loan = loan;
  sql::Statement& q = *loan_balances_;
  q.reset();
  q.bind_text(1, loan);
  while (q.step()) read->rows.push_back(read_row<Row>(q, 0));
  q.reset();
  read_ = std::move(read);
  return read_->rows;
}

void Balances::forget_read_ahead() { ahead_.clear(); }

sql::Statement& Balances::ahead_statement(std::size_t loans) {
  std::unique_ptr<sql::Statement>& statement = ahead_statements_[loans];
  if (!statement) {
    std::string text =
        "SELECT N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo FROM SALDOS WHERE N_PRESTAMO IN (?";
    for (std::size_t i = 1; i < loans; ++i) text += ", ?";
    statement = db_.prepare(text + ")");
  }
  return *statement;
}

void Balances::read_ahead(std::span<const std::string> loans) {
  ahead_.clear();
  if (loans.empty()) return;
  try {
    sql::Statement& q = ahead_statement(loans.size());
    q.reset();
    for (std::size_t i = 0; i < loans.size(); ++i) q.bind_text(static_cast<int>(i + 1), loans[i]);
    for (const std::string& loan : loans) ahead_[loan];
    while (q.step()) {
      // A row is kept for its loan only when its key is that loan's text
      // exactly; anything else and the loans read their rows alone.
      const auto kept =
          q.column_type(0) == sql::ValueType::kText ? ahead_.find(q.column_text(0)) : ahead_.end();
      if (kept == ahead_.end()) {
        ahead_.clear();
        break;
      }
      kept->second.push_back(read_row<Row>(q, 1));
    }
    q.reset();
  } catch (...) {
    ahead_.clear();
    // The statement is prepared afresh next time: none stands on a row.
    ahead_statements_.erase(loans.size());
    throw;
  }
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the host function's own order
double Balances::balance(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                         std::uint8_t option2, std::optional<std::uint8_t> option3) {
  using Options = std::optional<std::uint8_t>[3];
  const std::vector<Row>& rows = rows_of(loan);
  // The balance of the row whose options are these; nullopt when no row
  // has them. Two rows with them leave the balance unknown.
  auto balance_with = [&](const Options& options, const char* which) -> std::optional<double> {
    const Row* found = nullptr;
    for (const Row& r : rows) {
      if (r.concept_code != concept_code) continue;
      if (!r.options[0].matches(options[0]) || !r.options[1].matches(options[1]) ||
          !r.options[2].matches(options[2])) {
        continue;
      }
      if (found != nullptr)
        throw BadData("SALDOS", "Saldo", std::string("more than one balance for ") + which);
      if (r.bad_saldo) throw *r.bad_saldo;
      found = &r;
    }
    if (found == nullptr) return std::nullopt;
    return found->saldo;
  };

  const Options asked = {option1, option2, option3};
  if (const auto saldo = balance_with(asked, "the options asked for")) return *saldo;
  const Options none = {std::nullopt, std::nullopt, std::nullopt};
  if (const auto saldo = balance_with(none, "no options")) return *saldo;

  if (positioned_loan_ && loan == *positioned_loan_)
    return positioned_valor_ - positioned_acum_pag_;
  sql::Statement& m = *loan_balance_;
  if (!query(m, loan)) return 0;
  return row::real(m, 0, "MSP", "Valor") - row::real(m, 1, "MSP", "ACUM_PAG");
}

}  // namespace duvak
