/*
 * Wraps a connection and the statements it prepares so that chosen calls throw instead of reaching
 * the engine. A wrapped call that can fail asks the shared Faults first and goes on to the real
 * object only if nothing is thrown. Statements carry their text, the texts bound and a step count,
 * because faults are matched on these. The counts that decide when a fault fires live in Faults
 * under one mutex, so they run on across statements, connections and threads that share it.
 */
#include "tests/faulty_connection.hpp"

#include <algorithm>
#include <utility>

namespace duvak::testing {
namespace {

class FaultyStatement final : public sql::Statement {
 public:
  FaultyStatement(std::unique_ptr<sql::Statement> real, std::string text, Faults& faults)
      : real_(std::move(real)), text_(std::move(text)), faults_(faults) {}

  void bind_null(int index) override {
    unbind(index);
    real_->bind_null(index);
  }
  void bind_integer(int index, std::int64_t value) override {
    unbind(index);
    real_->bind_integer(index, value);
  }
  void bind_real(int index, double value) override {
    unbind(index);
    real_->bind_real(index, value);
  }
  void bind_text(int index, std::string_view value) override {
    // Parameters count from 1 and may be bound in any order: binding 3 first grows the list to
    // three, leaves slots 0 and 1 empty and writes slot 2. The index must be 1 or more.
    if (static_cast<std::size_t>(index) > bound_.size()) bound_.resize(index);
    bound_[index - 1] = std::string(value);
    real_->bind_text(index, value);
  }
  bool step() override {
    // The step is counted before the check, so a step that fails counts too: if step 2 throws, the
    // next call is step 3 until a reset.
    faults_.check(Fault::At::kStep, text_, bound_, ++steps_);
    return real_->step();
  }
  void reset() override {
    // Checked before anything changes, so a reset that fails leaves the step count and the real
    // statement where they were. The bound texts are kept over a reset and go on matching faults.
    faults_.check(Fault::At::kReset, text_, bound_);
    steps_ = 0;
    real_->reset();
  }
  int column_count() override { return real_->column_count(); }
  std::string column_name(int column) override { return real_->column_name(column); }
  sql::ValueType column_type(int column) const override { return real_->column_type(column); }
  std::int64_t column_integer(int column) const override { return real_->column_integer(column); }
  double column_real(int column) const override { return real_->column_real(column); }
  std::string_view column_text(int column) const override { return real_->column_text(column); }

 private:
  void unbind(int index) {
    // Forgets a text that a null or number replaces, so a fault on the old text stops matching. A
    // parameter beyond the list never had a text, so there is nothing to clear. A cleared slot
    // cannot match, as an empty Fault::bound sets no condition.
    if (index >= 1 && static_cast<std::size_t>(index) <= bound_.size()) bound_[index - 1].clear();
  }

  std::unique_ptr<sql::Statement> real_;
  std::string text_;
  // Not owned: the Faults must outlive the statement. The connection's shared pointer keeps them
  // alive while the connection lives.
  Faults& faults_;
  std::vector<std::string> bound_;  // the texts bound, by parameter from 1
  int steps_ = 0;                   // since prepared or last reset
};

class FaultyConnection final : public sql::Connection {
 public:
  FaultyConnection(std::unique_ptr<sql::Connection> real, std::shared_ptr<Faults> faults)
      : real_(std::move(real)), faults_(std::move(faults)) {}

  std::unique_ptr<sql::Statement> prepare(std::string_view statement) override {
    faults_->check(Fault::At::kPrepare, statement);
    return std::make_unique<FaultyStatement>(real_->prepare(statement), std::string(statement),
                                             *faults_);
  }
  std::unique_ptr<sql::Statement> prepare_query(std::string_view statement) override {
    faults_->check(Fault::At::kPrepare, statement);
    return std::make_unique<FaultyStatement>(real_->prepare_query(statement),
                                             std::string(statement), *faults_);
  }
  std::optional<sql::LiteralShape> literal_shape(std::string_view statement) const override {
    return real_->literal_shape(statement);
  }
  void lock_rows(std::string_view table, std::string_view key,
                 const std::vector<std::string>& keys) override {
    real_->lock_rows(table, key, keys);
  }
  // Fault::At has no value for scripts or row locks, so these pass with no check.
  void execute(std::string_view script) override { real_->execute(script); }
  void begin_write() override {
    faults_->check(Fault::At::kBeginWrite);
    real_->begin_write();
  }
  void begin_read() override {
    faults_->check(Fault::At::kBeginRead);
    real_->begin_read();
  }
  void commit() override {
    faults_->check(Fault::At::kCommit);
    real_->commit();
  }
  void rollback() override {
    faults_->check(Fault::At::kRollback);
    real_->rollback();
  }
  std::int64_t last_insert_id() override { return real_->last_insert_id(); }
  void allow_concurrent_readers() override { real_->allow_concurrent_readers(); }
  std::vector<std::string> table_names() override { return real_->table_names(); }
  const sql::Dialect& dialect() const override { return real_->dialect(); }
  const sql::ColumnTypes& column_types() const override { return real_->column_types(); }
  bool remote_engine() const override {
    return faults_->remote_engine().value_or(real_->remote_engine());
  }
  bool concurrent_writers() const override { return real_->concurrent_writers(); }
  std::string_view create_view() const override { return real_->create_view(); }
  std::string rounded(std::string_view expression, int places) const override {
    return real_->rounded(expression, places);
  }

 private:
  std::unique_ptr<sql::Connection> real_;
  std::shared_ptr<Faults> faults_;
};

}  // namespace

void Faults::add(Fault fault) {
  const std::lock_guard lock(mutex_);
  entries_.push_back({std::move(fault)});
}

std::size_t Faults::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

void Faults::answer_remote_engine(bool answer) {
  const std::lock_guard lock(mutex_);
  remote_engine_ = answer;
}

std::optional<bool> Faults::remote_engine() const {
  const std::lock_guard lock(mutex_);
  return remote_engine_;
}

// With after = 2 and times = 1, the first two matching calls raise met to 1 and 2 and pass, the
// third makes it 3 and throws, and later calls skip the entry because failed has reached times.
void Faults::check(Fault::At at, std::string_view statement, const std::vector<std::string>& bound,
                   int step) {
  const std::lock_guard lock(mutex_);
  // Entries are tried in the order they were added. One that is still letting calls through counts
  // this call and the search goes on; a throw ends it, so later entries do not count the call.
  for (Entry& entry : entries_) {
    const Fault& f = entry.fault;
    if (f.at != at || (f.times > 0 && entry.failed >= f.times)) continue;
    // A call that passes no statement, such as a commit, cannot match a fault that names one.
    if (!f.statement.empty() && statement.substr(0, f.statement.size()) != f.statement) continue;
    if (!f.bound.empty() && std::find(bound.begin(), bound.end(), f.bound) == bound.end()) continue;
    if (f.step > 0 && step != f.step) continue;
    if (++entry.met <= f.after) continue;
    ++entry.failed;
    ++failed_;
    throw sql::SqlError(f.error, f.driver_error, f.failure);
  }
}

std::unique_ptr<sql::Connection> with_faults(std::unique_ptr<sql::Connection> real,
                                             std::shared_ptr<Faults> faults) {
  return std::make_unique<FaultyConnection>(std::move(real), std::move(faults));
}

std::function<std::unique_ptr<sql::Connection>()> with_faults(
    std::function<std::unique_ptr<sql::Connection>()> open, std::shared_ptr<Faults> faults) {
  // The closure shares ownership of the faults, and each connection it opens gets the same object.
  // The check comes before open(), so an opening that fails creates no real connection.
  return [open = std::move(open), faults = std::move(faults)] {
    faults->check(Fault::At::kOpen);
    return with_faults(open(), faults);
  };
}

}  // namespace duvak::testing
