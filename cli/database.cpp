#include "cli/database.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "cli/command_error.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "settle/run_tables.hpp"
#include "sql/connection_string.hpp"

namespace duvak::cli {
namespace {

std::mutex g_opened_mutex;
std::string g_opened;  // guarded by g_opened_mutex

// Whether the SQLite file, opened afresh to read, passes the engine's own
// check of its pages: a failure taken for damage was then a read that
// failed (a device's I/O error, a read cut short), not the file.
bool checks_sound(const std::string& database) {
  if (!opened_by_mode(database)) return false;
  for (const sql::OpenMode mode : {sql::OpenMode::kReadOnly, sql::OpenMode::kImmutable}) {
    try {
      std::unique_ptr<sql::Connection> db = open_database(database, mode);
      auto check = db->prepare("PRAGMA quick_check");
      return check->step() && check->column_text(0) == "ok" && !check->step();
    } catch (const std::exception&) {
    }
  }
  return false;
}

// SQLite takes an empty name, and ":memory:", for a database of its own that
// is gone when the command ends: nothing the command writes would be kept.
void require_a_database(const std::string& database) {
  if (database.find_first_not_of(" \t") == std::string::npos) {
    throw CommandError(kUsage,
                       tr("the database argument is empty; name a SQLite file or a PostgreSQL "
                          "connection"));
  }
  if (database == ":memory:") {
    throw CommandError(kUsage,
                       tr("the database argument ':memory:' names no file: nothing would be kept; "
                          "name a SQLite file or a PostgreSQL connection"));
  }
}

// Why this process may not write the file (a read-only mount, no
// permission), or nothing when it may.
std::optional<std::string> not_writable(const std::string& path) {
  if (access(path.c_str(), W_OK) == 0) return std::nullopt;
  return std::generic_category().message(errno);
}

}  // namespace

std::string opened_database() {
  std::lock_guard lock(g_opened_mutex);
  return g_opened;
}

CommandError database_failure(const std::string& database, const sql::SqlError& e) {
  const std::string shown = shown_database(database);
  const bool damage =
      e.failure() == sql::Failure::kNotADatabase || e.failure() == sql::Failure::kDamaged;
  if (damage && checks_sound(database)) {
    return CommandError(kFailure, trf("{0}: a read of the database failed ({1}), though the file "
                                      "checks sound: an I/O error, not a damaged file; the "
                                      "command may be run again",
                                      {shown, e.driver_error()}));
  }
  switch (e.failure()) {
    case sql::Failure::kNotADatabase:
      return CommandError(kNotPayrollDatabase, trf("{0}: the file is not a database", {shown}));
    case sql::Failure::kDamaged:
      return CommandError(
          kFailure, trf("{0}: the database file is damaged ({1})", {shown, e.driver_error()}));
    case sql::Failure::kReadOnly:
      return CommandError(
          kFailure, trf("{0}: the database cannot be written ({1})", {shown, e.driver_error()}));
    default:
      return CommandError(kFailure,
                          trf("{0}: database error: {1}", {shown, in_reader_language(e.what())}));
  }
}

std::unique_ptr<sql::Connection> connect(const std::string& database, sql::OpenMode mode) {
  require_a_database(database);
  {
    std::lock_guard lock(g_opened_mutex);
    g_opened = database;
  }
  try {
    return open_database(database, mode);
  } catch (const sql::SqlError& e) {
    throw database_failure(database, e);
  }
}

std::unique_ptr<sql::Connection> open_payroll(const std::string& path, sql::OpenMode mode) {
  require_a_database(path);
  const std::string shown = shown_database(path);
  if (missing_database_file(path)) {
    throw CommandError(kNoSuchFile, trf("no such file: {0}", {path}));
  }
  // A file that cannot be written is refused before the engine opens it: on
  // a read-only mount the engine would not even read it in write-ahead mode.
  if (mode == sql::OpenMode::kExisting && opened_by_mode(path)) {
    if (const std::optional<std::string> why = not_writable(path)) {
      throw ReadOnlyDatabase(
          CommandError(kFailure, trf("{0}: the database cannot be written ({1})", {shown, *why})));
    }
  }
  std::unique_ptr<sql::Connection> db = connect(path, mode);
  try {
    const std::int64_t version = require_payroll_database(*db);
    if (version < kSchemaVersion) {
      say(
          trf("{0}: the payroll database was upgraded from version {1} to version {2}, every row "
              "kept",
              {shown, std::to_string(version), std::to_string(kSchemaVersion)}));
    }
  } catch (const NotPayrollDatabase& e) {
    throw CommandError(kNotPayrollDatabase, trf("{0}: {1}", {shown, in_reader_language(e.what())}));
  } catch (const sql::SqlError& e) {
    // On a read-only mount the engine cannot make the shared memory file of
    // a file in write-ahead mode, and says only that it cannot open it.
    const bool read_only =
        e.failure() == sql::Failure::kReadOnly ||
        (e.failure() == sql::Failure::kEngine && opened_by_mode(path) && not_writable(path));
    if (read_only && mode != sql::OpenMode::kImmutable && opened_by_mode(path)) {
      throw ReadOnlyDatabase(database_failure(path, e));
    }
    throw database_failure(path, e);
  }
  return db;
}

std::unique_ptr<sql::Connection> open_payroll_to_read(const std::string& path,
                                                      sql::OpenMode& mode) {
  // Set before each attempt, so the caller sees the mode that succeeded or, after an exception,
  // the last one tried.
  mode = sql::OpenMode::kExisting;
  try {
    // Only ReadOnlyDatabase leads to the next mode; a missing file or a database without payroll
    // tables ends the search at once.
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
    throw CommandError(kNotPayrollDatabase,
                       trf("{0}: {1}", {shown_database(path), in_reader_language(e.what())}));
  } catch (const sql::SqlError& e) {
    throw database_failure(path, e);
  }
  return db;
}

void make_ready_for_settling(sql::Connection& db) {
  // A database that cannot be switched remains usable, so an engine failure is dropped and
  // creation still succeeds; other exceptions pass through.
  try {
    db.allow_concurrent_readers();
  } catch (const sql::SqlError&) {
  }
}

}  // namespace duvak::cli
