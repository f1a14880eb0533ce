// The account of a closed period against what its run stored: each period
// settled and closed in turn, then every loan of every closed run explained
// with `explain --period` and its entries compared with the run's stored
// ones, concept by concept and amount by amount, exactly. For any engine:
// the caller gives the command runner and the database argument.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace duvak::testing {

// Months 2024-04 to 2024-06 of the demo's monthly payroll type, after the
// three months the demo holds.
inline const char* const kThreeMoreMonths =
    "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES"
    " ('2024-04', 'MEN', '2024-04-01', '2024-04-30', 2024, 4),"
    " ('2024-05', 'MEN', '2024-05-01', '2024-05-31', 2024, 5),"
    " ('2024-06', 'MEN', '2024-06-01', '2024-06-30', 2024, 6);";

// The entries of a json document's array as (concept, amount) pairs.
inline nlohmann::json entry_pairs(const nlohmann::json& entries) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const nlohmann::json& e : entries) pairs.push_back({e.at("concept"), e.at("amount")});
  return pairs;
}

// Settles and closes each period in turn, then explains every loan of every
// closed run of them; one failure of the test per loan whose account differs
// from its stored entries. `duvak(args)` runs the command and gives what it
// printed (.code, .out, .err).
template <class Runner>
void expect_closed_periods_explained_as_stored(Runner duvak, const std::string& db,
                                               const std::vector<std::string>& periods) {
  using Json = nlohmann::json;
  for (const std::string& period : periods) {
    const auto settled = duvak({"settle", db, "--period", period, "--quiet"});
    ASSERT_EQ(settled.code, 0) << period << ": " << settled.err;
    const auto closed = duvak({"close", db, "--period", period});
    ASSERT_EQ(closed.code, 0) << period << ": " << closed.err;
  }
  const auto runs = duvak({"runs", db, "--format", "json"});
  ASSERT_EQ(runs.code, 0) << runs.err;
  std::size_t explained = 0;
  const Json listed = Json::parse(runs.out);
  for (const Json& run : listed) {
    ASSERT_EQ(run.at("state"), "closed") << run.dump();
    const std::string id = std::to_string(run.at("run").get<std::int64_t>());
    const std::string period = run.at("period");
    const auto shown = duvak({"show", db, "--run", id, "--format", "json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const Json stored = Json::parse(shown.out);
    for (const Json& loan : stored.at("loans")) {
      const std::string number = loan.at("loan");
      const auto account =
          duvak({"explain", db, "--period", period, "--loan", number, "--format", "json"});
      ASSERT_EQ(account.code, 0) << period << " " << number << ": " << account.err;
      EXPECT_EQ(entry_pairs(Json::parse(account.out).at("entries")),
                entry_pairs(loan.at("entries")))
          << "loan " << number << " in period " << period << " (run " << id << ")";
      ++explained;
    }
  }
  EXPECT_NE(explained, 0U) << "no loan was explained";
}

// A marked ledger payment that caps loan 1003's capital part in 2024-01
// (the balance less the ledger's payments is 120 000, less than the 145 600
// the installment leaves).
inline const char* const kCappingPayment =
    "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca)"
    " VALUES ('E-0103', '1003', '2024-01-10', 2500000, 0, 'X');";
// What a close that applies the ledger's payments would leave: no row
// marked.
inline const char* const kLedgerApplied = "UPDATE LIB SET Marca = '';";

// 1003 settled with kCappingPayment and closed, its ledger rows changed
// since (`change` run by the caller's `exec`): the account still gives the
// capped capital part the run stored.
template <class Runner, class Exec>
void expect_closed_ledger_explained_as_stored(Runner duvak, Exec exec, const std::string& db) {
  using Json = nlohmann::json;
  exec(kCappingPayment);
  const auto settled = duvak({"settle", db, "--period", "2024-01", "--loan", "1003", "--quiet"});
  ASSERT_EQ(settled.code, 0) << settled.err;
  ASSERT_EQ(duvak({"close", db, "--period", "2024-01", "--force"}).code, 0);
  exec(kLedgerApplied);
  const auto shown = duvak({"show", db, "--run", "1", "--format", "json"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const Json stored = entry_pairs(Json::parse(shown.out).at("loans").at(0).at("entries"));
  EXPECT_EQ(stored.at(1), (Json{"K100", 120000.0}));
  const auto account =
      duvak({"explain", db, "--period", "2024-01", "--loan", "1003", "--format", "json"});
  ASSERT_EQ(account.code, 0) << account.err;
  EXPECT_EQ(entry_pairs(Json::parse(account.out).at("entries")), stored);
}

}  // namespace duvak::testing
