// Opening and creating the payroll database the command works on. Each
// failure is a CommandError that names the database (its password hidden)
// and carries the exit code.
#pragma once

#include <memory>
#include <string>

#include "sql/sql_connection.hpp"
#include "sql/sqlite_connection.hpp"

namespace duvak::cli {

// Connects to a PostgreSQL database or opens a SQLite file; a connection
// that fails names the database without its password.
std::unique_ptr<sql::Connection> connect(const std::string& database, sql::OpenMode mode);

// Opens an existing payroll database: a missing file and a database without
// the payroll tables are errors of their own.
std::unique_ptr<sql::Connection> open_payroll(const std::string& path, sql::OpenMode mode);

// Creates the payroll tables, or finds them in place.
std::unique_ptr<sql::Connection> create_payroll(const std::string& path);

// Settling reads a payroll with readers of their own beside the writer, for
// which settle switches a SQLite file to write-ahead logging, and the file
// stays so. Switched when it is made, the file is ready for its first run;
// where it cannot be switched, settle says why.
void make_ready_for_settling(sql::Connection& db);

}  // namespace duvak::cli
