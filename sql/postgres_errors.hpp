// How the PostgreSQL engine tells a failure: a result's SQLSTATE read by its
// class, the connection's own message when there is no result, and a
// session that does not read the host's SQL literals safely. Every message
// is scrubbed of the connection's secrets.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/sql_connection.hpp"

namespace duvak::sql {

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// True for the result of a command or a query that succeeded; false for a
// failure and for no result at all.
bool succeeded(const PGresult* result);

// What a SQLSTATE says failed: the classes of a statement that cannot run
// as written or on these values, and a write refused in a read-only
// transaction, are the statement's; a damaged table or index is
// kDamaged; everything else (a connection exception, insufficient
// resources, operator intervention, a system or internal error, a
// transaction rolled back) is the engine's.
Failure failure_of(std::string_view state);

// When the session is found not to have standard_conforming_strings on.
enum class ConformingCheck {
  kOpening,      // as the connection opens: it is refused
  kBeforeQuery,  // before a query of the procedure: it is refused
};

// The failures of one connection, told with its secrets hidden.
class PgErrors {
 public:
  PgErrors(PGconn* conn, std::vector<std::string> secrets)
      : conn_(conn), secrets_(std::move(secrets)) {}

  // A message of libpq without its trailing line ends and blanks, scrubbed.
  std::string clean(const char* message) const;
  // Its first line, scrubbed: what happened, without libpq's hints.
  std::string first_line(const char* message) const;

  // Throws the failure of a result (Busy for a lock that another
  // transaction holds), or the connection's when there is none. A failure
  // that ended the session is "connection lost", in one line.
  [[noreturn]] void fail(const PGresult* result) const;
  // Throws the connection's failure, told by `message`: libpq's, taken
  // before a later call (leaving the pipeline) adds its own complaint.
  [[noreturn]] void fail_connection(const char* message) const;

  // Throws unless the session has standard_conforming_strings on: the
  // host's SQL literals double quotes and leave backslashes as they are,
  // which is safe only then.
  void require_conforming_strings(ConformingCheck when) const;

 private:
  PGconn* conn_;
  std::vector<std::string> secrets_;
};

}  // namespace duvak::sql
