// The PostgreSQL implementation of the reference host's SQL engine.
//
// Statements keep the `?` parameters of the seam (they become $1, $2, ...
// outside literals, quoted names and comments) and are sent to the server as
// they are otherwise: the host's tables are created with unquoted names,
// which the server folds to lower case, as it folds the unquoted names of
// the procedure's statements, so LIB.EMPLEADO finds lib.empleado. Result
// column names come back in lower case; the host matches them without regard
// to case.
//
// Each session is set to ISO dates, exact float output and UTF-8, and must
// have standard_conforming_strings on: the host's SQL literals double quotes
// and leave backslashes as they are, which is safe only then. A session
// without it is refused, and a query is refused if it was turned off since.
//
// A statement of prepare_query() is a query when its first word (past
// blanks, comments and parentheses) is SELECT, WITH, VALUES or TABLE. It
// cannot change the database (a WITH that deletes fails), and its failure (a
// bad statement of the procedure) does not abort the transaction around it,
// as it does not in SQLite. In a reader's transaction (begin_read), which is
// read-only from its start, a query runs as it is; one that fails takes the
// transaction back to a savepoint at its start, on the same snapshot, and one
// that may call a function is followed by that way back in the same round
// trip, which also undoes any setting of the session it changed. Queries
// that differ only in their literals (literal_shape) are prepared on the
// server once per shape. Elsewhere a query runs in a savepoint of its own,
// read-only and rolled back afterwards.
//
// Repeatable read: a run sees one view of the database, and rows that
// another transaction changed meanwhile cannot be locked. Row locks are
// taken with FOR UPDATE NOWAIT, a few hundred keys at a time, or by the
// read of the rows itself (locking_read).
//
// Every message is scrubbed of the connection's password.
//
// The engine is made of its connection and transactions
// (postgres_session.hpp), its statements (postgres_statement.hpp), the
// statements sent without waiting and the one way their results are
// collected (postgres_pipeline.hpp), the rows loaded by COPY
// (postgres_copy.hpp), and its failures (postgres_errors.hpp).
#pragma once

#include <memory>
#include <string>

#include "sql/sql_connection.hpp"

namespace duvak::sql {

// How PostgreSQL reads an SQL text: /* */ comments nest; $tag$ ... $tag$
// and E'...' (with backslash escapes) are texts; $1, $2 ... are parameters.
inline constexpr Dialect kPostgresDialect{.nested_comments = true,
                                          .dollar_quotes = true,
                                          .escape_strings = true,
                                          .bracket_names = false,
                                          .named_parameters = false};

// Connects to the database the URI or keywords name (host/connection_string.hpp),
// the PG* environment variables filling what they leave out. Throws
// SqlError when it cannot connect or the session does not use
// standard-conforming strings.
std::unique_ptr<Connection> open_postgres(const std::string& connection);

// The statement with each `?` outside literals, quoted names and comments
// replaced by $1, $2, ... in order; `count` receives how many there were.
std::string numbered_parameters(std::string_view statement, int& count);

}  // namespace duvak::sql
