// Telling a PostgreSQL connection from a SQLite file, and showing a
// connection without its password.
#include "sql/connection_string.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duvak {
namespace {

// Each row is checked twice: for the kind of database it is taken as, and for the text that stands
// for it in output. A '=' alone does not make a connection: "./a=b" stays a file, while "host=db
// dbname=payroll" is a connection.
TEST(ConnectionStringTest, ConnectionsAndFilesAndHowTheyAreShown) {
  const struct {
    const char* argument;
    DatabaseKind kind;
    // Equal to the argument when there is no password to hide. In a URI the password runs from the
    // colon after the user to the first '@': "pa:ss" is hidden whole, but "p@ss" ends at "p" and
    // leaves "ss@db". In keyword text a quoted value goes with its quotes, and an escaped quote
    // does not end it, so 'it\'s a secret' becomes *** and " host=db" stays.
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
      // libpq takes the last of two passwords; both are hidden.
      {"host=db password=first password=second", DatabaseKind::kPostgres,
       "host=db password=*** password=***"},
      {"postgresql://alice:first@db/payroll?password=second", DatabaseKind::kPostgres,
       "postgresql://alice:***@db/payroll?password=***"},
      {"postgresql://alice:pa:ss@db/payroll", DatabaseKind::kPostgres,
       "postgresql://alice:***@db/payroll"},
  };
  for (const auto& c : cases) {
    // One loop runs all the rows, so a failure needs the argument beside it to tell which row it
    // came from.
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(database_kind(c.argument), c.kind);
    EXPECT_EQ(shown_database(c.argument), c.shown);
  }
}

// A text that looks like a URI but is none the command serves, or a
// connection libpq cannot read, is refused with the argument shown, its
// password hidden; a file whose name looks like one is written with a path.
TEST(ConnectionStringTest, MistypedConnectionsAreRefusedWithTheirPasswordHidden) {
  // `shown` holds the single quotes that the message puts around the argument, so a match fixes
  // both ends of the shown text: nothing can be left over before or after the hidden form.
  const struct {
    const char* argument;
    const char* shown;  // in the message
    const char* why;    // a part of the message
  } refused[] = {
      {"postgresql:/db.example/payroll", "'postgresql:/db.example/payroll'",
       "is not a PostgreSQL URI: it begins postgresql://"},
      {"postgresql:alice:s3cret@db/payroll", "'postgresql:alice:***@db/payroll'",
       "it begins postgresql://"},
      {"postgres:/alice:s3cret@db/payroll", "'postgres:/alice:***@db/payroll'",
       "it begins postgres://"},
      {" postgresql://alice:s3cret@db/payroll", "' postgresql://alice:***@db/payroll'",
       "begins with a blank"},
      {"\tpostgres://db/payroll?password=s3cret", "'\tpostgres://db/payroll?password=***'",
       "begins with a blank"},
      {"POSTGRESQL://alice:s3cret@db/payroll", "'POSTGRESQL://alice:***@db/payroll'",
       "a PostgreSQL URI begins postgresql://"},
      {"Postgres://db/payroll", "'Postgres://db/payroll'", "begins postgres://"},
      {"jdbc:postgresql://alice:s3cret@db/payroll", "'jdbc:postgresql://alice:***@db/payroll'",
       "the scheme 'jdbc:', which duvak does not serve"},
      {"mysql://root:s3cret@db/payroll", "'mysql://root:***@db/payroll'", "'mysql:'"},
      {"file:payroll.db", "'file:payroll.db'", "written with a path (./file:payroll.db)"},
      {"sqlite:///payroll.db", "'sqlite:///payroll.db'", "'sqlite:'"},
      // A text that libpq cannot read shows none of its values: a misspelt
      // keyword's may be the password.
      {"postgresql://db/payroll?sslmod=require&password=s3cret",
       "'postgresql://db/payroll?sslmod=***&password=***'", "invalid URI query parameter"},
      {"host=db dbname password=s3cret", "'host=*** *** password=***'",
       "that can be read: missing \"=\" after \"***\""},
      // Nor a word without its keyword, which may be the password itself.
      {"host=db s3cret", "'host=*** ***'", "that can be read: missing \"=\" after \"***\""},
      {"password=x s3cret", "'password=*** ***'", "missing \"=\" after \"***\""},
      {"dbname=payroll 's3cret'", "'dbname=*** ***'", "missing \"=\" after \"***\""},
      {"user=alice s3cret host=db", "'user=*** *** host=***'", "missing \"=\" after \"***\""},
      {"host=db password='never closed s3cret", "'host=*** password=***'",
       "unterminated quoted string"},
      {"hots=db password=s3cret", "'hots=*** password=***'", "invalid connection option \"hots\""},
      {"PASSWORD=s3cret host=db", "'PASSWORD=*** host=***'",
       "invalid connection option \"PASSWORD\""},
      {"host=db passwd=s3cret", "'host=*** passwd=***'", "invalid connection option \"passwd\""},
      {"postgresql://alice:s3cret%zz@db/payroll", "'postgresql://alice:***@db/payroll'",
       "invalid percent-encoded token: \"***\""},
      {"postgresql://db/payroll?password=s3cret%zz", "'postgresql://db/payroll?password=***'",
       "invalid percent-encoded token: \"***\""},
      {"postgresql://alice:s3cret@db/payroll?passwrd=s3cret",
       "'postgresql://alice:***@db/payroll?passwrd=***'",
       "invalid URI query parameter: \"passwrd\""},
      {"postgresql://alice:s3cret@[::1/payroll", "'postgresql://alice:***@[::1/payroll'",
       "in URI: \"postgresql://alice:***@[::1/payroll\""},
      {"postgresql://al%zzice:s3cret@db/payroll", "'postgresql://al%zzice:***@db/payroll'",
       "invalid percent-encoded token: \"al%zzice\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.argument);
    try {
      // The result is dropped because only the exception matters: a return of either kind means
      // that the argument was accepted.
      database_kind(c.argument);
      // Reached only when nothing was thrown. It records the failure without leaving the test, so
      // the rows that follow still run.
      ADD_FAILURE() << "taken as a database";
    } catch (const BadDatabaseArgument& e) {
      const std::string message = e.what();
      // The prefix ties `shown` to the place where the message names the argument, so the same
      // text elsewhere in the message would not satisfy the check.
      EXPECT_NE(message.find(std::string("the database argument ") + c.shown), std::string::npos)
          << message;
      EXPECT_NE(message.find(c.why), std::string::npos) << message;
      // Searches the whole message, not just the quoted argument, because the reason may repeat
      // part of the input, as in: invalid percent-encoded token: "***". A new row has to use
      // "s3cret" as its password for this check to mean anything.
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
  }
  // Names near the refused ones that must stay files. A path in front settles "./jdbc:x";
  // "2024:01.db" and "_a:b" have a colon, but a URI scheme begins with a letter; " payroll.db"
  // begins with a blank, but no URI follows it.
  for (const char* file : {"./file:payroll.db", "./jdbc:x", "/data/backup:1.db", "pay roll.db",
                           " payroll.db", "2024:01.db", "_a:b"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(database_kind(file), DatabaseKind::kSqliteFile);
  }
}

// A secret may turn up in another text as it was typed or as it reads once decoded, so both forms
// have to be replaced.
TEST(ConnectionStringTest, SecretsAreScrubbedAsWrittenAndDecoded) {
  const std::vector<std::string> secrets =
      connection_secrets("postgresql://alice:s3cr%40t@db/payroll");
  // %40 is the encoded '@', so this one password appears here as s3cr%40t and as s3cr@t. Replacing
  // only one form would leave the other readable.
  EXPECT_EQ(scrubbed("bad token \"s3cr%40t\", or s3cr@t", secrets), "bad token \"***\", or ***");
  // The quotes vanish together with the value, so the written form is matched with its quotes and
  // its backslash; the decoded it's alone would not be found in this text.
  EXPECT_EQ(scrubbed("password='it\\'s' x", connection_secrets("password='it\\'s' host=db")),
            "password=*** x");
  // A file name carries no password, so there is nothing to scrub.
  EXPECT_TRUE(connection_secrets("payroll.db").empty());
}

}  // namespace
}  // namespace duvak
