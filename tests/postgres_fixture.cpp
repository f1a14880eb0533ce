/*
 * Gives a test a PostgreSQL schema that lives as long as its PgSchema object, and turns query
 * results into text for comparison. The schema is created and dropped over short-lived connections
 * to the bare server. Whatever a test opens goes through connection(), whose search_path sends
 * unqualified table names to that schema.
 */
#include "tests/postgres_fixture.hpp"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>

#include "settle/run_tables.hpp"
#include "sql/postgres_connection.hpp"

namespace duvak::testing {

std::string test_server() {
  const char* server = std::getenv("DUVAK_TEST_PG");
  return server != nullptr ? server : "";
}

PgSchema::PgSchema(bool with_schema, const std::string& owner) {
  static std::atomic<int> made{0};
  // The process id keeps test processes running at once apart, the counter the schemas within one:
  // process 4321 makes t4321_1, then t4321_2.
  name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++made);
  auto admin = sql::open_postgres(test_server());
  // Process ids come round again, so a killed run may have left a schema of this name.
  admin->execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
  admin->execute("CREATE SCHEMA " + name_ + (owner.empty() ? "" : " AUTHORIZATION " + owner));
  if (with_schema) create_schema(*open());
}

PgSchema::~PgSchema() {
  try {
    sql::open_postgres(test_server())->execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
  } catch (const std::exception&) {
    // The server is gone; it is thrown away with everything in it.
  }
}

std::string PgSchema::connection(const std::string& user) const {
  std::string keywords = test_server() + " options='-csearch_path=" + name_ + "'";
  // libpq takes the last value of a repeated keyword, so this overrides a user named in
  // test_server().
  if (!user.empty()) keywords += " user=" + user;
  return keywords;
}

std::unique_ptr<sql::Connection> PgSchema::open() const { return sql::open_postgres(connection()); }

std::function<std::unique_ptr<sql::Connection>()> PgSchema::opener() const {
  // The keywords are captured by value, so the function holds no reference to this object.
  return [keywords = connection()] { return sql::open_postgres(keywords); };
}

void PgSchema::exec(const std::string& script) const { open()->execute(script); }

std::vector<std::vector<std::string>> typed_rows(sql::Connection& db, const std::string& query) {
  auto statement = db.prepare(query);
  std::vector<std::vector<std::string>> out;
  while (statement->step()) {
    std::vector<std::string> row;
    for (int i = 0; i < statement->column_count(); ++i) {
      switch (statement->column_type(i)) {
        case sql::ValueType::kNull:
          row.emplace_back("NULL");
          break;
        case sql::ValueType::kInteger:
          row.push_back(std::to_string(statement->column_integer(i)));
          break;
        case sql::ValueType::kReal: {
          char text[64];
          // Without a precision, to_chars writes the shortest digits that read back as the same
          // double, 10.0 as "10", and no terminating NUL.
          const auto end = std::to_chars(text, text + sizeof text, statement->column_real(i)).ptr;
          row.emplace_back(text, end);
          break;
        }
        default:
          row.emplace_back(statement->column_text(i));
          break;
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace duvak::testing
