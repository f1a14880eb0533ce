#include "sql/postgres_copy.hpp"

#include <algorithm>

#include "sql/postgres_session.hpp"
#include "sql/postgres_statement.hpp"

namespace duvak::sql {
namespace {

// The most sent to the server in one piece.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

PgRowLoader::PgRowLoader(PgConnection& connection, std::string_view table, std::string_view columns)
    : connection_(connection),
      command_("COPY " + std::string(table) + " (" + std::string(columns) + ") FROM STDIN") {}

void PgRowLoader::next_value() {
  if (row_open_) data_ += '\t';
  row_open_ = true;
}

void PgRowLoader::value(std::string_view text) {
  next_value();
  data_ += text;
}

void PgRowLoader::add_integer(std::int64_t value) {
  next_value();
  data_ += std::to_string(value);
}

void PgRowLoader::add_real(double value) {
  next_value();
  data_ += real_text(value);
}

// A backslash, and the characters that end a value or a row, are escaped.
void PgRowLoader::add_text(std::string_view value) {
  require_no_nul(value);
  next_value();
  for (const char c : value) {
    switch (c) {
      case '\\':
        data_ += "\\\\";
        break;
      case '\t':
        data_ += "\\t";
        break;
      case '\n':
        data_ += "\\n";
        break;
      case '\r':
        data_ += "\\r";
        break;
      default:
        data_ += c;
    }
  }
}

void PgRowLoader::end_row() {
  data_ += '\n';
  row_open_ = false;
  ++rows_;
}

// The results are read to the end before a failure is thrown, so that the
// connection is ready for the rollback.
void PgRowLoader::load() {
  if (rows_ == 0) return;
  PGconn* conn = connection_.raw();
  PgResult begun(PQexec(conn, command_.c_str()));
  if (PQresultStatus(begun.get()) != PGRES_COPY_IN) {
    connection_.checked(begun.release());
    throw SqlError("rows not loaded", "the server did not take rows for " + command_);
  }
  bool sent = true;
  for (std::size_t at = 0; sent && at < data_.size(); at += kPiece) {
    const std::size_t size = std::min(kPiece, data_.size() - at);
    sent = PQputCopyData(conn, data_.data() + at, static_cast<int>(size)) == 1;
  }
  sent = sent && PQputCopyEnd(conn, nullptr) == 1;
  data_.clear();
  rows_ = 0;
  PgResult ended(PQgetResult(conn));
  while (PGresult* more = PQgetResult(conn)) PQclear(more);
  if (!sent && !ended) connection_.errors().fail_connection(PQerrorMessage(conn));
  connection_.checked(ended.release());
}

}  // namespace duvak::sql
