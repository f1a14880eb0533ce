// A payroll database in a temporary file, for the tests of the reference
// host, the settle loop and the command. One file per test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/host_calls.hpp"
#include "sql/sql_connection.hpp"

namespace duvak::testing {

class PayrollFile {
 public:
  // A new file named after the running test and `suffix`; with_schema
  // creates the tables.
  explicit PayrollFile(bool with_schema = true, const std::string& suffix = "");
  ~PayrollFile();
  PayrollFile(const PayrollFile&) = delete;
  PayrollFile& operator=(const PayrollFile&) = delete;

  const std::string& path() const { return path_; }
  std::unique_ptr<sql::Connection> open() const;
  // Opens another connection to the file each time it is called: a run's
  // readers.
  std::function<std::unique_ptr<sql::Connection>()> opener() const;
  void exec(const std::string& script) const;
  // Every value of every row of the query as text; NULL is "NULL".
  std::vector<std::vector<std::string>> rows(const std::string& query) const;
  // The single value of a query that returns one.
  std::string value(const std::string& query) const;
  // The whole database as text, for checking that nothing changed.
  std::string dump() const;

  // One monthly period "P1" (January 2024), the loan class "C1" with the
  // concepts K1/I1/S1/M1, the amortization type "F", and the loans L1 (of
  // E1) and L2 (of E2) of that class.
  void add_small_payroll() const;

 private:
  std::string path_;
};

// A procedure the test scripts: it runs the function with the host bound on
// the calling thread, as DUVAK would find it, reached as the procedure
// reaches it (its data and utility libraries, one object).
using Script = std::function<void(const HostCalls&, const HostCalls&)>;
void set_script(Script script);
void scripted_procedure();

}  // namespace duvak::testing
