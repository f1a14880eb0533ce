// The two kinds of SQL failure, told apart by the engine's own codes: a
// statement the engine rejects, and a failure of the engine or of the file.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/sqlite_connection.hpp"
#include "tests/faulty_connection.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

sql::Failure failure_of(sql::Connection& db, const std::string& statement) {
  try {
    auto prepared = db.prepare(statement);
    while (prepared->step()) {
    }
  } catch (const sql::SqlError& e) {
    return e.failure();
  }
  ADD_FAILURE() << "no failure: " << statement;
  return sql::Failure::kEngine;
}

TEST(SqlFailureTest, RejectedStatementsAreNotFailuresOfTheEngine) {
  PayrollFile db;
  db.add_small_payroll();
  auto connection = db.open();
  for (const char* statement : {
           "SELEC * FROM LIB",                         // a syntax error
           "SELECT * FROM LIBRO",                      // no such table
           "SELECT NoSuchColumn FROM LIB",             // no such column
           "SELECT * FROM LIB; SELECT * FROM MNDC",    // two statements
           "INSERT INTO CPR (Periodo) VALUES ('P1')",  // a key taken
           "SELECT json_extract('not json', '$.a')",   // a function's error
       }) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(failure_of(*connection, statement), sql::Failure::kStatement);
  }
}

TEST(SqlFailureTest, AFileThatIsNoDatabaseIsDamagedOrReadOnlySaysSo) {
  PayrollFile text(false, "-text");
  std::ofstream(text.path()) << std::string(4096, 'x');
  EXPECT_EQ(failure_of(*text.open(), "SELECT * FROM MSP"), sql::Failure::kNotADatabase);

  // Every page after the first overwritten: the file's own header is sound,
  // its tables are not.
  PayrollFile damaged;
  damaged.add_small_payroll();
  damaged.exec("PRAGMA journal_mode = DELETE");
  {
    std::fstream file(damaged.path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekp(4096);
    file << std::string(static_cast<std::size_t>(size - 4096), '\x5a');
  }
  EXPECT_EQ(failure_of(*damaged.open(), "SELECT * FROM MSP"), sql::Failure::kDamaged);

  PayrollFile sound;
  sound.exec("PRAGMA journal_mode = DELETE");
  auto read_only = sql::open_sqlite(sound.path(), sql::OpenMode::kReadOnly);
  EXPECT_EQ(failure_of(*read_only, "DELETE FROM MSP"), sql::Failure::kReadOnly);
}

// A transaction left without its commit, by an exception or a return, is
// rolled back; a rollback that fails then does not hide the failure that
// left it; a committed one stays.
TEST(SqlFailureTest, ATransactionLeftWithoutItsCommitIsRolledBack) {
  PayrollFile db;
  db.add_small_payroll();
  auto connection = db.open();
  const auto add_period = [&](const std::string& period, bool commit) {
    sql::Transaction transaction(*connection);
    connection->execute("INSERT INTO CPR (Periodo) VALUES ('" + period + "')");
    if (commit) transaction.commit();
  };
  add_period("P2", false);
  EXPECT_THROW(
      {
        sql::Transaction transaction(*connection);
        connection->execute("INSERT INTO CPR (Periodo) VALUES ('P3')");
        connection->execute("INSERT INTO CPR (Periodo) VALUES ('P1')");  // a key taken
        transaction.commit();
      },
      sql::SqlError);
  add_period("P4", true);
  EXPECT_EQ(db.rows("SELECT Periodo FROM CPR ORDER BY Periodo"),
            (std::vector<std::vector<std::string>>{{"P1"}, {"P4"}}));

  auto faults = std::make_shared<Faults>();
  Fault rollback;
  rollback.at = Fault::At::kRollback;
  rollback.error = "connection lost";
  faults->add(rollback);
  auto faulty = with_faults(db.open(), faults);
  try {
    sql::Transaction transaction(*faulty);
    faulty->execute("INSERT INTO CPR (Periodo) VALUES ('P1')");
    ADD_FAILURE() << "the key taken was not refused";
  } catch (const sql::SqlError& e) {
    EXPECT_EQ(e.failure(), sql::Failure::kStatement) << e.what();
  }
  EXPECT_EQ(faults->failed(), 1U);
}

}  // namespace
}  // namespace duvak::testing
