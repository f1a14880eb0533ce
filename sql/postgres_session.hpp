// The PostgreSQL engine's connection: its transactions, its guarded
// queries, and the statements sent without waiting (postgres_pipeline.hpp).
// What the engine promises is in postgres_connection.hpp; the statements
// are postgres_statement.hpp's.
#pragma once

#include <libpq-fe.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/postgres_errors.hpp"
#include "sql/postgres_pipeline.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::sql {

class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, std::vector<std::string> secrets)
      : conn_(conn), errors_(conn, std::move(secrets)), pipeline_(conn, errors_) {}
  ~PgConnection() override { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // The connection, once the results of every statement sent are in.
  PGconn* raw() {
    pipeline_.sync();
    return conn_;
  }
  PgPipeline& pipeline() { return pipeline_; }
  const PgErrors& errors() const { return errors_; }

  // A result that failed throws; in a reader's transaction, which the
  // failure aborted, after going back to the transaction's start on the same
  // snapshot, ready for the next statement.
  PgResult checked(PGresult* raw_result);
  PgResult run(const std::string& sql) { return checked(PQexec(raw(), sql.c_str())); }

  // Runs a query that may not change the database, so that its failure
  // leaves the transaction around it as it was. The result is handed back
  // unchecked.
  //
  // In a reader's transaction, read-only from its start, a query that calls
  // no function runs as it is; one that fails takes the transaction back to
  // its start (checked). A query that may call a function is followed, in
  // the same round trip, by the way back to the start, which also undoes
  // any setting of the session it changed. Elsewhere the query runs in a
  // savepoint of its own, read-only, that is rolled back afterwards.
  PgResult guarded_query(const PgQuery& query);

  // The name of the next statement prepared on the server.
  std::string next_name() { return "duvak_" + std::to_string(++statements_); }

  // The server's prepared statement is closed now, or once the transaction
  // that failed is over.
  void forget(const std::string& name);

  // The transaction is begin_read's.
  bool reader() const { return reader_; }

  std::unique_ptr<Statement> prepare(std::string_view statement) override;
  std::unique_ptr<Statement> prepare_query(std::string_view statement) override;
  std::optional<LiteralShape> literal_shape(std::string_view statement) const override;
  void lock_rows(std::string_view table, std::string_view key,
                 const std::vector<std::string>& keys) override;
  std::string_view locking_read() const override { return " FOR UPDATE NOWAIT"; }
  void execute(std::string_view script) override { run(std::string(script)); }
  std::unique_ptr<RowLoader> row_loader(std::string_view table, std::string_view columns) override;
  void begin_write() override;
  void begin_read() override;
  void commit() override;
  void rollback() override;
  std::int64_t last_insert_id() override;
  std::vector<std::string> table_names() override;

  const Dialect& dialect() const override;
  const ColumnTypes& column_types() const override;
  bool concurrent_writers() const override { return true; }
  bool remote_engine() const override { return true; }
  std::string_view create_view() const override { return "CREATE OR REPLACE VIEW"; }
  std::string rounded(std::string_view expression, int places) const override;

 private:
  // True inside a reader's transaction (begin_read), which can change no row.
  bool in_reader() const { return reader_ && PQtransactionStatus(conn_) == PQTRANS_INTRANS; }
  PgResult reader_query(const PgQuery& query);
  PgResult query_in_savepoint(const PgQuery& query);
  void back_to_read_start();
  void close_forgotten();

  PGconn* conn_;
  PgErrors errors_;
  PgPipeline pipeline_;
  bool reader_ = false;
  std::int64_t statements_ = 0;
  std::vector<std::string> closing_;
};

}  // namespace duvak::sql
