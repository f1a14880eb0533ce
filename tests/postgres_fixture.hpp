// A schema of its own on the test server for each PostgreSQL test.
//
// `make test` starts a throw-away server and names it in DUVAK_TEST_PG
// (libpq keywords); without it the PostgreSQL tests are skipped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/sql_connection.hpp"

namespace duvak::testing {

// The server's keywords from DUVAK_TEST_PG, empty when there is none.
std::string test_server();

// Skips the test when there is no test server.
#define DUVAK_NEED_POSTGRES()                                                             \
  do {                                                                                    \
    if (::duvak::testing::test_server().empty()) GTEST_SKIP() << "DUVAK_TEST_PG not set"; \
  } while (0)

class PgSchema {
 public:
  // A new, empty schema; with_schema creates the payroll tables in it.
  explicit PgSchema(bool with_schema = true, const std::string& owner = "");
  ~PgSchema();
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;

  const std::string& name() const { return name_; }
  // Keywords that connect to the schema, as `user` when one is given.
  std::string connection(const std::string& user = "") const;
  std::unique_ptr<sql::Connection> open() const;
  // Opens another connection to the schema each time it is called: a run's
  // readers.
  std::function<std::unique_ptr<sql::Connection>()> opener() const;
  void exec(const std::string& script) const;

 private:
  std::string name_;
};

// Every row of the query, each value as text: integers and reals in their
// shortest form, so that the same values read the same from either engine;
// NULL is "NULL".
std::vector<std::vector<std::string>> typed_rows(sql::Connection& db, const std::string& query);

}  // namespace duvak::testing
