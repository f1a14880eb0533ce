/*
 * Runs one SQL statement on the server and reads its result as text. Parameters are kept as
 * optional strings and handed to libpq as C strings; execute() takes in the whole result, step()
 * only moves row_ over it, and the column readers parse the text of that row. While executed_ is
 * set, step() does not run the statement again, so values bound after a run count only after
 * reset(). The server-side name is made at most once and survives reset().
 */
#include "sql/postgres_statement.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "sql/postgres_connection.hpp"
#include "sql/postgres_session.hpp"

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

}  // namespace

// to_chars gives the shortest text that reads back to the same double, at most 24 characters, so
// the buffer has room to spare.
std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// Values travel as null-terminated strings, so "a\0b" would reach the server as just "a".
void require_no_nul(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    throw SqlError("invalid text", "a text holding a NUL character cannot be sent to PostgreSQL",
                   Failure::kStatement);
  }
}

Numbered numbered(std::string_view statement) {
  Numbered out;
  out.text.reserve(statement.size() + 8);
  Tokenizer tokens(statement, kPostgresDialect);
  Token token;
  while (tokens.next(token)) {
    // Each ? takes the next number: "a = ? AND b = ?" becomes "a = $1 AND b = $2" with count 2.
    if (token.kind == TokenKind::kParameter && token.text == "?") {
      out.text += '$';
      out.text += std::to_string(++out.count);
    } else {
      out.text += token.text;
      out.parentheses = out.parentheses || (token.kind == TokenKind::kOther && token.text == "(");
    }
  }
  return out;
}

PgStatement::~PgStatement() {
  result_.reset();
  if (!name_.empty()) connection_.forget(name_);
}

void PgStatement::bind_real(int index, double value) { parameter(index) = real_text(value); }

void PgStatement::bind_text(int index, std::string_view value) {
  require_no_nul(value);
  parameter(index) = std::string(value);
}

bool PgStatement::step() {
  if (!executed_) execute();
  // With two rows row_ goes from -1 to 0, 1 and then 2, where it stays: on_row() is false there,
  // so columns read as null.
  if (row_ + 1 < rows_) {
    ++row_;
    return true;
  }
  row_ = rows_;
  return false;
}

// Sent as text the first time; from the second on, prepared on the server
// (in the same pipeline) and sent by name.
void PgStatement::send() {
  if (guarded_) {
    step();
    return;
  }
  if (name_.empty() && ++sent_ > 1) {
    name_ = connection_.next_name();
    connection_.pipeline().send_prepare(name_, text_, static_cast<int>(parameters_.size()));
  }
  const std::vector<const char*> bound = values();
  connection_.pipeline().send({text_, name_, static_cast<int>(bound.size()), bound.data(), false});
  result_.reset();
  rows_ = 0;
  row_ = -1;
  // Counts as run with no rows, so a later step() returns false instead of executing it twice. A
  // failure of the statement surfaces when the pipeline is synced.
  executed_ = true;
}

void PgStatement::reset() {
  result_.reset();
  executed_ = false;
  rows_ = 0;
  row_ = -1;
}

int PgStatement::column_count() {
  describe();
  return static_cast<int>(names_.size());
}

std::string PgStatement::column_name(int column) {
  describe();
  return column >= 0 && static_cast<std::size_t>(column) < names_.size()
             ? names_[static_cast<std::size_t>(column)]
             : std::string();
}

ValueType PgStatement::column_type(int column) const {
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

std::int64_t PgStatement::column_integer(int column) const {
  const std::string_view text = column_text(column);
  if (text == "t") return 1;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  // "12.7" stops at the point, so it is read as a real and cut to 12; "f", null and text that
  // starts with no number come to 0.
  const double real = column_real(column);
  return std::isfinite(real) ? static_cast<std::int64_t>(real) : 0;
}

double PgStatement::column_real(int column) const {
  const std::string_view text = column_text(column);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

// The view points into result_ and lasts only as long as that result. Null gives an empty view,
// just as an empty text does; column_type() tells them apart.
std::string_view PgStatement::column_text(int column) const {
  if (!on_row(column) || PQgetisnull(result_.get(), row_, column)) return {};
  return {PQgetvalue(result_.get(), row_, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
}

std::optional<std::string>& PgStatement::parameter(int index) {
  if (index < 1 || static_cast<std::size_t>(index) > parameters_.size()) {
    throw SqlError("column index out of range",
                   "no parameter " + std::to_string(index) + " in the statement",
                   Failure::kStatement);
  }
  return parameters_[static_cast<std::size_t>(index - 1)];
}

void PgStatement::prepare_on_server() {
  if (!name_.empty()) return;
  const std::string name = connection_.next_name();
  connection_.checked(PQprepare(connection_.raw(), name.c_str(), text_.c_str(),
                                static_cast<int>(parameters_.size()), nullptr));
  // Kept only once the server has accepted it: after a failed prepare the statement stays unnamed
  // and the next try takes a fresh name.
  name_ = name;
}

bool PgStatement::named_on_server() const {
  // An unguarded statement always qualifies, a guarded one without parameters never does. One
  // named in a reader's transaction goes on using that name afterwards.
  return !guarded_ || (!parameters_.empty() && (!name_.empty() || connection_.reader()));
}

// A guarded statement that is not prepared on the server is described by
// running it: its result serves its first step.
void PgStatement::describe() {
  if (described_) return;
  if (!named_on_server()) {
    execute();
    return;
  }
  prepare_on_server();
  const PgResult description =
      connection_.checked(PQdescribePrepared(connection_.raw(), name_.c_str()));
  take_names(description.get());
}

void PgStatement::take_names(const PGresult* result) {
  names_.clear();
  for (int i = 0; i < PQnfields(result); ++i) names_.emplace_back(PQfname(result, i));
  described_ = true;
}

std::vector<const char*> PgStatement::values() const {
  std::vector<const char*> bound;
  bound.reserve(parameters_.size());
  // The pointers lead into parameters_, so they hold only until the next bind. An empty text gives
  // a pointer to "", which keeps it distinct from NULL.
  for (const std::optional<std::string>& p : parameters_) bound.push_back(p ? p->c_str() : nullptr);
  return bound;
}

void PgStatement::execute() {
  const std::vector<const char*> bound = values();
  const int count = static_cast<int>(bound.size());
  PgResult result;
  if (named_on_server()) prepare_on_server();
  if (guarded_) {
    const PgQuery query{text_, name_, count, bound.data(), calls_functions_};
    // guarded_query() hands its result back unchecked, so ownership passes to checked(), which
    // throws on failure. The members below change only after success, so a failed run leaves
    // executed_ false.
    result = connection_.checked(connection_.guarded_query(query).release());
  } else {
    result = connection_.checked(
        PQexecPrepared(connection_.raw(), name_.c_str(), count, bound.data(), nullptr, nullptr, 0));
  }
  take_names(result.get());
  rows_ = PQntuples(result.get());
  row_ = -1;
  result_ = std::move(result);
  executed_ = true;
}

}  // namespace duvak::sql
