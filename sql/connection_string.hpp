// Naming a payroll database: a SQLite file or a PostgreSQL connection, and
// how a connection may be shown.
//
// A PostgreSQL connection is written as libpq takes it: a URI
// (postgresql://user:password@host:port/dbname?param=value, or postgres://)
// or keywords (host=db.example dbname=payroll user=alice). What it leaves out
// libpq takes from the PG* environment variables, so "postgresql://" alone
// names the database those variables describe. A text that begins as a URI
// does (a scheme and a colon, "jdbc:", "POSTGRESQL:", "postgresql:/host") but
// is not one of those two, or a connection that libpq cannot read, is
// refused: it never becomes a file. Anything else names a SQLite file; a file
// whose name looks like keywords or a URI is written with a directory
// ("./a=b", "./backup:1.db").
//
// The password of a connection never leaves this process: shown_database()
// is the text to print, and every message of the PostgreSQL engine is
// scrubbed of the connection's secrets.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_connection.hpp"

namespace duvak {

enum class DatabaseKind { kSqliteFile, kPostgres };

// The argument names no database that can be opened; the message shows it
// with its password hidden and says why.
class BadDatabaseArgument : public std::invalid_argument {
 public:
  explicit BadDatabaseArgument(const std::string& message);
};

// Throws BadDatabaseArgument.
DatabaseKind database_kind(std::string_view argument);

// The argument as it may appear in output, logs and errors: the password of
// a connection replaced by "***", and every value of a text that libpq
// cannot read or that only looks like a URI. A SQLite file's name is shown
// as it is.
std::string shown_database(std::string_view argument);

// The password texts of a connection, as written and as libpq decodes
// them, and the PGPASSWORD of the environment; none for a SQLite file.
std::vector<std::string> connection_secrets(std::string_view argument);

// The text with every occurrence of each non-empty secret replaced by "***".
std::string scrubbed(std::string text, const std::vector<std::string>& secrets);

// Opens the database the argument names: a SQLite file in the mode, or a
// PostgreSQL connection (which the mode does not concern). Throws
// BadDatabaseArgument or sql::SqlError.
std::unique_ptr<sql::Connection> open_database(const std::string& argument, sql::OpenMode mode);

// True when the argument names a database that the open mode concerns (a
// file; a connection to a server ignores the mode), so that opening it in
// another mode, read only, may succeed where one mode failed.
bool opened_by_mode(std::string_view argument);

// True when the argument names a database file that does not exist; a
// connection to a server is never missing.
bool missing_database_file(const std::string& argument);

}  // namespace duvak
