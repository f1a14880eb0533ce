// The SQL engine behind the reference host: a connection and its prepared
// statements, independent of the engine.
//
// The reference host talks to its database only through these two classes,
// so that another engine needs nothing but another implementation of them.
// Parameters are written `?` in the statement text and numbered from 1;
// columns are numbered from 0. Every failure of the engine or of a statement
// is reported by throwing SqlError, whose failure() tells the two apart from
// the engine's own codes.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace duvak::sql {

// What failed, as the engine's own code tells it.
enum class Failure {
  // The engine rejected the statement as a statement: a syntax error, a
  // missing table or column, a permission refused, a value the statement
  // cannot take. The connection and the transaction are as they were.
  kStatement,
  // The engine itself failed: an I/O error, out of memory, a lost
  // connection, the server shutting down, a full disk.
  kEngine,
  // The engine failures that say something of the database file: it cannot
  // be written, it is damaged, it is not a database at all.
  kReadOnly,
  kDamaged,
  kNotADatabase,
  // The connection was lost while a commit was under way, before the answer
  // came: whether it was committed is not known.
  kCommitUnknown,
};

// A failure of the engine or of a statement. `error` is a short text for the
// kind of failure; `driver_error` is the engine's own message about it.
class SqlError : public std::runtime_error {
 public:
  SqlError(std::string error, std::string driver_error, Failure failure = Failure::kEngine);
  const std::string& error() const { return error_; }
  const std::string& driver_error() const { return driver_error_; }
  Failure failure() const { return failure_; }
  // The statement was rejected; anything else is a failure of the engine.
  bool rejected_statement() const { return failure_ == Failure::kStatement; }

 private:
  std::string error_;
  std::string driver_error_;
  Failure failure_;
};

// Another transaction holds a lock that the statement needed at once; the
// statement did nothing.
class Busy : public SqlError {
 public:
  using SqlError::SqlError;
};

// The engine behind a connection, for the few statements of the host whose
// text differs between engines (the schema, locking a run's loans).
enum class Engine { kSqlite, kPostgres };

// The storage class of a column value of the current row.
enum class ValueType { kNull, kInteger, kReal, kText, kBlob };

class Statement {
 public:
  virtual ~Statement();

  // Binds parameter `index` (from 1) until the next bind of that index.
  virtual void bind_null(int index) = 0;
  virtual void bind_integer(int index, std::int64_t value) = 0;
  virtual void bind_real(int index, double value) = 0;
  virtual void bind_text(int index, std::string_view value) = 0;

  // Moves to the next row of the result. Returns false once there is none;
  // a statement that returns no rows is run by its first step.
  virtual bool step() = 0;

  // Makes the statement ready to run again from its first row; the bindings
  // stay.
  virtual void reset() = 0;

  // True when running the statement cannot change the database.
  virtual bool read_only() const = 0;

  // The columns of the result and the values of the current row. A value's
  // text is valid until the next step, reset or column call on the statement.
  virtual int column_count() const = 0;
  virtual std::string column_name(int column) const = 0;
  virtual ValueType column_type(int column) const = 0;
  virtual std::int64_t column_integer(int column) const = 0;
  virtual double column_real(int column) const = 0;
  virtual std::string_view column_text(int column) const = 0;
};

class Connection {
 public:
  virtual ~Connection();

  // Prepares one statement. Text after the first statement other than blanks
  // and semicolons is refused.
  virtual std::unique_ptr<Statement> prepare(std::string_view statement) = 0;

  // Runs a script of statements that return no rows.
  virtual void execute(std::string_view script) = 0;

  // A transaction that writes: taken at once, so that two writers never both
  // work on a snapshot that one of them cannot commit.
  virtual void begin_write() = 0;
  // A transaction that only reads: one consistent view for its duration.
  virtual void begin_read() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // The key of the last row inserted on this connection.
  virtual std::int64_t last_insert_id() const = 0;

  // Lets connections of their own read the database while this one holds a
  // long write transaction: they keep seeing it as it was when their read
  // transaction began, and this one never waits for them to finish. Call it
  // outside a transaction, before the readers open. Throws SqlError when the
  // database cannot be read that way. An engine whose readers never wait for
  // a writer does nothing.
  virtual void allow_concurrent_readers();

  // The names of the tables the database holds, the engine's own left out.
  virtual std::vector<std::string> table_names() = 0;
  // Whether the database holds the table; names compare without regard to
  // case, as unquoted names do in SQL.
  bool has_table(std::string_view name);

  virtual Engine engine() const { return Engine::kSqlite; }
};

}  // namespace duvak::sql
