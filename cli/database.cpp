#include "cli/database.hpp"

#include "cli/command_error.hpp"
#include "cli/exit_codes.hpp"
#include "settle/run_tables.hpp"
#include "sql/connection_string.hpp"

namespace duvak::cli {

CommandError database_failure(const std::string& database, const sql::SqlError& e) {
  const std::string shown = shown_database(database);
  switch (e.failure()) {
    case sql::Failure::kNotADatabase:
      return CommandError(kNotPayrollDatabase, shown + ": the file is not a database");
    case sql::Failure::kDamaged:
      return CommandError(kFailure,
                          shown + ": the database file is damaged (" + e.driver_error() + ")");
    case sql::Failure::kReadOnly:
      return CommandError(kFailure,
                          shown + ": the database cannot be written (" + e.driver_error() + ")");
    default:
      return CommandError(kFailure, shown + ": database error: " + e.what());
  }
}

std::unique_ptr<sql::Connection> connect(const std::string& database, sql::OpenMode mode) {
  try {
    return open_database(database, mode);
  } catch (const sql::SqlError& e) {
    throw database_failure(database, e);
  }
}

std::unique_ptr<sql::Connection> open_payroll(const std::string& path, sql::OpenMode mode) {
  const std::string shown = shown_database(path);
  if (missing_database_file(path)) {
    throw CommandError(kNoSuchFile, "no such file: " + path);
  }
  std::unique_ptr<sql::Connection> db = connect(path, mode);
  try {
    const std::int64_t version = require_payroll_database(*db);
    if (version < kSchemaVersion) {
      say(shown + ": the payroll database was upgraded from version " + std::to_string(version) +
          " to version " + std::to_string(kSchemaVersion) + ", every row kept");
    }
  } catch (const NotPayrollDatabase& e) {
    throw CommandError(kNotPayrollDatabase, shown + ": " + e.what());
  } catch (const sql::SqlError& e) {
    if (e.failure() == sql::Failure::kReadOnly && mode != sql::OpenMode::kImmutable &&
        opened_by_mode(path)) {
      throw ReadOnlyDatabase(database_failure(path, e));
    }
    throw database_failure(path, e);
  }
  return db;
}

std::unique_ptr<sql::Connection> open_payroll_to_read(const std::string& path,
                                                      sql::OpenMode& mode) {
  mode = sql::OpenMode::kExisting;
  try {
    return open_payroll(path, mode);
  } catch (const ReadOnlyDatabase&) {
  }
  // A file that cannot be written is read as it is; where its write-ahead
  // log cannot be shared either (a read-only mount), as a file that nothing
  // changes.
  mode = sql::OpenMode::kReadOnly;
  try {
    return open_payroll(path, mode);
  } catch (const ReadOnlyDatabase&) {
  }
  mode = sql::OpenMode::kImmutable;
  return open_payroll(path, mode);
}

std::unique_ptr<sql::Connection> create_payroll(const std::string& path) {
  std::unique_ptr<sql::Connection> db = connect(path, sql::OpenMode::kCreate);
  try {
    create_schema(*db);
  } catch (const NotPayrollDatabase& e) {
    throw CommandError(kNotPayrollDatabase, shown_database(path) + ": " + e.what());
  } catch (const sql::SqlError& e) {
    throw database_failure(path, e);
  }
  return db;
}

void make_ready_for_settling(sql::Connection& db) {
  try {
    db.allow_concurrent_readers();
  } catch (const sql::SqlError&) {
  }
}

}  // namespace duvak::cli
