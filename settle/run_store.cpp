#include "settle/run_store.hpp"

#include <cmath>

#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/action_log.hpp"
#include "settle/msp_columns.hpp"
#include "settle/record_copy.hpp"
#include "settle/run_state.hpp"

namespace duvak {
namespace {

// What keeps a rewritten record from being stored as it is.
struct StorableCheck {
  std::optional<std::string> problem;
  template <std::size_t N>
  void text(std::string_view, const TextField<N>&) {}
  void code(std::string_view, const ConceptCode&) {}
  void date(std::string_view name, const DayNumber& day) {
    // NonKeyValues binds NULL where iso_date() gives no text, so a date too late to write would be
    // lost without a word; here it is reported instead. Days of 0 or less pass.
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

// "(row), (row), ..." for `rows` rows.
std::string value_rows(std::string_view row, std::size_t rows) {
  std::string text;
  // Each row adds at most 4 characters to its own text: two brackets and, but for the first, a
  // comma and a space.
  text.reserve(rows * (row.size() + 4));
  for (std::size_t i = 0; i < rows; ++i) {
    text += i == 0 ? "(" : ", (";
    text += row;
    text += ")";
  }
  return text;
}

// The parameters of the columns but the key of a rewritten record, each
// declared as its column is, since a parameter in a list of values would
// otherwise be taken as a text.
struct TypedParameters {
  const sql::ColumnTypes& types;
  std::string row;
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name then type, as in SQL
  void add(std::string_view name, std::string_view type) {
    if (name == kMspKey) return;
    row += ", ";
    if (type.empty()) {
      row += "?";
    } else {
      row += "CAST(? AS ";
      row += type;
      row += ")";
    }
  }
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>&) {
    add(name, {});
  }
  void code(std::string_view name, const ConceptCode&) { add(name, {}); }
  void date(std::string_view name, const DayNumber&) { add(name, types.date); }
  void real(std::string_view name, const double&) { add(name, types.real); }
  void integer(std::string_view name, const std::int32_t&) { add(name, types.integer); }
};

// "UPDATE MSP SET EMPLEADO = V.EMPLEADO, ... FROM (VALUES (?, ...), ...) AS V
// (N_PRESTAMO, EMPLEADO, ...) WHERE MSP.N_PRESTAMO = V.N_PRESTAMO": the
// rewrite of `rows` records in one statement, each row its key and then the
// columns as msp_update() binds them.
std::string msp_batch_update(const sql::ColumnTypes& types, std::size_t rows) {
  std::string set;
  const MspRecord probe{};
  columns(probe, NonKeyNames{[&](std::string_view name) {
            set += set.empty() ? " SET " : ", ";
            set += name;
            set += " = V.";
            set += name;
          }});
  TypedParameters parameters{types, "?"};
  columns(probe, parameters);
  return "UPDATE MSP" + set + " FROM (VALUES " + value_rows(parameters.row, rows) + ") AS V (" +
         std::string(kMspKey) + non_key_columns() + ") WHERE MSP." + std::string(kMspKey) +
         " = V." + std::string(kMspKey);
}

// "INSERT INTO TAB_N (...) VALUES (?, ?, ?, ?, ?, ?), ..." for `rows` rows.
std::string entry_insert(std::size_t rows) {
  return "INSERT INTO TAB_N (Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor) VALUES " +
         value_rows("?, ?, ?, ?, ?, ?", rows);
}

// "INSERT INTO RRU (Id, Texto) VALUES (?, ?), ..." for `rows` rows.
std::string trace_insert(std::size_t rows) {
  return "INSERT INTO RRU (Id, Texto) VALUES " + value_rows("?, ?", rows);
}

// "INSERT INTO RUN_LOANS (...) VALUES (?, ...), ..." for `rows` rows.
std::string loan_insert(std::size_t rows) {
  return "INSERT INTO RUN_LOANS (Run, N_PRESTAMO, Ord, State, Employee, Error, Rewritten, First_RRU,"
         " Last_RRU, Call_Per_I, Call_F_Ult_Int, Record, Written) VALUES " +
         value_rows("?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?", rows);
}

}  // namespace

// Entries are looked at first, and the first problem found is the one returned. An outcome without
// a rewritten record is judged on its entries alone.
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

bool run_stored(sql::Connection& db, std::int64_t run) {
  auto s = db.prepare("SELECT COUNT(*) FROM RUNS WHERE Id = ?");
  s->bind_integer(1, run);
  return s->step() && s->column_integer(0) > 0;
}

MspWriter::MspWriter(sql::Connection& db) : update_(db.prepare(msp_update())) {}
MspWriter::~MspWriter() = default;

void MspWriter::write(const MspRecord& record) {
  int index = 0;
  update_->reset();
  columns(record, NonKeyValues{*update_, index});
  update_->bind_text(index + 1, text_of(record.N_PRESTAMO));
  update_->send();
}

// The run's statements, each batch's for a whole batch.
struct RunStore::Statements {
  Statements(sql::Connection& db, const RunStore& store)
      : run(db.prepare("INSERT INTO RUNS (Periodo, Started, Mode) VALUES (?, ?, ?)")),
        entries(db.prepare(entry_insert(store.entry_batch_))),
        trace(db.prepare(trace_insert(store.trace_batch_))),
        msp(db.prepare(store.batch_rewrites_ ? msp_batch_update(db.column_types(), kRewriteBatch)
                                             : msp_update())),
        loans(db.prepare(loan_insert(store.loan_batch_))),
        finish(db.prepare(
            "UPDATE RUNS SET Loans = ?, Skipped = ?, Entries = ?, First_RRU = ?, Last_RRU = ?,"
            " Failed = ? WHERE Id = ?")),
        entry_loader(store.stores_only_ ? db.row_loader("TAB_N",
                                                        "Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, "
                                                        "Valor")
                                        : nullptr) {}

  std::unique_ptr<sql::Statement> run, entries, trace, msp, loans, finish;
  // Where the engine loads rows for less than it inserts them (none else).
  std::unique_ptr<sql::RowLoader> entry_loader;
};

RunStore::RunStore(sql::Connection& db, bool stores_only) : db_(db), stores_only_(stores_only) {
  if (db.remote_engine()) {
    entry_batch_ = kEntryBatch * kRoundTripBatch;
    loan_batch_ = kLoanBatch * kRoundTripBatch;
    batch_rewrites_ = true;
    trace_batch_ = kTraceBatch;
  }
}
RunStore::~RunStore() = default;

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): in RUNS' column order
std::int64_t RunStore::begin(std::string_view period, std::string_view mode,
                             std::string_view started) {
  db_.begin_write();
  statements_ = std::make_unique<Statements>(db_, *this);
  if (statements_->entry_loader) entry_batch_ = kLoadedEntryBatch;
  sql::Statement& run = *statements_->run;
  run.bind_text(1, period);
  run.bind_text(2, started);
  run.bind_text(3, mode);
  run.step();
  run_ = db_.last_insert_id();
  first_trace_id_ = first_trace_id();
  return run_;
}

void RunStore::store(const LoanOutcome& outcome) {
  Statements& s = *statements_;
  for (const ResultRow& entry : outcome.entries) {
    entries_.push_back(
        {++sequence_, outcome.loan, outcome.employee, entry.concept_code, entry.amount});
    if (entries_.size() == entry_batch_) flush_entries();
  }
  Loan loan;
  loan.loan = outcome.loan;
  loan.employee = outcome.employee;
  for (const std::string& row : outcome.trace) add_trace_row(row, loan);
  if (outcome.rewritten && batch_rewrites_) {
    rewrites_.emplace_back(outcome.loan, *outcome.rewritten);
    if (rewrites_.size() == kRewriteBatch) flush_rewrites();
  } else if (outcome.rewritten) {
    int index = 0;
    s.msp->reset();
    columns(*outcome.rewritten, NonKeyValues{*s.msp, index, &kept_texts_});
    s.msp->bind_kept_text(index + 1, outcome.loan);
    s.msp->send();
    kept_texts_.clear();
  }
  loan.call_f_ult_int = outcome.msp.F_Ult_Int;
  loan.call_per_i = outcome.msp.Per_I;
  loan.rewritten = outcome.rewritten.has_value();
  loan.record = kept_copy(outcome.before_copy, outcome.before);
  loan.written = kept_copy(outcome.rewritten_copy, outcome.rewritten);
  add_loan(std::move(loan));
}

std::optional<std::pair<std::size_t, std::size_t>> RunStore::kept_copy(
    const std::optional<std::string>& copy, const std::optional<MspRecord>& record) {
  if (!record) return std::nullopt;
  const std::size_t at = loan_copies_.size();
  if (copy) {
    loan_copies_ += *copy;
  } else {
    loan_copies_ += record_copy(*record);
  }
  return std::make_pair(at, loan_copies_.size() - at);
}

void RunStore::keep_copies(LoanOutcome& outcome) {
  if (outcome.before && !outcome.before_copy) outcome.before_copy = record_copy(*outcome.before);
  if (outcome.rewritten && !outcome.rewritten_copy) {
    outcome.rewritten_copy = record_copy(*outcome.rewritten);
  }
}

void RunStore::skip(const LoanOutcome& outcome) {
  Loan loan;
  loan.loan = outcome.loan;
  loan.employee = outcome.employee;
  // Given a value in either case: flush_loans() tells a skipped loan by error being set, not by
  // its text.
  loan.error = outcome.error.value_or("");
  add_loan(std::move(loan));
}

template <class Text>
sql::Statement& RunStore::batch_statement(sql::Statement& whole, std::size_t batch,
                                          std::size_t rows, std::unique_ptr<sql::Statement>& rest,
                                          const Text& text) {
  // A full batch reuses the statement prepared in begin(); a shorter one gets a statement of its
  // own size. The caller holds that one in rest, so it outlives the reference returned.
  sql::Statement& statement = rows == batch ? whole : *(rest = db_.prepare(text(rows)));
  statement.reset();
  return statement;
}

// The run numbers its trace rows itself, so that they are inserted one way,
// by the batch. Runs at the same time (PostgreSQL) number their rows in
// ranges of their own, the run's id times 2^32 on, which never meet however
// many rows a run writes: the rows of a run are the range its RUNS row names,
// never mixed with another's. Where a write transaction keeps every other
// writer out (SQLite), the rows follow the last one stored, as the engine
// would number them.
std::int64_t RunStore::first_trace_id() {
  if (db_.concurrent_writers()) return (run_ << 32) + 1;
  auto last = db_.prepare("SELECT MAX(Id) FROM RRU");
  last->step();
  return last->column_type(0) == sql::ValueType::kNull ? 1 : last->column_integer(0) + 1;
}

void RunStore::add_trace_row(std::string_view text, Loan& loan) {
  last_rru_ = first_trace_id_ + trace_rows_++;
  trace_.push_back({*last_rru_, std::string(text)});
  if (trace_.size() == trace_batch_) flush_trace();
  if (!first_rru_) first_rru_ = last_rru_;
  if (!loan.first_rru) loan.first_rru = last_rru_;
  loan.last_rru = last_rru_;
}

void RunStore::flush_trace() {
  if (trace_.empty()) return;
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& insert =
      batch_statement(*statements_->trace, trace_batch_, trace_.size(), rest, trace_insert);
  int index = 0;
  for (const TraceRow& row : trace_) {
    insert.bind_integer(++index, row.id);
    insert.bind_kept_text(++index, row.text);
  }
  insert.send();
  trace_.clear();
}

void RunStore::flush_rewrites() {
  if (rewrites_.empty()) return;
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& update =
      batch_statement(*statements_->msp, kRewriteBatch, rewrites_.size(), rest,
                      [&](std::size_t rows) { return msp_batch_update(db_.column_types(), rows); });
  int index = 0;
  for (const auto& [loan, record] : rewrites_) {
    update.bind_kept_text(++index, loan);
    columns(record, NonKeyValues{update, index, &kept_texts_});
  }
  update.send();
  kept_texts_.clear();
  rewrites_.clear();
}

void RunStore::add_loan(Loan loan) {
  loan_rows_.push_back(std::move(loan));
  if (loan_rows_.size() == loan_batch_) flush_loans();
}

void RunStore::flush_loans() {
  if (loan_rows_.empty()) return;
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& insert =
      batch_statement(*statements_->loans, loan_batch_, loan_rows_.size(), rest, loan_insert);
  int index = 0;
  auto optional_integer = [&](const std::optional<std::int64_t>& value) {
    if (value) {
      insert.bind_integer(++index, *value);
    } else {
      insert.bind_null(++index);
    }
  };
  auto optional_text = [&](const std::optional<std::string>& value) {
    if (value) {
      insert.bind_kept_text(++index, *value);
    } else {
      insert.bind_null(++index);
    }
  };
  const std::string_view copies = loan_copies_;
  auto optional_copy = [&](const std::optional<std::pair<std::size_t, std::size_t>>& place) {
    if (place) {
      insert.bind_kept_text(++index, copies.substr(place->first, place->second));
    } else {
      insert.bind_null(++index);
    }
  };
  for (const Loan& loan : loan_rows_) {
    insert.bind_integer(++index, run_);
    insert.bind_kept_text(++index, loan.loan);
    insert.bind_integer(++index, ++loans_);
    insert.bind_kept_text(++index,
                          state_text(loan.error ? ResultState::kSkipped : ResultState::kCurrent));
    insert.bind_kept_text(++index, loan.employee);
    optional_text(loan.error);
    insert.bind_integer(++index, loan.rewritten ? 1 : 0);
    optional_integer(loan.first_rru);
    optional_integer(loan.last_rru);
    insert.bind_integer(++index, loan.call_per_i);
    if (auto text = iso_date(loan.call_f_ult_int)) {
      insert.bind_kept_text(++index, kept_texts_.emplace_back(std::move(*text)));
    } else {
      insert.bind_null(++index);
    }
    optional_copy(loan.record);
    optional_copy(loan.written);
  }
  insert.send();
  kept_texts_.clear();
  loan_rows_.clear();
  loan_copies_.clear();
}

// Where the engine loads rows for less than it inserts them, the entries
// are loaded, a large batch at a time: the load waits for the server, so the
// fewer loads, the less the writer waits.
void RunStore::flush_entries() {
  if (entries_.empty()) return;
  if (sql::RowLoader* loader = statements_->entry_loader.get()) {
    for (const Entry& entry : entries_) {
      loader->add_integer(run_);
      loader->add_integer(entry.seq);
      loader->add_text(entry.loan);
      loader->add_text(entry.employee);
      loader->add_text(entry.concept_code);
      loader->add_real(entry.amount);
      loader->end_row();
    }
    loader->load();
    entries_.clear();
    return;
  }
  std::unique_ptr<sql::Statement> rest;
  sql::Statement& insert =
      batch_statement(*statements_->entries, entry_batch_, entries_.size(), rest, entry_insert);
  int index = 0;
  for (const Entry& entry : entries_) {
    insert.bind_integer(++index, run_);
    insert.bind_integer(++index, entry.seq);
    insert.bind_kept_text(++index, entry.loan);
    insert.bind_kept_text(++index, entry.employee);
    insert.bind_kept_text(++index, entry.concept_code);
    insert.bind_real(++index, entry.amount);
  }
  insert.send();
  entries_.clear();
}

void RunStore::prepare_commit(std::size_t loans, std::size_t skipped, std::size_t failed) {
  flush_entries();
  flush_trace();
  flush_rewrites();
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
  // Who stored it: a settle, or a replace where it took over earlier results.
  auto run = db_.prepare(
      "SELECT Periodo, Started, EXISTS (SELECT 1 FROM RUN_LOANS WHERE Replaced_By = RUNS.Id) "
      "FROM RUNS WHERE Id = ?");
  run->bind_integer(1, run_);
  if (run->step()) {
    record_action(db_, run->column_integer(2) != 0 ? "replace" : "settle", run->column_text(0),
                  run_, run->column_text(1));
  }
}

void RunStore::commit() {
  statements_.reset();
  db_.commit();
  if (loans_ >= static_cast<std::int64_t>(kStatisticsLoans)) refresh_statistics();
}

// The columns that queries of the runs' results join, filter or order by;
// the copies of the records that RUN_LOANS keeps, read only by key, would
// cost the sample most of its time.
void RunStore::refresh_statistics() {
  constexpr std::pair<std::string_view, std::string_view> kTables[] = {
      {"RUNS", ""},
      {"RUN_LOANS", "Run, N_PRESTAMO, Ord, State, Replaced_By, Rewritten, First_RRU, Last_RRU"},
      {"TAB_N", "Run, Seq, N_PRESTAMO"},
      {"RRU", ""}};
  for (const auto& [table, columns] : kTables) {
    try {
      db_.analyze(table, columns);
    } catch (const sql::SqlError&) {
      // The run stays committed; statistics only help the planner.
      return;
    }
  }
}

void RunStore::abandon() {
  entries_.clear();
  loan_rows_.clear();
  loan_copies_.clear();
  trace_.clear();
  rewrites_.clear();
  statements_.reset();
  db_.rollback();
}

}  // namespace duvak
