// Telling a PostgreSQL connection from a SQLite file, and showing a
// connection without its password.
#include "sql/connection_string.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duvak {
namespace {

TEST(ConnectionStringTest, ConnectionsAndFilesAndHowTheyAreShown) {
  const struct {
    const char* argument;
    DatabaseKind kind;
    const char* shown;
  } cases[] = {
      {"payroll.db", DatabaseKind::kSqliteFile, "payroll.db"},
      {"/data/pay roll.db", DatabaseKind::kSqliteFile, "/data/pay roll.db"},
      {"./a=b", DatabaseKind::kSqliteFile, "./a=b"},
      {"postgresql://", DatabaseKind::kPostgres, "postgresql://"},
      {"postgresql://db.example/payroll", DatabaseKind::kPostgres,
       "postgresql://db.example/payroll"},
      {"postgres://alice@db/payroll", DatabaseKind::kPostgres, "postgres://alice@db/payroll"},
      {"postgresql://alice:s3cr%40t@db:5433/payroll", DatabaseKind::kPostgres,
       "postgresql://alice:***@db:5433/payroll"},
      {"postgresql://alice:p@ss@db/payroll", DatabaseKind::kPostgres,
       "postgresql://alice:***@ss@db/payroll"},
      {"postgresql://db/payroll?user=alice&password=s3cret&sslmode=require",
       DatabaseKind::kPostgres, "postgresql://db/payroll?user=alice&password=***&sslmode=require"},
      {"host=db dbname=payroll", DatabaseKind::kPostgres, "host=db dbname=payroll"},
      {"  dbname = payroll password = s3cret", DatabaseKind::kPostgres,
       "  dbname = payroll password = ***"},
      {"password='it\\'s a secret' host=db", DatabaseKind::kPostgres, "password=*** host=db"},
      {"host=db password='never closed", DatabaseKind::kPostgres, "host=db password=***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(database_kind(c.argument), c.kind);
    EXPECT_EQ(shown_database(c.argument), c.shown);
  }
}

TEST(ConnectionStringTest, SecretsAreScrubbedAsWrittenAndDecoded) {
  const std::vector<std::string> secrets =
      connection_secrets("postgresql://alice:s3cr%40t@db/payroll");
  EXPECT_EQ(scrubbed("bad token \"s3cr%40t\", or s3cr@t", secrets), "bad token \"***\", or ***");
  EXPECT_EQ(scrubbed("password='it\\'s' x", connection_secrets("password='it\\'s' host=db")),
            "password=*** x");
  EXPECT_TRUE(connection_secrets("payroll.db").empty());
}

}  // namespace
}  // namespace duvak
