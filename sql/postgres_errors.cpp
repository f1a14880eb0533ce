#include "sql/postgres_errors.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sql/connection_string.hpp"

namespace duvak::sql {
namespace {

// SQLSTATEs of a lock that another transaction holds.
constexpr std::string_view kLockNotAvailable = "55P03";
constexpr std::string_view kSerializationFailure = "40001";
constexpr std::string_view kReadOnlyTransaction = "25006";
constexpr std::string_view kDataCorrupted = "XX001";
constexpr std::string_view kIndexCorrupted = "XX002";
// The SQLSTATEs of a session that the server ends: an administrator's
// command, a crash, a shutdown, its database dropped, an idle timeout.
constexpr std::string_view kSessionEnded = "57P";

constexpr const char* kConnectionLost = "connection lost";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace

bool succeeded(const PGresult* result) {
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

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

std::string PgErrors::clean(const char* message) const {
  return scrubbed(trimmed(message != nullptr ? message : ""), secrets_);
}

std::string PgErrors::first_line(const char* message) const {
  std::string line = clean(message);
  line.erase(std::min(line.find('\n'), line.size()));
  return trimmed(std::move(line));
}

void PgErrors::fail(const PGresult* result) const {
  if (result == nullptr) fail_connection(PQerrorMessage(conn_));
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const std::string code = state != nullptr ? state : "error";
  const std::string message = clean(primary != nullptr ? primary : PQresultErrorMessage(result));
  // The server ended the session (operator intervention), or libpq found
  // the connection gone.
  if (code.starts_with(kSessionEnded) || PQstatus(conn_) == CONNECTION_BAD) {
    throw SqlError(kConnectionLost, first_line(message.c_str()));
  }
  if (code == kLockNotAvailable || code == kSerializationFailure) throw Busy(code, message);
  throw SqlError(code, message, state != nullptr ? failure_of(code) : Failure::kEngine);
}

void PgErrors::fail_connection(const char* message) const {
  if (PQstatus(conn_) == CONNECTION_BAD) throw SqlError(kConnectionLost, first_line(message));
  throw SqlError("connection failed", clean(message));
}

void PgErrors::require_conforming_strings(ConformingCheck when) const {
  const char* setting = PQparameterStatus(conn_, "standard_conforming_strings");
  if (setting != nullptr && std::strcmp(setting, "on") == 0) return;
  if (when == ConformingCheck::kOpening) {
    throw SqlError(
        "connection refused",
        "the server's standard_conforming_strings is off; this host's SQL literals are safe only with "
        "it on (set it on for the database or the role)");
  }
  throw SqlError(
      "statement refused",
      "standard_conforming_strings is off on the server; the host's SQL literals are safe only "
      "with it on");
}

}  // namespace duvak::sql
