#include "sql/postgres_connection.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "sql/connection_string.hpp"
#include "support/text.hpp"

namespace duvak::sql {
namespace {

// Type oids of the server's catalog, which never change.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// SQLSTATEs of a lock that another transaction holds.
constexpr std::string_view kLockNotAvailable = "55P03";
constexpr std::string_view kSerializationFailure = "40001";
constexpr std::string_view kReadOnlyTransaction = "25006";
constexpr std::string_view kDataCorrupted = "XX001";
constexpr std::string_view kIndexCorrupted = "XX002";

// What a SQLSTATE says failed, by its class (its first two characters): the
// classes of a statement that cannot run as written or on these values, and
// a write refused in a read-only transaction. Everything else (a connection
// exception, insufficient resources, operator intervention, a system or
// internal error, a transaction rolled back) is the engine's.
Failure failure_of(std::string_view state) {
  if (state == kReadOnlyTransaction) return Failure::kStatement;
  if (state == kDataCorrupted || state == kIndexCorrupted) return Failure::kDamaged;
  const std::string_view category = state.substr(0, 2);
  for (std::string_view statement_class : {
           "0A",  // feature not supported
           "21",  // cardinality violation
           "22",  // data exception
           "23",  // integrity constraint violation
           "26",  // invalid SQL statement name
           "2F",  // SQL routine exception
           "34",  // invalid cursor name
           "38",  // external routine exception
           "39",  // external routine invocation exception
           "3F",  // invalid schema name
           "42",  // syntax error or access rule violation
           "44",  // WITH CHECK OPTION violation
       }) {
    if (category == statement_class) return Failure::kStatement;
  }
  return Failure::kEngine;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The first word of the statement, upper-cased, past blanks, comments and
// opening parentheses.
std::string first_word(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '(')) {
      ++i;
    }
    if (text.substr(i, 2) == "--") {
      i = text.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (text.substr(i, 2) == "/*") {
      i = text.find("*/", i + 2);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  const std::size_t start = i;
  while (i < text.size() && name_char(text[i])) ++i;
  return upper(text.substr(start, i - start));
}

bool is_query(std::string_view text) {
  const std::string word = first_word(text);
  return word == "SELECT" || word == "WITH" || word == "VALUES" || word == "TABLE";
}

// A double as the server reads it back to the same value.
std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

class PgConnection;

class PgStatement final : public Statement {
 public:
  PgStatement(PgConnection& connection, std::string text, int parameters, bool query)
      : connection_(connection),
        text_(std::move(text)),
        parameters_(static_cast<std::size_t>(parameters)),
        query_(query) {}
  ~PgStatement() override;
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  void bind_null(int index) override { parameter(index).reset(); }
  void bind_integer(int index, std::int64_t value) override {
    parameter(index) = std::to_string(value);
  }
  void bind_real(int index, double value) override { parameter(index) = real_text(value); }
  void bind_text(int index, std::string_view value) override {
    if (value.find('\0') != std::string_view::npos) {
      throw SqlError("invalid text", "a text holding a NUL character cannot be sent to PostgreSQL",
                     Failure::kStatement);
    }
    parameter(index) = std::string(value);
  }

  bool step() override {
    if (!executed_) execute();
    if (row_ + 1 < rows_) {
      ++row_;
      return true;
    }
    row_ = rows_;
    return false;
  }

  void reset() override {
    result_.reset();
    executed_ = false;
    rows_ = 0;
    row_ = -1;
  }

  // A query: from now on it runs read-only in a savepoint of its own.
  bool read_only() const override {
    guarded_ = query_;
    return query_;
  }

  int column_count() const override {
    describe();
    return static_cast<int>(names_.size());
  }
  std::string column_name(int column) const override {
    describe();
    return column >= 0 && static_cast<std::size_t>(column) < names_.size()
               ? names_[static_cast<std::size_t>(column)]
               : std::string();
  }
  ValueType column_type(int column) const override {
    if (!on_row(column) || PQgetisnull(result_.get(), row_, column)) return ValueType::kNull;
    switch (PQftype(result_.get(), column)) {
      case kBoolOid:
      case kInt2Oid:
      case kInt4Oid:
      case kInt8Oid:
      case kOidOid:
        return ValueType::kInteger;
      case kFloat4Oid:
      case kFloat8Oid:
      case kNumericOid:
        return ValueType::kReal;
      case kByteaOid:
        return ValueType::kBlob;
      default:
        return ValueType::kText;
    }
  }
  std::int64_t column_integer(int column) const override {
    const std::string_view text = column_text(column);
    if (text == "t") return 1;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) return value;
    const double real = column_real(column);
    return std::isfinite(real) ? static_cast<std::int64_t>(real) : 0;
  }
  double column_real(int column) const override {
    const std::string_view text = column_text(column);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
  }
  std::string_view column_text(int column) const override {
    if (!on_row(column) || PQgetisnull(result_.get(), row_, column)) return {};
    return {PQgetvalue(result_.get(), row_, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
  }

 private:
  std::optional<std::string>& parameter(int index) {
    if (index < 1 || static_cast<std::size_t>(index) > parameters_.size()) {
      throw SqlError("column index out of range",
                     "no parameter " + std::to_string(index) + " in the statement",
                     Failure::kStatement);
    }
    return parameters_[static_cast<std::size_t>(index - 1)];
  }
  bool on_row(int column) const {
    return result_ && row_ >= 0 && row_ < rows_ && column >= 0 && column < PQnfields(result_.get());
  }
  void describe() const;
  void execute() const;
  void prepare_on_server() const;

  PgConnection& connection_;
  std::string text_;
  std::vector<std::optional<std::string>> parameters_;
  bool query_;
  mutable bool guarded_ = false;
  mutable std::string name_;  // of the server's prepared statement, once there is one
  mutable bool described_ = false;
  mutable std::vector<std::string> names_;
  mutable Result result_;
  mutable bool executed_ = false;
  mutable int rows_ = 0;
  mutable int row_ = -1;
};

class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, std::vector<std::string> secrets)
      : conn_(conn), secrets_(std::move(secrets)) {}
  ~PgConnection() override { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }

  // Throws the failure of a result, or of the connection when there is none.
  [[noreturn]] void fail(const PGresult* result) const {
    if (result == nullptr) throw SqlError("connection failed", clean(PQerrorMessage(conn_)));
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string code = state != nullptr ? state : "error";
    const std::string message = clean(primary != nullptr ? primary : PQresultErrorMessage(result));
    if (code == kLockNotAvailable || code == kSerializationFailure) throw Busy(code, message);
    throw SqlError(code, message, state != nullptr ? failure_of(code) : Failure::kEngine);
  }
  std::string clean(const char* message) const {
    return scrubbed(trimmed(message != nullptr ? message : ""), secrets_);
  }

  Result checked(PGresult* raw_result) const {
    Result result(raw_result);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result.get());
    return result;
  }
  Result run(const std::string& sql) const { return checked(PQexec(conn_, sql.c_str())); }

  void require_conforming_strings() const {
    const char* setting = PQparameterStatus(conn_, "standard_conforming_strings");
    if (setting == nullptr || std::strcmp(setting, "on") != 0) {
      throw SqlError(
          "statement refused",
          "standard_conforming_strings is off on the server; the host's SQL literals are safe only "
          "with it on");
    }
  }

  // Runs a query that may not change the database, in a savepoint of its
  // own that is rolled back afterwards, so that its failure leaves the
  // transaction around it as it was. The result is handed back unchecked.
  Result guarded_query(const std::string& text, int count, const char* const* values) const {
    require_conforming_strings();
    if (PQtransactionStatus(conn_) != PQTRANS_INTRANS) {
      run("BEGIN READ ONLY");
      Result result(PQexecParams(conn_, text.c_str(), count, nullptr, values, nullptr, nullptr, 0));
      run("ROLLBACK");
      return result;
    }
    // The savepoint, the query and the way back, sent together: one round
    // trip to the server.
    constexpr int kQuery = 2;
    const char* const steps[] = {"SAVEPOINT duvak_query", "SET LOCAL transaction_read_only = on",
                                 nullptr, "ROLLBACK TO SAVEPOINT duvak_query",
                                 "RELEASE SAVEPOINT duvak_query"};
    constexpr int kSteps = static_cast<int>(std::size(steps));
    if (PQenterPipelineMode(conn_) != 1) fail(nullptr);
    bool sent = true;
    for (int i = 0; i < kSteps && sent; ++i) {
      sent =
          (i == kQuery
               ? PQsendQueryParams(conn_, text.c_str(), count, nullptr, values, nullptr, nullptr, 0)
               : PQsendQueryParams(conn_, steps[i], 0, nullptr, nullptr, nullptr, nullptr, 0)) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    // Each step's result is followed by a null; the sync ends them all.
    Result results[kSteps];
    bool synced = false;
    for (int step = 0; sent && step <= kSteps;) {
      PGresult* result = PQgetResult(conn_);
      if (result == nullptr) {
        ++step;
      } else if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
        PQclear(result);
        synced = true;
        break;
      } else if (step < kSteps && !results[step]) {
        results[step].reset(result);
      } else {
        PQclear(result);
      }
    }
    PQexitPipelineMode(conn_);
    if (!synced) fail(nullptr);
    auto ok = [&](int step) {
      const ExecStatusType status =
          results[step] ? PQresultStatus(results[step].get()) : PGRES_FATAL_ERROR;
      return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    };
    if (!ok(0)) fail(results[0].get());
    // A failed step skipped those after it: the way back is taken here.
    if (!ok(1) || !ok(kQuery))
      run("ROLLBACK TO SAVEPOINT duvak_query; RELEASE SAVEPOINT duvak_query");
    if (!ok(1)) fail(results[1].get());
    if (ok(kQuery) && !ok(3)) fail(results[3].get());
    if (ok(kQuery) && !ok(4)) fail(results[4].get());
    return std::move(results[kQuery]);
  }

  std::string next_name() { return "duvak_" + std::to_string(++statements_); }

  // The server's prepared statement is closed now, or once the transaction
  // that failed is over.
  void forget(const std::string& name) {
    closing_.push_back(name);
    if (PQtransactionStatus(conn_) != PQTRANS_INERROR) close_forgotten();
  }

  std::unique_ptr<Statement> prepare(std::string_view statement) override {
    int count = 0;
    std::string text = numbered_parameters(statement, count);
    return std::make_unique<PgStatement>(*this, std::move(text), count, is_query(statement));
  }

  void execute(std::string_view script) override { run(std::string(script)); }

  // Repeatable read: the run sees one view of the database, as in SQLite,
  // and a loan that another run committed meanwhile cannot be locked.
  void begin_write() override {
    close_forgotten();
    run("BEGIN ISOLATION LEVEL REPEATABLE READ");
  }
  void begin_read() override {
    close_forgotten();
    run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  // A transaction that failed is rolled back by COMMIT; that is a failure.
  void commit() override {
    PGresult* answer = PQexec(conn_, "COMMIT");
    const bool answered =
        answer != nullptr && (PQresultStatus(answer) != PGRES_FATAL_ERROR ||
                              PQresultErrorField(answer, PG_DIAG_SQLSTATE) != nullptr);
    if (!answered && PQstatus(conn_) == CONNECTION_BAD) {
      PQclear(answer);
      throw SqlError("commit not answered",
                     "the connection was lost before the server answered the commit (" +
                         clean(PQerrorMessage(conn_)) + "): whether it was committed is not known",
                     Failure::kCommitUnknown);
    }
    const Result result = checked(answer);
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0) {
      throw SqlError("commit failed", "the transaction had failed and was rolled back");
    }
    close_forgotten();
  }
  void rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) run("ROLLBACK");
    close_forgotten();
  }

  std::int64_t last_insert_id() const override {
    const Result result = run("SELECT lastval()");
    std::int64_t id = 0;
    const char* text = PQgetvalue(result.get(), 0, 0);
    std::from_chars(text, text + std::strlen(text), id);
    return id;
  }

  std::vector<std::string> table_names() override {
    auto statement = prepare(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
        " AND table_type = 'BASE TABLE' ORDER BY table_name COLLATE \"C\"");
    std::vector<std::string> names;
    while (statement->step()) names.emplace_back(statement->column_text(0));
    return names;
  }

  Engine engine() const override { return Engine::kPostgres; }

 private:
  void close_forgotten() {
    for (const std::string& name : closing_) PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    closing_.clear();
  }

  PGconn* conn_;
  std::vector<std::string> secrets_;
  std::int64_t statements_ = 0;
  std::vector<std::string> closing_;
};

PgStatement::~PgStatement() {
  result_.reset();
  if (!name_.empty()) connection_.forget(name_);
}

void PgStatement::prepare_on_server() const {
  if (!name_.empty()) return;
  const std::string name = connection_.next_name();
  connection_.checked(PQprepare(connection_.raw(), name.c_str(), text_.c_str(),
                                static_cast<int>(parameters_.size()), nullptr));
  name_ = name;
}

void PgStatement::describe() const {
  if (described_) return;
  if (guarded_) {
    execute();
    return;
  }
  prepare_on_server();
  const Result description =
      connection_.checked(PQdescribePrepared(connection_.raw(), name_.c_str()));
  names_.clear();
  for (int i = 0; i < PQnfields(description.get()); ++i)
    names_.emplace_back(PQfname(description.get(), i));
  described_ = true;
}

void PgStatement::execute() const {
  std::vector<const char*> values;
  for (const std::optional<std::string>& p : parameters_)
    values.push_back(p ? p->c_str() : nullptr);
  const int count = static_cast<int>(values.size());
  Result result;
  if (guarded_) {
    result = connection_.checked(connection_.guarded_query(text_, count, values.data()).release());
  } else {
    prepare_on_server();
    result = connection_.checked(PQexecPrepared(connection_.raw(), name_.c_str(), count,
                                                values.data(), nullptr, nullptr, 0));
  }
  names_.clear();
  for (int i = 0; i < PQnfields(result.get()); ++i) names_.emplace_back(PQfname(result.get(), i));
  described_ = true;
  rows_ = PQntuples(result.get());
  row_ = -1;
  result_ = std::move(result);
  executed_ = true;
}

void ignore_notice(void*, const char*) {}

}  // namespace

std::string numbered_parameters(std::string_view t, int& count) {
  count = 0;
  std::string out;
  out.reserve(t.size() + 8);
  const std::size_t n = t.size();
  std::size_t i = 0;
  // Copies up to and including position `last`.
  auto copy_through = [&](std::size_t last) {
    const std::size_t end = last < n ? last + 1 : n;
    out.append(t.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = t[i];
    if (c == '\'') {
      const bool escapes =
          i > 0 && (t[i - 1] == 'E' || t[i - 1] == 'e') && (i < 2 || !name_char(t[i - 2]));
      std::size_t j = i + 1;
      while (j < n) {
        if (escapes && t[j] == '\\') {
          j += 2;
        } else if (t[j] == '\'') {
          if (j + 1 < n && t[j + 1] == '\'') {
            j += 2;
          } else {
            break;
          }
        } else {
          ++j;
        }
      }
      copy_through(j);
    } else if (c == '"') {
      std::size_t j = i + 1;
      while (j < n && !(t[j] == '"' && !(j + 1 < n && t[j + 1] == '"'))) j += t[j] == '"' ? 2 : 1;
      copy_through(j);
    } else if (c == '-' && i + 1 < n && t[i + 1] == '-') {
      const std::size_t j = t.find('\n', i);
      copy_through(j == std::string_view::npos ? n : j);
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      int depth = 0;
      std::size_t j = i;
      while (j < n) {
        if (t.substr(j, 2) == "/*") {
          ++depth;
          j += 2;
        } else if (t.substr(j, 2) == "*/") {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      copy_through(j - 1);
    } else if (c == '$' && !(i > 0 && name_char(t[i - 1]))) {
      // $n is a parameter already; $tag$ opens a dollar-quoted text.
      std::size_t j = i + 1;
      while (j < n && name_char(t[j]) && t[j] != '$') ++j;
      const bool tag = j < n && t[j] == '$' && !(j > i + 1 && t[i + 1] >= '0' && t[i + 1] <= '9');
      if (tag) {
        const std::string_view delimiter = t.substr(i, j - i + 1);
        const std::size_t close = t.find(delimiter, j + 1);
        copy_through(close == std::string_view::npos ? n : close + delimiter.size() - 1);
      } else {
        copy_through(i);
      }
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++count);
      ++i;
    } else {
      copy_through(i);
    }
  }
  return out;
}

std::unique_ptr<Connection> open_postgres(const std::string& connection) {
  const std::vector<std::string> secrets = connection_secrets(connection);
  // The connection's own parameters first; UTF-8 overrides its encoding.
  const char* const keywords[] = {"dbname", "fallback_application_name", "client_encoding",
                                  nullptr};
  const char* const values[] = {connection.c_str(), "duvak", "UTF8", nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) throw SqlError("cannot connect", "out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = scrubbed(trimmed(PQerrorMessage(conn)), secrets);
    PQfinish(conn);
    throw SqlError("cannot connect", message);
  }
  PQsetNoticeProcessor(conn, ignore_notice, nullptr);
  auto db = std::make_unique<PgConnection>(conn, secrets);
  db->run(
      "SET DateStyle = ISO, YMD; SET extra_float_digits = 3; SET client_min_messages = warning");
  const char* setting = PQparameterStatus(conn, "standard_conforming_strings");
  if (setting == nullptr || std::strcmp(setting, "on") != 0) {
    throw SqlError(
        "connection refused",
        "the server's standard_conforming_strings is off; this host's SQL literals are safe only with "
        "it on (set it on for the database or the role)");
  }
  return db;
}

}  // namespace duvak::sql
