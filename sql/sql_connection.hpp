// The SQL engine behind the reference host: a connection and its prepared
// statements, independent of the engine.
//
// The reference host talks to its database only through these two classes,
// so that another engine needs nothing but another implementation of them:
// whatever differs between engines (how a query of the procedure is kept
// from writing, how rows are locked, the column types, the lexical rules) is
// an operation of the connection, and no caller asks which engine it has.
// Parameters are written `?` in the statement text and numbered from 1;
// columns are numbered from 0. Every failure of the engine or of a statement
// is reported by throwing SqlError, whose failure() tells the two apart from
// the engine's own codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_tokens.hpp"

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

// A statement given to prepare_query() that the engine cannot be sure only
// reads; nothing of it ran.
class NotAQuery : public SqlError {
 public:
  NotAQuery();
};

// The engine cannot make a scratch copy of its database
// (Connection::scratch_copy); nothing was made.
class CannotCopy : public SqlError {
 public:
  explicit CannotCopy(std::string why);
};

class Connection;

// A copy of a database, made for work whose results are thrown away: nothing
// done on its connections reaches the database it copies, and the copy goes,
// with all that was done to it, when this goes.
class ScratchCopy {
 public:
  virtual ~ScratchCopy();
  // A new connection to the copy, able to read and write it.
  virtual std::unique_ptr<Connection> connect() = 0;
};

// Rows added to one table by the engine's own way of loading many rows at a
// time (on PostgreSQL, COPY), in the transaction of the connection that made
// it: each row its values in the order of the columns named, then end_row().
// Nothing reaches the table before load(). A value stored so is the value
// the same text or number bound to an INSERT's parameter would store.
class RowLoader {
 public:
  virtual ~RowLoader();
  virtual void add_null() = 0;
  virtual void add_integer(std::int64_t value) = 0;
  virtual void add_real(double value) = 0;
  virtual void add_text(std::string_view value) = 0;
  virtual void end_row() = 0;
  // The rows added since the last load().
  virtual std::size_t rows() const = 0;
  // Adds the rows to the table, after every statement the connection has
  // sent, and waits until they are there; throws the failure of any.
  virtual void load() = 0;
};

// How a database file is opened; a connection to a server ignores it.
enum class OpenMode {
  kCreate,    // read and write; a missing file is created
  kExisting,  // read and write; the file must exist
  kReadOnly,  // read only; the file must exist
  // Read only, the file taken as one that nothing changes while it is open
  // (no locks, no shared log): a file that cannot be opened read only
  // because its write-ahead log cannot be shared, in a directory that
  // cannot be written.
  kImmutable,
};

// The words that declare each kind of column of the host's tables.
struct ColumnTypes {
  std::string_view text;         // a text, compared and ordered by its bytes
  std::string_view date;         // a day, read back as its ISO text (2024-01-31)
  std::string_view real;         // a double
  std::string_view integer;      // a 32-bit integer
  std::string_view big_integer;  // a 64-bit integer
  // A 64-bit primary key that the engine numbers, in increasing order, for an
  // insert that leaves it out (last_insert_id() gives it back).
  std::string_view row_id;
  // Ends a CREATE TABLE whose rows are kept in the tree of their primary key,
  // with no row id and no second index for the key beside it; may be empty.
  std::string_view key_ordered;
};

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
  // Binds a text that stays where it is, unchanged, until the statement has
  // run (step or send): the engine may read it in place instead of copying
  // it. Every parameter so bound must be bound again before the statement
  // runs again. By default, as bind_text.
  virtual void bind_kept_text(int index, std::string_view value);

  // Moves to the next row of the result. Returns false once there is none;
  // a statement that returns no rows is run by its first step.
  virtual bool step() = 0;

  // Runs a statement that returns no rows, as its first step would, but
  // perhaps only after this call returns: its failure is then thrown by a
  // later call on the connection, at the latest by commit(), and the
  // transaction cannot commit. The statement can be bound and sent again at
  // once. An engine that runs it at once does as step() (this default).
  virtual void send();

  // Makes the statement ready to run again from its first row; the bindings
  // stay.
  virtual void reset() = 0;

  // The columns of the result and the values of the current row. A value's
  // text is valid until the next step, reset or column call on the statement.
  // The names of the columns may be asked of the engine (on a server, a
  // round trip), so that the statement changes in asking.
  virtual int column_count() = 0;
  virtual std::string column_name(int column) = 0;
  virtual ValueType column_type(int column) const = 0;
  virtual std::int64_t column_integer(int column) const = 0;
  virtual double column_real(int column) const = 0;
  virtual std::string_view column_text(int column) const = 0;
  // The value's type and, when it is a text, its text as column_text gives
  // it (else `text` is left as it was); or, when it is a real, its value as
  // column_real gives it: one call where the engine answers both at once. By
  // default, column_type and then column_text or column_real.
  virtual ValueType column_type_text(int column, std::string_view& text) const;
  virtual ValueType column_type_real(int column, double& real) const;
};

class Connection {
 public:
  virtual ~Connection();

  // Prepares one statement. Text after the first statement other than blanks,
  // comments and semicolons is refused.
  virtual std::unique_ptr<Statement> prepare(std::string_view statement) = 0;

  // Prepares a statement that must only read, such as one the procedure
  // wrote. Throws NotAQuery, before anything of it runs, unless the engine
  // is sure that running it cannot change the database. Running the query so
  // prepared cannot change the database, and its failure leaves the
  // transaction around it as it was, able to go on and commit.
  virtual std::unique_ptr<Statement> prepare_query(std::string_view statement) = 0;

  // The statement with its string literals made parameters, when binding
  // each literal's text to its parameter means exactly what the literal did,
  // so that statements that differ only in their literals can share one
  // prepared statement; none otherwise. An engine that prepares queries
  // afresh each time anyway gives none (as this default does).
  virtual std::optional<LiteralShape> literal_shape(std::string_view statement) const;

  // Locks the rows of `table` whose column `key` holds one of the keys until
  // the transaction ends, so that no other transaction writes them
  // meanwhile; throws Busy at once when another transaction holds one of
  // them. Call it inside begin_write(). An engine whose write transaction
  // already keeps every other writer out does nothing. The table and column
  // are the host's own unquoted names, written into the statement as they
  // are.
  virtual void lock_rows(std::string_view table, std::string_view key,
                         const std::vector<std::string>& keys) = 0;

  // The words that end a SELECT of one table's rows so that it locks the
  // rows it reads, as lock_rows() would, in the same statement; empty for an
  // engine whose lock_rows() does nothing (as this default is).
  virtual std::string_view locking_read() const { return {}; }

  // Runs a script of statements that return no rows.
  virtual void execute(std::string_view script) = 0;

  // A loader of rows into `table`'s `columns` (names separated by commas),
  // for an engine whose way of loading many rows costs less a row than
  // inserts of many rows do; none for the others (as this default gives).
  // The table and columns are the host's own unquoted names, written into
  // the statement as they are.
  virtual std::unique_ptr<RowLoader> row_loader(std::string_view table, std::string_view columns);

  // Brings the query planner's statistics of `table` up to date (ANALYZE),
  // from a sample of its rows of a bounded size where the engine can take
  // one, in a transaction of its own. Where the engine keeps statistics by
  // column, only those of `columns` (names separated by commas; every column
  // when empty) are gathered, and the others keep what they had. The table
  // and columns are the host's own unquoted names, written into the
  // statement as they are.
  virtual void analyze(std::string_view table, std::string_view columns);

  // A transaction that writes: taken at once, so that two writers never both
  // work on a snapshot that one of them cannot commit.
  virtual void begin_write() = 0;
  // A transaction that only reads: one consistent view for its duration.
  virtual void begin_read() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // The key of the last row inserted on this connection (on a server, a
  // statement of its own).
  virtual std::int64_t last_insert_id() = 0;

  // Lets connections of their own read the database while this one holds a
  // long write transaction: they keep seeing it as it was when their read
  // transaction began, and this one never waits for them to finish. Call it
  // outside a transaction, before the readers open. Throws SqlError when the
  // database cannot be read that way. An engine whose readers never wait for
  // a writer does nothing.
  virtual void allow_concurrent_readers();

  // A copy of the database as it is now (ScratchCopy), made outside a
  // transaction. Throws CannotCopy when the engine cannot make one (this
  // default says so), SqlError when making it fails.
  virtual std::unique_ptr<ScratchCopy> scratch_copy();

  // The names of the tables the database holds, the engine's own left out.
  virtual std::vector<std::string> table_names() = 0;
  // Whether the database holds the table; names compare without regard to
  // case, as unquoted names do in SQL.
  bool has_table(std::string_view name);

  // How the engine reads an SQL text (sql/sql_tokens.hpp).
  virtual const Dialect& dialect() const = 0;

  // The types of the host's columns in this engine.
  virtual const ColumnTypes& column_types() const = 0;

  // True when every statement is a round trip to a server, so that reading
  // or writing the rows of many keys in one statement costs much less than a
  // statement for each; false for an engine inside the process, whose
  // statements cost about what their rows do.
  virtual bool remote_engine() const { return false; }

  // True when write transactions can run at the same time, so that the row
  // ids the engine numbers for one may fall between another's; false when a
  // write transaction keeps every other writer out.
  virtual bool concurrent_writers() const = 0;

  // The words that begin a CREATE VIEW which succeeds whether or not the
  // view is there already; the host's views are always defined alike.
  virtual std::string_view create_view() const = 0;

  // An expression of the real `expression` rounded to `places` decimals, as
  // a real.
  virtual std::string rounded(std::string_view expression, int places) const = 0;
};

// A write transaction for the scope of a block: begun at once
// (Connection::begin_write), and rolled back when the block is left without
// commit(), by an exception or a return. A rollback that fails then is
// passed over: the failure that left the block is the one told, and a
// transaction that cannot be rolled back ends with its connection.
class Transaction {
 public:
  explicit Transaction(Connection& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits; a commit that fails is rolled back as the block is left.
  void commit();

 private:
  Connection& db_;
  bool open_ = true;
};

}  // namespace duvak::sql
