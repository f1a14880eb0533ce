/*
 * Supplies what an engine inherits where it overrides nothing, the errors it throws, and a scope
 * guard for writes. The defaults take the plain course: send() steps at once, row_loader() returns
 * null, scratch_copy() throws. A Transaction begins in its constructor and rolls back on
 * destruction unless commit() succeeded.
 */
#include "sql/sql_connection.hpp"

#include <utility>

#include "support/text.hpp"

namespace duvak::sql {

// The base is built before the members, so both strings are read here before they are moved.
// "busy" with "table locked" gives "busy: table locked".
SqlError::SqlError(std::string error, std::string driver_error, Failure failure)
    : std::runtime_error(
          driver_error.empty() || driver_error == error ? error : error + ": " + driver_error),
      error_(std::move(error)),
      driver_error_(std::move(driver_error)),
      failure_(failure) {}

NotAQuery::NotAQuery()
    : SqlError("statement refused", "only a query may be prepared as one", Failure::kStatement) {}

CannotCopy::CannotCopy(std::string why)
    : SqlError("cannot make a scratch copy", std::move(why), Failure::kStatement) {}

ScratchCopy::~ScratchCopy() = default;

Statement::~Statement() = default;
void Statement::bind_kept_text(int index, std::string_view value) { bind_text(index, value); }

void Statement::send() { step(); }
// The caller's view is written only for kText and otherwise keeps its old value.
ValueType Statement::column_type_text(int column, std::string_view& text) const {
  const ValueType type = column_type(column);
  if (type == ValueType::kText) text = column_text(column);
  return type;
}
ValueType Statement::column_type_real(int column, double& real) const {
  const ValueType type = column_type(column);
  if (type == ValueType::kReal) real = column_real(column);
  return type;
}
Connection::~Connection() = default;

void Connection::allow_concurrent_readers() {}

std::unique_ptr<ScratchCopy> Connection::scratch_copy() {
  throw CannotCopy("this engine cannot copy its database");
}

RowLoader::~RowLoader() = default;

std::unique_ptr<RowLoader> Connection::row_loader(std::string_view, std::string_view) {
  return nullptr;
}

void Connection::analyze(std::string_view table, std::string_view columns) {
  execute("ANALYZE " + std::string(table) +
          (columns.empty() ? std::string() : " (" + std::string(columns) + ")"));
}

std::optional<LiteralShape> Connection::literal_shape(std::string_view) const {
  return std::nullopt;
}

bool Connection::has_table(std::string_view name) {
  for (const std::string& table : table_names()) {
    if (upper(table) == upper(name)) return true;
  }
  return false;
}

Transaction::Transaction(Connection& db) : db_(db) { db_.begin_write(); }

Transaction::~Transaction() {
  if (!open_) return;
  // An exception leaving a destructor would end the program, so a failed rollback is dropped.
  try {
    db_.rollback();
  } catch (...) {
  }
}

void Transaction::commit() {
  db_.commit();
  // Reached only when the commit returned; one that throws leaves the rollback to the destructor.
  open_ = false;
}

}  // namespace duvak::sql
