// The scratch copy behind the SQL seam: the database as it was, on
// connections of its own, none of whose writes reach the database; an engine
// that cannot copy says so.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sql/sqlite_connection.hpp"
#include "tests/faulty_connection.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

std::string count(sql::Connection& db) {
  auto q = db.prepare("SELECT COUNT(*) FROM T");
  EXPECT_TRUE(q->step());
  return std::string(q->column_text(0));
}

TEST(ScratchCopyTest, ACopyIsTheDatabaseAsItWasAndNothingOfItGoesBack) {
  PayrollFile db(false);
  db.exec("CREATE TABLE T (x); INSERT INTO T VALUES (1)");
  for (const sql::OpenMode mode : {sql::OpenMode::kExisting, sql::OpenMode::kReadOnly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::unique_ptr<sql::Connection> source = sql::open_sqlite(db.path(), mode);
    const std::unique_ptr<sql::ScratchCopy> copy = source->scratch_copy();
    const std::unique_ptr<sql::Connection> writer = copy->connect();
    writer->execute("INSERT INTO T VALUES (2)");
    EXPECT_EQ(count(*copy->connect()), "2");
    EXPECT_EQ(count(*source), "1");
  }
  EXPECT_EQ(db.value("SELECT group_concat(x) FROM T"), "1");
}

TEST(ScratchCopyTest, AnEngineThatCannotCopySaysSo) {
  PayrollFile db(false);
  // The wrapper is an engine of its own that makes no copies.
  const std::unique_ptr<sql::Connection> engine =
      with_faults(db.open(), std::make_shared<Faults>());
  try {
    engine->scratch_copy();
    ADD_FAILURE() << "copied";
  } catch (const sql::CannotCopy& e) {
    EXPECT_STREQ(e.what(), "cannot make a scratch copy: this engine cannot copy its database");
    EXPECT_EQ(e.failure(), sql::Failure::kStatement);
  }
}

}  // namespace
}  // namespace duvak::testing
