// Opening and creating the payroll database the command works on. Each
// failure is a CommandError that names the database (its password hidden)
// and carries the exit code.
#pragma once

#include <memory>
#include <string>

#include "cli/command_error.hpp"
#include "sql/sql_connection.hpp"
#include "sql/sqlite_connection.hpp"

namespace duvak::cli {

// Connects to a PostgreSQL database or opens a SQLite file; a connection
// that fails names the database without its password.
std::unique_ptr<sql::Connection> connect(const std::string& database, sql::OpenMode mode);

// The command's error for a failure of the engine on the database: a file
// that is not a database (exit code 5), one that is damaged or cannot be
// written, any other failure (exit code 1). A SQLite file the engine called
// damaged or no database that, opened again, checks sound is told as the
// read error it was (exit code 1).
CommandError database_failure(const std::string& database, const sql::SqlError& e);

// A SQLite file that cannot be written (a read-only file or mount).
class ReadOnlyDatabase : public CommandError {
 public:
  explicit ReadOnlyDatabase(const CommandError& error) : CommandError(error) {}
};

// The database the command connected to last (its argument as given), for
// an error caught where the database is not at hand; empty before any.
std::string opened_database();

// Opens an existing payroll database: a missing file and a database without
// the payroll tables are errors of their own. Throws ReadOnlyDatabase for a
// SQLite file that cannot be opened in the mode for want of writing.
std::unique_ptr<sql::Connection> open_payroll(const std::string& path, sql::OpenMode mode);

// Opens an existing payroll database to read it: for writing where it can be
// written, so that the journal of a run that was killed is rolled back
// first, else read only. `mode` receives the mode it was opened in.
std::unique_ptr<sql::Connection> open_payroll_to_read(const std::string& path, sql::OpenMode& mode);

// Creates the payroll tables, or finds them in place.
std::unique_ptr<sql::Connection> create_payroll(const std::string& path);

// Settling reads a payroll with readers of their own beside the writer, for
// which settle switches a SQLite file to write-ahead logging, and the file
// stays so. Switched when it is made, the file is ready for its first run;
// where it cannot be switched, settle says why.
void make_ready_for_settling(sql::Connection& db);

}  // namespace duvak::cli
