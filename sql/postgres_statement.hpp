// A statement of the PostgreSQL engine: its `?` parameters numbered, its
// values bound as texts, and its result read by type.
//
// A statement of prepare() is sent as its text the first time it is sent
// without waiting (send) and prepared on the server from the second on; one
// that is stepped is prepared on the server at once. A guarded statement
// (prepare_query) runs through the connection's guarded_query, and is
// prepared on the server only in a reader's transaction, once per shape.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/postgres_errors.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::sql {

class PgConnection;

// A statement with its `?` parameters numbered $1, $2, ... (see
// numbered_parameters), and whether a parenthesis opens in it outside the
// literals, names and comments: a statement without one calls no function.
struct Numbered {
  std::string text;
  int count = 0;
  bool parentheses = false;
};
Numbered numbered(std::string_view statement);

// A double as the server reads it back to the same value.
std::string real_text(double value);
// Throws, as the statement's failure, for a text holding a NUL character,
// which the server cannot take.
void require_no_nul(std::string_view value);

class PgStatement final : public Statement {
 public:
  // A guarded statement is a query that must change nothing (prepare_query).
  PgStatement(PgConnection& connection, Numbered statement, bool guarded)
      : connection_(connection),
        text_(std::move(statement.text)),
        parameters_(static_cast<std::size_t>(statement.count)),
        guarded_(guarded),
        calls_functions_(guarded && statement.parentheses) {}
  ~PgStatement() override;
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  void bind_null(int index) override { parameter(index).reset(); }
  void bind_integer(int index, std::int64_t value) override {
    parameter(index) = std::to_string(value);
  }
  void bind_real(int index, double value) override;
  void bind_text(int index, std::string_view value) override;

  bool step() override;
  void send() override;
  void reset() override;

  int column_count() override;
  std::string column_name(int column) override;
  ValueType column_type(int column) const override;
  std::int64_t column_integer(int column) const override;
  double column_real(int column) const override;
  std::string_view column_text(int column) const override;

 private:
  std::optional<std::string>& parameter(int index);
  bool on_row(int column) const {
    return result_ && row_ >= 0 && row_ < rows_ && column >= 0 && column < PQnfields(result_.get());
  }
  // The parameters' values as libpq takes them: none for NULL.
  std::vector<const char*> values() const;
  // Fetches the names of the result's columns, from the server's prepared
  // statement or, for a guarded statement that has none, by running it.
  void describe();
  void execute();
  void prepare_on_server();
  // The names of the columns of a result, and the statement then described.
  void take_names(const PGresult* result);

  // A guarded statement with parameters is prepared on the server in a
  // reader's transaction: it is one shape of the procedure's statements,
  // run again and again with other literals.
  bool named_on_server() const;

  PgConnection& connection_;
  std::string text_;
  std::vector<std::optional<std::string>> parameters_;
  bool guarded_;
  // The statement may call a function, which could change a setting of the
  // session (set_config): it is never run bare.
  bool calls_functions_;
  std::string name_;  // of the server's prepared statement, once there is one
  int sent_ = 0;      // times sent (send)
  bool described_ = false;
  std::vector<std::string> names_;
  PgResult result_;
  bool executed_ = false;
  int rows_ = 0;
  int row_ = -1;
};

}  // namespace duvak::sql
