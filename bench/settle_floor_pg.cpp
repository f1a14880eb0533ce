// The floor of a settlement on PostgreSQL: the ledger and rates statements a
// run submitted, replayed through libpq with nothing else.
//
//   settle_floor_pg CONNINFO CONNECTIONS [--distinct] < run.json
//
// Standard input is the `duvak settle --format json` output of the run: each
// statement of its "sql" arrays is sent as the host sends a statement of the
// procedure (PQexecParams, text results) and all its rows are fetched, on
// CONNECTIONS connections at once, each a read-only repeatable-read
// transaction running its share of the statements in order. With --distinct
// each different text is sent once: what a run costs whose repeated
// statements are answered from memory. Prints the statements, rows and
// seconds of the replay, connecting left out.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "settle_floor_pg: " << message << '\n';
  std::exit(1);
}

void run(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(conn));
  PQclear(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--distinct"))
    die("usage: settle_floor_pg CONNINFO CONNECTIONS [--distinct] < run.json");
  const int connections = std::atoi(argv[2]);
  if (connections < 1) die("CONNECTIONS must be 1 or more");
  const bool distinct = argc == 4;

  // The statements, from the lines of the "sql" arrays of the report.
  std::vector<std::string> statements;
  std::set<std::string> seen;
  bool in_sql = false;
  for (std::string line; std::getline(std::cin, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string_view text = std::string_view(line).substr(start);
    if (!in_sql) {
      in_sql = text.rfind("\"sql\": [", 0) == 0 && text != "\"sql\": [],";
      continue;
    }
    if (text[0] == ']') {
      in_sql = false;
      continue;
    }
    std::string_view literal = text;
    if (literal.back() == ',') literal.remove_suffix(1);
    std::string statement = nlohmann::json::parse(literal).get<std::string>();
    if (distinct && !seen.insert(statement).second) continue;
    statements.push_back(std::move(statement));
  }

  std::vector<PGconn*> conns;
  for (int i = 0; i < connections; ++i) {
    PGconn* conn = PQconnectdb(argv[1]);
    if (PQstatus(conn) != CONNECTION_OK) die(PQerrorMessage(conn));
    run(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    conns.push_back(conn);
  }

  std::vector<std::size_t> rows(conns.size());
  std::vector<std::size_t> sink(conns.size());  // the bytes read, so that reading stays
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  const std::size_t share = (statements.size() + conns.size() - 1) / conns.size();
  for (std::size_t t = 0; t < conns.size(); ++t) {
    threads.emplace_back([&, t] {
      std::size_t bytes = 0;
      const std::size_t end = std::min(statements.size(), (t + 1) * share);
      for (std::size_t i = t * share; i < end; ++i) {
        PGresult* r =
            PQexecParams(conns[t], statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
          const int n = PQntuples(r);
          const int columns = PQnfields(r);
          for (int row = 0; row < n; ++row) {
            for (int c = 0; c < columns; ++c)
              bytes += static_cast<std::size_t>(PQgetlength(r, row, c));
          }
          rows[t] += static_cast<std::size_t>(n);
        } else {
          // A statement that fails ends the transaction: a new one goes on.
          PQclear(r);
          run(conns[t], "ROLLBACK");
          run(conns[t], "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
          continue;
        }
        PQclear(r);
      }
      sink[t] = bytes;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::size_t total = 0;
  for (const std::size_t n : rows) total += n;
  std::size_t bytes = 0;
  for (const std::size_t n : sink) bytes += n;
  std::printf("statements %zu rows %zu seconds %.3f (%zu bytes)\n", statements.size(), total,
              seconds, bytes);
  for (PGconn* conn : conns) PQfinish(conn);
  return 0;
}
