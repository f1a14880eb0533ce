#include "settle/run_store.hpp"

#include <cmath>

#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/msp_columns.hpp"

namespace duvak {
namespace {

// What keeps a rewritten record from being stored as it is.
struct StorableCheck {
  std::optional<std::string> problem;
  template <std::size_t N>
  void text(std::string_view, const TextField<N>&) {}
  void code(std::string_view, const ConceptCode&) {}
  void date(std::string_view name, const DayNumber& day) {
    if (!problem && day > 0 && !iso_date(day)) {
      problem = "MSP." + std::string(name) + ": the rewritten date lies past 9999-12-31";
    }
  }
  void real(std::string_view name, const double& value) {
    if (!problem && !std::isfinite(value)) {
      problem = "MSP." + std::string(name) + ": the rewritten value is not a finite number";
    }
  }
  void integer(std::string_view, const std::int32_t&) {}
};

// "UPDATE MSP SET <every column but the key> = ? ... WHERE N_PRESTAMO = ?"
std::string msp_update() {
  std::string set;
  const MspRecord probe{};
  columns(probe, NonKeyNames{[&](std::string_view name) {
            set += set.empty() ? " SET " : ", ";
            set += name;
            set += " = ?";
          }});
  return "UPDATE MSP" + set + " WHERE N_PRESTAMO = ?";
}

// "INSERT INTO TAB_N (...) VALUES (?, ?, ?, ?, ?, ?), ..." for `rows` rows.
std::string entry_insert(std::size_t rows) {
  std::string text = "INSERT INTO TAB_N (Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor) VALUES ";
  for (std::size_t i = 0; i < rows; ++i)
    text += i == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
  return text;
}

constexpr int kLoanFixedColumns = 11;

int loan_columns() {
  int count = kLoanFixedColumns;
  const MspRecord probe{};
  columns(probe, NonKeyNames{[&](std::string_view) { ++count; }});
  return count;
}

// "INSERT INTO RUN_LOANS (...) VALUES (?, ...), ..." for `rows` rows.
std::string loan_insert(std::size_t rows) {
  std::string text =
      "INSERT INTO RUN_LOANS (Run, N_PRESTAMO, Ord, State, Employee, Error, Rewritten, First_RRU,"
      " Last_RRU, Call_Per_I, Call_F_Ult_Int" +
      non_key_columns() + ") VALUES ";
  const int per_row = loan_columns();
  for (std::size_t i = 0; i < rows; ++i) {
    text += i == 0 ? "(" : ", (";
    for (int c = 0; c < per_row; ++c) text += c == 0 ? "?" : ", ?";
    text += ")";
  }
  return text;
}

}  // namespace

std::optional<std::string> unstorable(const LoanOutcome& outcome) {
  for (const ResultRow& entry : outcome.entries) {
    if (!std::isfinite(entry.amount)) {
      return "TAB_N.Valor: the entry of concept '" + entry.concept_code +
             "' is not a finite number";
    }
  }
  if (!outcome.rewritten) return std::nullopt;
  StorableCheck check;
  columns(*outcome.rewritten, check);
  return check.problem;
}

MspWriter::MspWriter(sql::Connection& db) : update_(db.prepare(msp_update())) {}
MspWriter::~MspWriter() = default;

void MspWriter::write(const MspRecord& record) {
  int index = 0;
  update_->reset();
  columns(record, NonKeyValues{*update_, index});
  update_->bind_text(index + 1, text_of(record.N_PRESTAMO));
  update_->step();
}

struct RunStore::Statements {
  explicit Statements(sql::Connection& db)
      : run(db.prepare("INSERT INTO RUNS (Periodo, Started, Mode) VALUES (?, ?, ?)")),
        entries(db.prepare(entry_insert(RunStore::kEntryBatch))),
        trace(db.prepare(db.concurrent_writers() ? "INSERT INTO RRU (Id, Texto) VALUES (?, ?)"
                                                 : "INSERT INTO RRU (Texto) VALUES (?)")),
        msp(db.prepare(msp_update())),
        loans(db.prepare(loan_insert(RunStore::kLoanBatch))),
        finish(db.prepare(
            "UPDATE RUNS SET Loans = ?, Skipped = ?, Entries = ?, First_RRU = ?, Last_RRU = ?,"
            " Failed = ? WHERE Id = ?")) {}

  std::unique_ptr<sql::Statement> run, entries, trace, msp, loans, finish;
};

RunStore::RunStore(sql::Connection& db) : db_(db) {}
RunStore::~RunStore() = default;

std::int64_t RunStore::begin(std::string_view period, std::string_view mode,
                             std::string_view started) {
  db_.begin_write();
  statements_ = std::make_unique<Statements>(db_);
  sql::Statement& run = *statements_->run;
  run.bind_text(1, period);
  run.bind_text(2, started);
  run.bind_text(3, mode);
  run.step();
  run_ = db_.last_insert_id();
  return run_;
}

void RunStore::store(const LoanOutcome& outcome) {
  Statements& s = *statements_;
  for (const ResultRow& entry : outcome.entries) {
    entries_.push_back(
        {++sequence_, outcome.loan, outcome.employee, entry.concept_code, entry.amount});
    if (entries_.size() == kEntryBatch) flush_entries();
  }
  Loan loan;
  loan.loan = outcome.loan;
  loan.employee = outcome.employee;
  const bool own_ids = db_.concurrent_writers();
  for (const std::string& row : outcome.trace) {
    s.trace->reset();
    if (own_ids) {
      // Runs at the same time (PostgreSQL) number their rows in ranges of
      // their own, the run's id times 2^32 on, which never meet however many
      // rows a run writes: the rows of a run are the range its RUNS row
      // names, never mixed with another's.
      ++trace_rows_;
      last_rru_ = (run_ << 32) + trace_rows_;
      s.trace->bind_integer(1, *last_rru_);
      s.trace->bind_text(2, row);
      s.trace->step();
    } else {
      s.trace->bind_text(1, row);
      s.trace->step();
      last_rru_ = db_.last_insert_id();
    }
    if (!first_rru_) first_rru_ = last_rru_;
    if (!loan.first_rru) loan.first_rru = last_rru_;
    loan.last_rru = last_rru_;
  }
  if (outcome.rewritten) {
    int index = 0;
    s.msp->reset();
    columns(*outcome.rewritten, NonKeyValues{*s.msp, index});
    s.msp->bind_text(index + 1, outcome.loan);
    s.msp->step();
  }
  loan.call_f_ult_int = outcome.msp.F_Ult_Int;
  loan.call_per_i = outcome.msp.Per_I;
  loan.rewritten = outcome.rewritten.has_value();
  loan.before = outcome.before;
  add_loan(std::move(loan));
}

void RunStore::skip(const LoanOutcome& outcome) {
  Loan loan;
  loan.loan = outcome.loan;
  loan.employee = outcome.employee;
  loan.error = outcome.error.value_or("");
  add_loan(std::move(loan));
}

void RunStore::add_loan(Loan loan) {
  loan_rows_.push_back(std::move(loan));
  if (loan_rows_.size() == kLoanBatch) flush_loans();
}

void RunStore::flush_loans() {
  if (loan_rows_.empty()) return;
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& insert = loan_rows_.size() == kLoanBatch
                               ? *statements_->loans
                               : *(rest = db_.prepare(loan_insert(loan_rows_.size())));
  insert.reset();
  int index = 0;
  auto optional_integer = [&](const std::optional<std::int64_t>& value) {
    if (value) {
      insert.bind_integer(++index, *value);
    } else {
      insert.bind_null(++index);
    }
  };
  for (const Loan& loan : loan_rows_) {
    insert.bind_integer(++index, run_);
    insert.bind_text(++index, loan.loan);
    insert.bind_integer(++index, ++loans_);
    insert.bind_text(++index, loan.error ? "skipped" : "current");
    insert.bind_text(++index, loan.employee);
    if (loan.error) {
      insert.bind_text(++index, *loan.error);
    } else {
      insert.bind_null(++index);
    }
    insert.bind_integer(++index, loan.rewritten ? 1 : 0);
    optional_integer(loan.first_rru);
    optional_integer(loan.last_rru);
    insert.bind_integer(++index, loan.call_per_i);
    if (const auto text = iso_date(loan.call_f_ult_int)) {
      insert.bind_text(++index, *text);
    } else {
      insert.bind_null(++index);
    }
    const MspRecord none{};
    columns(loan.before ? *loan.before : none, NonKeyValues{insert, index, !loan.before});
  }
  insert.step();
  loan_rows_.clear();
}

void RunStore::flush_entries() {
  if (entries_.empty()) return;
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& insert = entries_.size() == kEntryBatch
                               ? *statements_->entries
                               : *(rest = db_.prepare(entry_insert(entries_.size())));
  insert.reset();
  int index = 0;
  for (const Entry& entry : entries_) {
    insert.bind_integer(++index, run_);
    insert.bind_integer(++index, entry.seq);
    insert.bind_text(++index, entry.loan);
    insert.bind_text(++index, entry.employee);
    insert.bind_text(++index, entry.concept_code);
    insert.bind_real(++index, entry.amount);
  }
  insert.step();
  entries_.clear();
}

void RunStore::prepare_commit(std::size_t loans, std::size_t skipped, std::size_t failed) {
  flush_entries();
  flush_loans();
  sql::Statement& finish = *statements_->finish;
  finish.bind_integer(1, static_cast<std::int64_t>(loans));
  finish.bind_integer(2, static_cast<std::int64_t>(skipped));
  finish.bind_integer(3, sequence_);
  if (first_rru_) {
    finish.bind_integer(4, *first_rru_);
    finish.bind_integer(5, *last_rru_);
  } else {
    finish.bind_null(4);
    finish.bind_null(5);
  }
  finish.bind_integer(6, static_cast<std::int64_t>(failed));
  finish.bind_integer(7, run_);
  finish.step();
}

void RunStore::commit() {
  statements_.reset();
  db_.commit();
}

void RunStore::abandon() {
  entries_.clear();
  loan_rows_.clear();
  statements_.reset();
  db_.rollback();
}

}  // namespace duvak
